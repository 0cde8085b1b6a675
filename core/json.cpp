#include "core/json.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace mrv {

namespace {

// The root is depth 0 and each object member or array element adds one; past 200 the parse throws,
// which bounds the recursion.
constexpr int kMaxDepth = 200;

// Numbers are always read with "." as the decimal point, whatever locale the program runs in.
locale_t cLocale()
{
    // A function-local static, so it is created once on first use even when several threads call,
    // and is shared by both conversions.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// std::stod semantics (longest prefix that forms a number, errno range check) with the C locale and the
// messages users see.
double toDouble(const std::string& run)
{
    const char* begin = run.c_str();
    char* end = nullptr;
    // errno is cleared so only this call's ERANGE is seen, then restored so the caller's errno is
    // left unchanged.
    int savedErrno = errno;
    errno = 0;
    double value = strtod_l(begin, &end, cLocale());
    bool range = errno == ERANGE;
    errno = savedErrno;
    // Nothing consumed means no number at all, as with a run of just "-" or "e5".
    if (end == begin)
        throw std::invalid_argument("invalid stod argument");
    if (range)
        throw std::out_of_range("stod argument out of range");
    return value;
}

// std::stoul(text, nullptr, 16) semantics over the (up to) four characters of a "\u" escape. The code point is
// kept to 32 bits.
std::uint32_t hexEscape(const std::string& text, std::size_t pos)
{
    // The copy holds at most four characters plus a terminator, so strtoul can never read into the
    // text after the escape; near the end of the text it gets fewer.
    char buf[5] = {};
    for (std::size_t i = 0; i < 4 && pos + i < text.size(); ++i)
        buf[i] = text[pos + i];
    char* end = nullptr;
    int savedErrno = errno;
    errno = 0;
    unsigned long value = strtoul_l(buf, &end, 16, cLocale());
    bool range = errno == ERANGE;
    errno = savedErrno;
    if (end == buf)
        throw std::invalid_argument("invalid stoul argument");
    if (range)
        throw std::out_of_range("stoul argument out of range");
    return static_cast<std::uint32_t>(value);
}

// Picks one to four bytes by the code point's range; for example 0xE9 gives 0xC0|3 = C3, then
// 0x80|0x29 = A9.
void appendUtf8(std::string& out, std::uint32_t c)
{
    auto put = [&out](std::uint32_t byte) { out += static_cast<char>(static_cast<unsigned char>(byte & 0xFFu)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | c >> 6);
        put(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        put(0xE0 | c >> 12);
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | c >> 18);
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

bool isNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

} // namespace

const JsonValue& jsonNull()
{
    // One default value for every missing key, so operator[] can return a reference and a lookup
    // of an absent key never throws.
    static const JsonValue null;
    return null;
}

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    auto it = object.find(key);
    return it == object.end() ? jsonNull() : it->second;
}

std::string JsonValue::stringOr(const std::string& fallback) const
{
    return type == String ? string : fallback;
}

// No conversion between kinds: a string "12" yields the fallback, not 12.
double JsonValue::numberOr(double fallback) const
{
    return type == Number ? number : fallback;
}

void skipJsonSpace(const std::string& text, std::size_t& pos)
{
    while (pos < text.size()) {
        char c = text[pos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return;
        ++pos;
    }
}

// Expects pos on the opening quote and leaves it just past the closing one; bytes other than '\'
// and '"' are copied unchanged.
std::string parseJsonString(const std::string& text, std::size_t& pos)
{
    if (pos >= text.size() || text[pos] != '"')
        throw std::runtime_error("json: expected string");
    ++pos;
    std::string out;
    while (true) {
        if (pos >= text.size())
            throw std::runtime_error("json: unterminated string");
        char c = text[pos++];
        if (c == '"')
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size())
            throw std::runtime_error("json: unterminated string");
        char e = text[pos++];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            // The position moves past all four characters whatever the conversion read, so it can end up past
            // the end of the text.
            std::uint32_t code = hexEscape(text, pos);
            pos += 4;
            // A high surrogate followed by another escape is joined with it: D83D and DE00 give
            // 0x10000 + 0x3D * 1024 + 0x200 = 0x1F600.
            if (code >= 0xD800 && code <= 0xDBFF && pos + 1 < text.size() && text[pos] == '\\' &&
                text[pos + 1] == 'u') {
                std::uint32_t low = hexEscape(text, pos + 2);
                pos += 6;
                code = 0x10000 + (code - 0xD800) * 1024 + (low - 0xDC00);
            }
            appendUtf8(out, code);
            break;
        }
        // An escape letter not listed above stands for itself, so \" gives '"' and \/ gives '/'.
        default: out += e; break;
        }
    }
}

void parseJsonValue(const std::string& text, std::size_t& pos, int depth, JsonValue& out)
{
    if (depth > kMaxDepth)
        throw std::runtime_error("json: nested too deeply");
    skipJsonSpace(text, pos);
    if (pos >= text.size())
        throw std::runtime_error("json: unexpected end");

    char c = text[pos];
    if (c == '{') {
        ++pos;
        out.type = JsonValue::Object;
        skipJsonSpace(text, pos);
        if (pos < text.size() && text[pos] == '}') {
            ++pos;
            return;
        }
        while (true) {
            skipJsonSpace(text, pos);
            // Keys must be strings; a trailing comma as in {"a":1,} reaches here with '}' and
            // throws "expected string".
            std::string key = parseJsonString(text, pos);
            skipJsonSpace(text, pos);
            if (pos >= text.size() || text[pos] != ':')
                throw std::runtime_error("json: expected ':'");
            ++pos;
            JsonValue member;
            parseJsonValue(text, pos, depth + 1, member);
            out.object[std::move(key)] = std::move(member); // a later duplicate replaces the earlier value
            skipJsonSpace(text, pos);
            if (pos < text.size() && text[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < text.size() && text[pos] == '}') {
                ++pos;
                return;
            }
            throw std::runtime_error("json: expected ',' or '}'");
        }
    }
    if (c == '[') {
        ++pos;
        out.type = JsonValue::Array;
        skipJsonSpace(text, pos);
        if (pos < text.size() && text[pos] == ']') {
            ++pos;
            return;
        }
        while (true) {
            // The element is added first and filled in place; a trailing comma as in [1,] leaves
            // ']' as the next value, which no branch accepts, so "bad value" is thrown.
            out.array.emplace_back();
            parseJsonValue(text, pos, depth + 1, out.array.back());
            skipJsonSpace(text, pos);
            if (pos < text.size() && text[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < text.size() && text[pos] == ']') {
                ++pos;
                return;
            }
            throw std::runtime_error("json: expected ',' or ']'");
        }
    }
    if (c == '"') {
        out.type = JsonValue::String;
        out.string = parseJsonString(text, pos);
        return;
    }
    // Literals are recognised by their letters alone; whatever follows is the caller's to reject.
    if (text.compare(pos, 4, "true") == 0) {
        out.type = JsonValue::Bool;
        out.boolean = true;
        pos += 4;
        return;
    }
    if (text.compare(pos, 5, "false") == 0) {
        out.type = JsonValue::Bool;
        out.boolean = false;
        pos += 5;
        return;
    }
    if (text.compare(pos, 4, "null") == 0) {
        out.type = JsonValue::Null;
        pos += 4;
        return;
    }

    // A number: the whole run of number characters is consumed, though only its longest numeric prefix counts.
    std::size_t end = pos;
    while (end < text.size() && isNumberChar(text[end]))
        ++end;
    if (end == pos)
        throw std::runtime_error("json: bad value");
    out.number = toDouble(text.substr(pos, end - pos));
    out.type = JsonValue::Number;
    pos = end;
}

// The whole text must hold exactly one value with only white space around it.
JsonValue parseJson(const std::string& text)
{
    JsonValue root;
    std::size_t pos = 0;
    parseJsonValue(text, pos, 0, root);
    skipJsonSpace(text, pos);
    if (pos < text.size())
        throw std::runtime_error("json: trailing data");
    return root;
}

JsonValue parseJsonOrNull(const std::string& text)
{
    // Catches every exception, so malformed, too deep or out-of-range input all give a
    // default-constructed value instead.
    try {
        return parseJson(text);
    } catch (...) {
        return JsonValue();
    }
}

} // namespace mrv
