/*
 * Tests GameDb::load, which reads a JSON game list from a file into Game records plus the file's
 * directory, and GameDb::patchPath, which joins that directory to a game's base patch name. Each
 * test writes JSON text into a fresh temporary directory, loads it, and checks either the fields
 * or the exact exception type and message. The cases cover a round trip of the fixture games,
 * defaults for wrongly shaped input, hexadecimal checksum text and its failures, header byte
 * pairs, clamping of the size through countFromNumber, and path joining.
 */
#include "core/game_db.h"

#include "core/checksums.h"
#include "tests/fixtures/games_fixture.h"
#include "tests/fixtures/nes_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <unistd.h>

using namespace mrv;
using namespace mrv::fixture;
namespace fs = std::filesystem;

namespace {

// Owns a uniquely named directory under the system temporary path for as long as the object lives,
// so tests never share files.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer must stay writable and keep
        // exactly that suffix.
        std::string tmpl = (fs::temp_directory_path() / "gamedb_test_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::string p = path_ + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The directory is removed when this returns, but load has already read the file, so the returned
// GameDb stays usable.
GameDb loadText(const std::string& text)
{
    TempDir dir;
    return GameDb::load(dir.write("games.json", text));
}

// One entry with the given "nes" members (JSON text without braces).
GameDb loadNes(const std::string& nesMembers)
{
    return loadText("{\"games\": [{\"title\": \"T\", \"nes\": {" + nesMembers + "}}]}");
}

// E is tried first and any other std::exception is reported as the wrong type, so the test checks
// both the exact type and the message.
template <class E>
void expectLoadFails(const std::string& text, const std::string& message)
{
    try {
        loadText(text);
        ADD_FAILURE() << "no exception for " << text;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message) << text;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception type, message " << e.what() << " for " << text;
    }
}

} // namespace

TEST(GameDbLoad, FixtureGamesRoundTrip)
{
    TempDir dir;
    auto specs = sampleGames();
    std::string path = dir.write("games.json", gamesJson(specs));
    GameDb db = GameDb::load(path);
    // dir is the loaded file's directory with no trailing separator, which is why patchPath below
    // adds one slash.
    EXPECT_EQ(db.dir, dir.path());
    ASSERT_EQ(db.games.size(), specs.size());
    for (std::size_t k = 0; k < specs.size(); ++k) {
        SCOPED_TRACE(specs[k].id);
        const Game& g = db.games[k];
        const Game want = toGame(specs[k]);
        Bytes rom = specs[k].makeRom();
        EXPECT_EQ(g.id, specs[k].id);
        EXPECT_EQ(g.title, specs[k].title);
        EXPECT_EQ(g.port, specs[k].port);
        EXPECT_EQ(g.nesSize, rom.size());
        EXPECT_EQ(g.crc32, crc32(rom));
        EXPECT_EQ(g.sha256, sha256Hex(rom));
        EXPECT_EQ(g.crc16, crc16(rom));
        // The header is the first 16 bytes of the fixture ROM.
        EXPECT_EQ(g.header, Bytes(rom.begin(), rom.begin() + 16));
        EXPECT_EQ(g.payloadCrc32, want.payloadCrc32);
        EXPECT_EQ(g.payloadSha256, want.payloadSha256);
        EXPECT_EQ(g.basePatch, specs[k].id + ".bps");
        EXPECT_EQ(g.notes, specs[k].notes);
        EXPECT_EQ(g.file, specs[k].file);
        EXPECT_EQ(g.aliases, specs[k].aliases);
        EXPECT_EQ(db.patchPath(g), dir.path() + "/" + specs[k].id + ".bps");
    }
}

// Anything other than an object whose games member is an array yields no games, and none of these
// shapes throws.
TEST(GameDbLoad, TopLevelShapesWithoutGames)
{
    for (const char* text : {"[]", "{}", "{\"games\": 5}", "{\"games\": {\"a\": {}}}", "{\"games\": []}", "null"}) {
        GameDb db = loadText(text);
        EXPECT_TRUE(db.games.empty()) << text;
    }
}

// Every array element becomes a Game, even a number, null or string, so the count stays 5 and only
// the last entry gets a title.
TEST(GameDbLoad, NonObjectsAndEmptyObjectsGiveDefaults)
{
    GameDb db = loadText("{\"other\": 1, \"games\": [1, null, {}, \"x\", {\"title\": \"Only\"}]}");
    ASSERT_EQ(db.games.size(), 5u);
    for (const Game& g : db.games) {
        EXPECT_EQ(g.id, "");
        EXPECT_EQ(g.nesSize, 0u);
        EXPECT_EQ(g.crc32, 0u);
        EXPECT_EQ(g.crc16, 0u);
        EXPECT_EQ(g.sha256, "");
        EXPECT_TRUE(g.header.empty());
        EXPECT_TRUE(g.aliases.empty());
        EXPECT_EQ(g.payloadCrc32, 0u);
    }
    EXPECT_EQ(db.games[4].title, "Only");
}

TEST(GameDbLoad, MembersOfOtherTypesTakeDefaults)
{
    GameDb db = loadText(R"({"games": [{"id": 5, "title": ["x"], "port": null, "file": true,
        "aliases": ["a", 3, null, "b"], "nes": {"size": "40976", "crc32": 305419896, "crc16": 17,
        "sha256": 1, "header": 4, "payload": {"crc32": 1, "sha256": {}}}},
        {"aliases": "not an array", "nes": []}]})");
    ASSERT_EQ(db.games.size(), 2u);
    const Game& g = db.games[0];
    EXPECT_EQ(g.id, "");
    EXPECT_EQ(g.title, "");
    EXPECT_EQ(g.file, "");
    // Non-string alias elements become empty strings in place rather than being dropped, so
    // positions are kept.
    EXPECT_EQ(g.aliases, (std::vector<std::string>{"a", "", "", "b"}));
    EXPECT_EQ(g.nesSize, 0u);   // a size given as text is missing
    EXPECT_EQ(g.crc32, 0u);     // checksums given as numbers are missing
    EXPECT_EQ(g.crc16, 0u);
    EXPECT_EQ(g.payloadCrc32, 0u);
    EXPECT_TRUE(g.header.empty());
    EXPECT_TRUE(db.games[1].aliases.empty());
}

TEST(GameDbLoad, ChecksumTextConversions)
{
    // The expected values show the text is read as hexadecimal: leading white space, a sign and a
    // 0x prefix are accepted, reading stops at the first non-hex character, and "0x" reads as 0.
    const std::pair<const char*, std::uint32_t> ok[] = {
        {"deadbeef", 0xDEADBEEF}, {"DEADBEEF", 0xDEADBEEF}, {"0xDeadBeef", 0xDEADBEEF}, {"0XDEADBEEF", 0xDEADBEEF},
        {" \t\n\r\v\fdeadbeef", 0xDEADBEEF}, {"+deadbeef", 0xDEADBEEF}, {"deadbeefzz", 0xDEADBEEF},
        {"00000000deadbeef", 0xDEADBEEF}, // leading zeros are not significant
        {"1a2b xyz", 0x1A2B}, {"0x", 0}, {"0xg", 0}, {"-1", 0xFFFFFFFF}, {"ffffffff", 0xFFFFFFFF},
    };
    for (const auto& [text, value] : ok) {
        GameDb db = loadNes("\"crc32\": " + jsonQuote(text));
        EXPECT_EQ(db.games.at(0).crc32, value) << text;
    }
}

TEST(GameDbLoad, ChecksumTextFailures)
{
    // Text with no leading hex digit after optional white space, sign and prefix throws
    // invalid_argument out of load.
    for (const char* text : {"", "g0", "xyz", "-", " ", "+-1", "x1"})
        expectLoadFails<std::invalid_argument>(
            std::string("{\"games\": [{\"nes\": {\"crc32\": \"") + text + "\"}}]}", "invalid stoul argument");
    // Each of these is beyond 32 bits, for example "123456789" is 0x123456789, and throws
    // out_of_range.
    for (const char* text : {"123456789", "100000000", "0xFFFFFFFFF", "-100000000"})
        expectLoadFails<std::out_of_range>(
            std::string("{\"games\": [{\"nes\": {\"crc16\": \"") + text + "\"}}]}", "stoul argument out of range");
    expectLoadFails<std::invalid_argument>(R"({"games": [{"nes": {"payload": {"crc32": ""}}}]})",
                                           "invalid stoul argument");
    expectLoadFails<std::invalid_argument>(R"({"games": [{"nes": {"header": "4E45zz1A"}}]})",
                                           "invalid stoul argument");
}

TEST(GameDbLoad, MemberOrderDecidesTheFirstFailure)
{
    // crc32 is read before crc16, crc16 before header, header before the payload crc32.
    expectLoadFails<std::out_of_range>(R"({"games": [{"nes": {"crc32": "123456789", "crc16": ""}}]})",
                                       "stoul argument out of range");
    expectLoadFails<std::invalid_argument>(R"({"games": [{"nes": {"crc32": "", "crc16": "123456789"}}]})",
                                           "invalid stoul argument");
    expectLoadFails<std::out_of_range>(R"({"games": [{"nes": {"crc16": "123456789", "header": "zz"}}]})",
                                       "stoul argument out of range");
    expectLoadFails<std::invalid_argument>(
        R"({"games": [{"nes": {"header": "zz", "payload": {"crc32": "123456789"}}}]})", "invalid stoul argument");
}

TEST(GameDbLoad, LaterBadEntryFailsTheWholeLoad)
{
    auto specs = sampleGames();
    std::string text = gamesJson(specs);
    // The bad entry goes before the text's last bracket, after every valid sample game, yet the
    // whole load still throws and returns nothing.
    text.insert(text.rfind(']'), ", {\"nes\": {\"crc32\": \"\"}}");
    expectLoadFails<std::invalid_argument>(text, "invalid stoul argument");
}

TEST(GameDbLoad, ReadAndParseFailures)
{
    TempDir dir;
    std::string missing = dir.path() + "/none/games.json";
    try {
        GameDb::load(missing);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + missing);
    }
    // The input starts with a UTF-8 byte order mark, which the parser does not skip.
    expectLoadFails<std::runtime_error>("\xEF\xBB\xBF{\"games\": []}", "json: bad value");
    expectLoadFails<std::runtime_error>("{\"games\": [", "json: unexpected end");
    expectLoadFails<std::runtime_error>("", "json: unexpected end");
}

TEST(GameDbLoad, HeaderPairs)
{
    const std::pair<const char*, Bytes> cases[] = {
        {"4E45531A", {'N', 'E', 'S', 0x1A}},
        {"4e45531a", {'N', 'E', 'S', 0x1A}},
        {"4E45531A0", {'N', 'E', 'S', 0x1A}}, // a last single digit is ignored
        {"", {}},
        {"7", {}},
        {"0x1 -1f", {0x00, 0x01, 0xFF}}, // each pair converts on its own
    };
    for (const auto& [text, bytes] : cases) {
        GameDb db = loadNes(std::string("\"header\": \"") + text + "\"");
        EXPECT_EQ(db.games.at(0).header, bytes) << text;
    }
    // 33 digits give 16 pairs; the last single F is dropped.
    GameDb db = loadNes("\"header\": \"4E45531A020100000000000000000000F\"");
    EXPECT_EQ(db.games.at(0).header.size(), 16u);
}

// The size is a JSON double: converting one outside the unsigned 64-bit range would be undefined behaviour,
// so it is clamped first.
TEST(GameDbLoad, SizeConversionIsClampedBeforeConverting)
{
    // countFromNumber turns NaN into 0, truncates toward zero, and gives kMax for any value at or
    // above 2^64.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"40976.9", 40976},
        {"40976", 40976},
        {"0.99", 0},
        {"-0.5", 0},
        {"-5", 0},
        {"-1e300", 0},
        {"1e300", kMax},
        {"18446744073709551615", kMax},       // rounds to 2^64 as a double
        {"18446744073709549568", 18446744073709549568ull}, // the largest double below 2^64
        {"9007199254740993", 9007199254740992ull},          // 2^53 + 1 is not a double
        {"4.2e4", 42000},
    };
    // For example 40976.9 becomes 40976 and -0.5 becomes 0, while 1e300 clamps to kMax instead of
    // overflowing.
    for (const auto& [text, value] : cases) {
        GameDb db = loadNes(std::string("\"size\": ") + text);
        EXPECT_EQ(db.games.at(0).nesSize, value) << text;
    }
    EXPECT_EQ(countFromNumber(std::nan("")), 0u);
    EXPECT_EQ(countFromNumber(-std::nan("")), 0u);
    EXPECT_EQ(countFromNumber(std::numeric_limits<double>::infinity()), kMax);
    EXPECT_EQ(countFromNumber(-std::numeric_limits<double>::infinity()), 0u);
    // 2^64 itself is not representable as uint64_t, so it clamps to kMax, whereas the next double
    // below converts exactly.
    EXPECT_EQ(countFromNumber(18446744073709551616.0), kMax);
    EXPECT_EQ(countFromNumber(std::nextafter(18446744073709551616.0, 0.0)), 18446744073709549568ull);
    EXPECT_EQ(countFromNumber(-0.0), 0u);
}

TEST(GameDbLoad, DirectoryAndPatchPaths)
{
    TempDir dir;
    const std::string text = R"({"games": [{"base_patch": "sub/a.bps"}, {"base_patch": "/abs/b.bps"}]})";

    GameDb slash = GameDb::load(dir.write("games.json", text));
    EXPECT_EQ(slash.dir, dir.path());
    EXPECT_EQ(slash.patchPath(slash.games[0]), dir.path() + "/sub/a.bps");
    // patchPath does no normalising, so an absolute base patch still gets dir and a slash in
    // front.
    EXPECT_EQ(slash.patchPath(slash.games[1]), dir.path() + "//abs/b.bps"); // joined as is

    // A backslash counts as a separator too (on this system it is part of the file name).
    GameDb back = GameDb::load(dir.write("sub\\games.json", text));
    // On POSIX the file is literally named sub\games.json in the temporary directory, yet load
    // cuts the path at the backslash, so dir names a directory that does not exist.
    EXPECT_EQ(back.dir, dir.path() + "/sub");
    EXPECT_EQ(back.patchPath(back.games[0]), dir.path() + "/sub/sub/a.bps");

    // A bare file name resolves against ".".
    fs::path old = fs::current_path();
    // load takes a relative name here, so the working directory is switched to the temporary one
    // and restored right after.
    fs::current_path(dir.path());
    GameDb bare = GameDb::load("games.json");
    fs::current_path(old);
    EXPECT_EQ(bare.dir, ".");
    EXPECT_EQ(bare.patchPath(bare.games[0]), "./sub/a.bps");

    // A default GameDb has an empty dir and no games.
    GameDb none;
    EXPECT_EQ(none.dir, "");
    EXPECT_TRUE(none.games.empty());
}
