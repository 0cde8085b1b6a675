#include "core/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

enum class Kind { Runtime, InvalidArgument, OutOfRange };

// Runs the reader and reports "<kind>: <message>" for a failure, so a table can state both.
std::string failureOf(const std::string& text)
{
    // invalid_argument and out_of_range derive from std::logic_error, not runtime_error, so each
    // needs its own handler; std::exception comes last and catches anything else under the
    // "other:" tag.
    try {
        mrv::parseJson(text);
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "no error";
}

// nested(3, "1") gives "[[[1]]]"; an empty inner gives only empty arrays.
std::string nested(int depth, const std::string& inner)
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Spells each byte as two upper-case hex digits separated by spaces: "aB" gives "61 42", and an
// empty string gives "".
std::string bytesOf(const std::string& s)
{
    std::string out;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST(Json, RejectsWithTheExactMessageAndType)
{
    struct Case {
        std::string text;
        std::string failure;
    };
    // A byte-order mark and a form feed are not skipped as white space, so they reach the value
    // reader as a bad value; in "[truex]" the literal is read as true and the x then fails the
    // separator check.
    const Case cases[] = {
        {"", "runtime_error: json: unexpected end"},
        {" \n\r\t", "runtime_error: json: unexpected end"},
        {"{", "runtime_error: json: expected string"},
        {"[", "runtime_error: json: unexpected end"},
        {"[1", "runtime_error: json: expected ',' or ']'"},
        {"[1 2]", "runtime_error: json: expected ',' or ']'"},
        {"[truex]", "runtime_error: json: expected ',' or ']'"},
        {"[1,]", "runtime_error: json: bad value"},
        {"[,1]", "runtime_error: json: bad value"},
        {"{\"a\"", "runtime_error: json: expected ':'"},
        {"{\"a\" 1}", "runtime_error: json: expected ':'"},
        {"{\"a\":1", "runtime_error: json: expected ',' or '}'"},
        {"{\"a\":1 \"b\":2}", "runtime_error: json: expected ',' or '}'"},
        {"{\"a\":1,}", "runtime_error: json: expected string"},
        {"{a:1}", "runtime_error: json: expected string"},
        {"{\"a\":}", "runtime_error: json: bad value"},
        {"nul", "runtime_error: json: bad value"},
        {"'a'", "runtime_error: json: bad value"},
        {"\xEF\xBB\xBF{}", "runtime_error: json: bad value"},
        {"\f1", "runtime_error: json: bad value"},
        {"truex", "runtime_error: json: trailing data"},
        {"1 2", "runtime_error: json: trailing data"},
        {"{} x", "runtime_error: json: trailing data"},
        {"\"abc", "runtime_error: json: unterminated string"},
        {"\"abc\\", "runtime_error: json: unterminated string"},
        {"\"abc\\\"", "runtime_error: json: unterminated string"},
        {"e5", "invalid_argument: invalid stod argument"},
        {"-", "invalid_argument: invalid stod argument"},
        {".", "invalid_argument: invalid stod argument"},
        {"--1", "invalid_argument: invalid stod argument"},
        {"+-1", "invalid_argument: invalid stod argument"},
        {"[1,-]", "invalid_argument: invalid stod argument"},
        {"1e400", "out_of_range: stod argument out of range"},
        {"-1e400", "out_of_range: stod argument out of range"},
        {"\"\\uZZZZ\"", "invalid_argument: invalid stoul argument"},
        {"\"\\u\"", "invalid_argument: invalid stoul argument"},
        // "\u" escapes that run into the end of the text: the position moves past four characters even when
        // fewer are left, and must then read as the end, never as text beyond it.
        {"\"\\u", "invalid_argument: invalid stoul argument"},
        {"\"\\u1", "runtime_error: json: unterminated string"},
        {"\"\\u12", "runtime_error: json: unterminated string"},
        {"\"\\u123", "runtime_error: json: unterminated string"},
        {"\"\\u1234", "runtime_error: json: unterminated string"},
        {"\"\\u12\"", "runtime_error: json: unterminated string"},
        {"[\"\\u12\"]", "runtime_error: json: unterminated string"},
        {"\"\\uD83D", "runtime_error: json: unterminated string"},
        {"\"\\uD83D\\", "runtime_error: json: unterminated string"},
        {"\"\\uD83D\\u", "invalid_argument: invalid stoul argument"},
        {"\"\\uD83D\\u1", "runtime_error: json: unterminated string"},
        {"\"\\uD83D\\u12", "runtime_error: json: unterminated string"},
        {"\"\\uD83D\\uDE0", "runtime_error: json: unterminated string"},
        {"\"\\uD83D\\uDE00", "runtime_error: json: unterminated string"},
        {"{\"\\uD83D\\uDE\"", "runtime_error: json: unterminated string"},
    };
    // The input is streamed with each failure, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.text), c.failure) << "input: " << c.text;
}

TEST(Json, ReadsNumbersFromTheLongestPrefixOfTheRun)
{
    struct Case {
        std::string text;
        double value;
    };
    // The whole run of number characters is consumed, but only its longest convertible prefix
    // counts: "1.2.3" gives 1.2, "1.5E2.5" gives 150, and "1e" gives 1.
    const Case cases[] = {
        {"0", 0.0},         {"42", 42.0},      {"-7", -7.0},      {"1-2", 1.0},     {"1.2.3", 1.2},
        {"+5", 5.0},        {"007", 7.0},      {"5.", 5.0},       {".5", 0.5},      {"1e3", 1000.0},
        {"1E+2", 100.0},    {"-1.5e-3", -0.0015}, {"1e", 1.0},    {"2e+", 2.0},     {"1.5E2.5", 150.0},
        {" \t\r\n3.25 \n", 3.25}, {"1e308", 1e308}, {"123456789012", 123456789012.0},
    };
    for (const Case& c : cases) {
        mrv::JsonValue v = mrv::parseJson(c.text);
        EXPECT_EQ(v.type, mrv::JsonValue::Number) << c.text;
        EXPECT_DOUBLE_EQ(v.number, c.value) << c.text;
    }
    // EXPECT_DOUBLE_EQ cannot tell -0 from 0, so the sign bit is checked directly.
    EXPECT_TRUE(std::signbit(mrv::parseJson("-0").number));

    // The skipped rest of the run leaves the reader after the whole run.
    mrv::JsonValue a = mrv::parseJson("[1-2,3.4.5]");
    ASSERT_EQ(a.array.size(), 2u);
    EXPECT_EQ(a.array[0].number, 1.0);
    EXPECT_EQ(a.array[1].number, 3.4);
}

// Literals are matched by their letters, and the text after them is judged by the caller: "truex"
// at the top is trailing data, while inside an array it fails the separator check.
TEST(Json, ReadsLiteralsByTheirLettersAlone)
{
    EXPECT_EQ(mrv::parseJson("true").type, mrv::JsonValue::Bool);
    EXPECT_TRUE(mrv::parseJson(" true ").boolean);
    mrv::JsonValue f = mrv::parseJson("false");
    EXPECT_EQ(f.type, mrv::JsonValue::Bool);
    EXPECT_FALSE(f.boolean);
    EXPECT_EQ(mrv::parseJson("null").type, mrv::JsonValue::Null);
    mrv::JsonValue a = mrv::parseJson("[true,false,null]");
    ASSERT_EQ(a.array.size(), 3u);
    EXPECT_TRUE(a.array[0].boolean);
    EXPECT_EQ(a.array[1].type, mrv::JsonValue::Bool);
    EXPECT_EQ(a.array[2].type, mrv::JsonValue::Null);
}

TEST(Json, DecodesStrings)
{
    struct Case {
        std::string text;
        std::string bytes; // hex of the decoded string
    };
    const Case cases[] = {
        {"\"\"", ""},
        {"\"abc\"", "61 62 63"},
        {"\"\\b\\f\\n\\r\\t\"", "08 0C 0A 0D 09"},
        {"\"\\\"\\\\\\/\"", "22 5C 2F"},
        {"\"\\q\\x\"", "71 78"},
        {"\"\x01\x7F\xFF\xC3\xA9\"", "01 7F FF C3 A9"}, // copied byte for byte, not validated
        {"\"\\u0041\"", "41"},
        {"\"\\u00e9\"", "C3 A9"},
        {"\"\\u07FF\\u0800\"", "DF BF E0 A0 80"},
        {"\"\\u20AC\"", "E2 82 AC"},
        {"\"\\uD83D\\uDE00\"", "F0 9F 98 80"},
        {"\"\\udbff\\udfff\"", "F4 8F BF BF"},
        {"\"\\uDE00\"", "ED B8 80"},               // a lone low surrogate as it is
        {"\"\\uD83Dx\"", "ED A0 BD 78"},           // a high surrogate without a following \u
        {"\"\\uD83D\\n\"", "ED A0 BD 0A"},
        {"\"\\uD800\\u0041\"", "E2 91 81"},        // the second half is not checked: 0x10000 + 0x41 - 0xDC00
        {"\"\\u 41x\"", "41"},                     // the conversion skips white space, the position all four
        {"\"\\u0x41\"", "41"},
        {"\"\\u+041\"", "41"},
        {"\"\\u4G00\"", "04"},                     // stops at the first non-hex character
        {"\"\\u0000\"", "00"},
        {"\"\\u-001\"", "FF BF BF BF"},          // a sign is accepted; the code point wraps to 32 bits
    };
    for (const Case& c : cases) {
        mrv::JsonValue v = mrv::parseJson(c.text);
        EXPECT_EQ(v.type, mrv::JsonValue::String) << c.text;
        EXPECT_EQ(bytesOf(v.string), c.bytes) << c.text;
    }
}

TEST(Json, StringReaderLeavesThePositionAfterTheClosingQuote)
{
    std::size_t pos = 2;
    EXPECT_EQ(mrv::parseJsonString("x \"a\\u0042\" y", pos), "aB");
    EXPECT_EQ(pos, 11u);
    pos = 0;
    EXPECT_THROW(mrv::parseJsonString("abc", pos), std::runtime_error);
    // A position at the end of the text gives the same "expected string" error as a non-quote
    // character, not an out-of-range error.
    pos = 3;
    try {
        mrv::parseJsonString("abc", pos);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "json: expected string");
    }
}

TEST(Json, ContainersAndDuplicateKeys)
{
    for (const char* text : {"[]", "[ ]", "[\n\t]"}) {
        mrv::JsonValue v = mrv::parseJson(text);
        EXPECT_EQ(v.type, mrv::JsonValue::Array) << text;
        EXPECT_TRUE(v.array.empty()) << text;
    }
    for (const char* text : {"{}", "{ }", "{\r\n}"}) {
        mrv::JsonValue v = mrv::parseJson(text);
        EXPECT_EQ(v.type, mrv::JsonValue::Object) << text;
        EXPECT_TRUE(v.object.empty()) << text;
    }

    // With a repeated key, the later value replaces the earlier one, so a single member remains.
    mrv::JsonValue dup = mrv::parseJson("{\"a\":1,\"a\":2}");
    ASSERT_EQ(dup.object.size(), 1u);
    EXPECT_EQ(dup["a"].number, 2.0);

    // Members come sorted byte-wise, shorter first on a common prefix, bytes above 0x7F last.
    mrv::JsonValue o = mrv::parseJson("{ \"b\" : 1 , \"\xC3\xA9\":5, \"ab\":3,\"a\":2,\"\":4,\"B\":6}");
    std::string order;
    for (const auto& [key, value] : o.object)
        order += "[" + key + "]";
    EXPECT_EQ(order, "[][B][a][ab][b][\xC3\xA9]");

    // stringOr and numberOr return their fallback for a member that is absent, as with "size" in
    // the second game.
    mrv::JsonValue doc = mrv::parseJson(R"({"games":[{"name":"A","size":40976,"tags":["x"]},{"name":"B"}],"v":1})");
    ASSERT_EQ(doc["games"].array.size(), 2u);
    EXPECT_EQ(doc["games"].array[0]["name"].stringOr(""), "A");
    EXPECT_EQ(doc["games"].array[0]["size"].numberOr(0), 40976.0);
    EXPECT_EQ(doc["games"].array[0]["tags"].array[0].string, "x");
    EXPECT_EQ(doc["games"].array[1]["size"].numberOr(-1), -1.0);
}

TEST(Json, NestingLimit)
{
    // The top value has depth 0: containers may nest 201 deep, a value at depth 201 is refused.
    EXPECT_EQ(mrv::parseJson(nested(201, "")).type, mrv::JsonValue::Array);
    EXPECT_EQ(mrv::parseJson(nested(200, "1")).type, mrv::JsonValue::Array);
    EXPECT_EQ(failureOf(nested(201, "1")), "runtime_error: json: nested too deeply");
    EXPECT_EQ(failureOf(nested(202, "")), "runtime_error: json: nested too deeply");
    // 100000 levels fail with the same message as 202 levels.
    EXPECT_EQ(failureOf(nested(100000, "")), "runtime_error: json: nested too deeply");

    // With 200 opened objects the value 1 sits at depth 200; one more object puts its value at
    // depth 201, which is refused.
    std::string objects;
    for (int i = 0; i < 200; ++i)
        objects += "{\"k\":";
    EXPECT_EQ(mrv::parseJson(objects + "1" + std::string(200, '}')).type, mrv::JsonValue::Object);
    EXPECT_EQ(failureOf(objects + "{\"k\":1}" + std::string(200, '}')), "runtime_error: json: nested too deeply");
}

TEST(Json, LookupsNeverFail)
{
    // jsonNull returns one shared instance, so identity can be checked by address.
    const mrv::JsonValue& null = mrv::jsonNull();
    EXPECT_EQ(null.type, mrv::JsonValue::Null);
    EXPECT_EQ(&mrv::jsonNull(), &null);

    mrv::JsonValue doc = mrv::parseJson(R"({"n":5,"s":"five","a":[1],"o":{"x":"y"},"z":null})");
    for (const char* key : {"n", "s", "a", "z", "missing"}) {
        // Indexing a number, a string, an array, a null or a missing member yields the shared
        // null, never a new value.
        const mrv::JsonValue& v = doc[key]["x"];
        EXPECT_EQ(&v, &null) << key;
    }
    EXPECT_EQ(&doc["missing"], &null);
    EXPECT_EQ(&null["x"], &null);
    EXPECT_EQ(doc["o"]["x"].stringOr("-"), "y");
    EXPECT_NE(&doc["z"], &null); // a null member is the document's own value

    EXPECT_EQ(doc["s"].stringOr("fb"), "five");
    EXPECT_EQ(doc["n"].stringOr("fb"), "fb");        // no conversion of numbers
    EXPECT_EQ(doc["missing"].stringOr("fb"), "fb");
    EXPECT_EQ(doc["n"].numberOr(-1), 5.0);
    // numberOr reads only Number values; the string "5" gives the fallback.
    EXPECT_EQ(mrv::parseJson("\"5\"").numberOr(-1), -1.0); // strings are never parsed
    EXPECT_EQ(doc["missing"].numberOr(2.5), 2.5);
    EXPECT_TRUE(doc["n"].array.empty());
    EXPECT_TRUE(doc["s"].object.empty());
}

TEST(Json, OptionalDocumentThatIsNotJsonReadsAsNull)
{
    // Every kind of rejection (reader error, number conversion, trailing data, nothing at all) gives null.
    for (const char* text : {"", "{", "{\"a\": 1e999}", "{} x", "[\"\\u12\"]"}) {
        // Whether the text fails in the reader, in number conversion, on trailing data or is
        // empty, the result is a Null value whose lookups fall back as usual.
        const mrv::JsonValue doc = mrv::parseJsonOrNull(text);
        EXPECT_EQ(doc.type, mrv::JsonValue::Null) << text;
        EXPECT_EQ(doc["engine"].stringOr("fb"), "fb") << text;
    }
    EXPECT_EQ(mrv::parseJsonOrNull(R"({"engine": "v2"})")["engine"].stringOr("fb"), "v2");
}

TEST(Json, CopyIsDeepAndMoveEmptiesOnlyTheContainers)
{
    mrv::JsonValue a = mrv::parseJson(R"({"k":[1,{"d":"deep"}]})");
    mrv::JsonValue copy = a;
    // Changing a nested string in the original leaves the copy's nested string as it was, so the
    // copy holds its own tree.
    a.object["k"].array[1].object["d"].string = "changed";
    EXPECT_EQ(copy["k"].array[1]["d"].string, "deep");

    mrv::JsonValue arr = mrv::parseJson("[1,2]");
    mrv::JsonValue moved = std::move(arr);
    EXPECT_EQ(moved.array.size(), 2u);
    // A moved-from array keeps its type but loses its elements.
    EXPECT_EQ(arr.type, mrv::JsonValue::Array); // NOLINT(bugprone-use-after-move): the moved-from state counts
    EXPECT_TRUE(arr.array.empty());

    mrv::JsonValue num = mrv::parseJson("3");
    mrv::JsonValue target;
    // A number has no container to hand over, so after the move the source still holds Number 3.
    target = std::move(num);
    EXPECT_EQ(num.type, mrv::JsonValue::Number);
    EXPECT_EQ(num.number, 3.0);
}

// A locale whose decimal point is a comma must not change how numbers read. Such a locale is built into a
// private directory when the locale sources are installed; without them the test is skipped.
TEST(Json, NumbersIgnoreTheProcessLocale)
{
    const char* sources = "/usr/share/i18n/locales/de_DE";
    if (!std::filesystem::exists(sources) || std::system("command -v localedef >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "locale sources not installed";
    // The process id in the directory name keeps concurrent runs from sharing a directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("mrv_json_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // -c makes localedef write the locale even when it reports warnings; its output is silenced.
    std::string command = "localedef -c -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    int built = std::system(command.c_str());
    ::setenv("LOCPATH", dir.c_str(), 1);
    const char* set = built == 0 ? std::setlocale(LC_ALL, "de_DE.UTF-8") : nullptr;
    if (set == nullptr) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "could not build a comma locale";
    }
    // strtod reading "1,5" as 1.5 shows the comma locale is active, so the checks below are
    // meaningful.
    EXPECT_EQ(std::strtod("1,5", nullptr), 1.5); // the locale is really in force

    EXPECT_EQ(mrv::parseJson("1.5").number, 1.5);
    EXPECT_EQ(mrv::parseJson("[2.25,-0.5e1]").array[1].number, -5.0);
    // The comma is not a decimal point to the reader, so "1,5" reads 1 and leaves ",5" as trailing
    // data.
    EXPECT_EQ(failureOf("1,5"), "runtime_error: json: trailing data");

    // The C locale and the environment are restored so that later tests run unaffected.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
}
