// Fonts, symbol pages and hints, splash sounds and the MSU-1 tables of a port.

#include "core/port_image.h"

#include "core/byte_io.h"
#include "tests/fixtures/port_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using mrv::Bytes;
using mrv::MsuSong;
using mrv::PortImage;
using mrv::fixture::PortOptions;

namespace {

constexpr std::size_t kFonts = 0x10000;
constexpr std::size_t kFontTable = 0x12800;
constexpr std::size_t kSymbolsA = 0x12900;
constexpr std::size_t kSymbolsB = 0x12400;
constexpr std::size_t kHintsA = 0x12D00;
constexpr std::size_t kSplashSound = 0x12E60;
constexpr std::size_t kMsuTracks = 0x57E00;
constexpr std::size_t kMsuLoops = 0x57E40;

PortImage port(const PortOptions& o = {})
{
    return PortImage(mrv::fixture::makePort(o));
}

PortImage withSongs(std::vector<std::pair<std::string, std::string>> songs)
{
    PortOptions o;
    o.songs = std::move(songs);
    return port(o);
}

// What a call throws: "out_of_range: ...", "runtime_error: ..." or "" when it returns.
std::string thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "";
}

// Replaces the first occurrence of `from` in the image by `to` (same length).
void patchText(Bytes& image, const std::string& from, const std::string& to)
{
    auto it = std::search(image.begin(), image.end(), from.begin(), from.end());
    ASSERT_NE(it, image.end());
    std::copy(to.begin(), to.end(), it);
}

// The bytes that no table edit may change: the manifest, the expansion RAM byte and the SNES header, and the doc
// blob with its NUL.
Bytes untouchable(const PortImage& p, std::size_t docOffset, std::size_t docLength)
{
    const auto at = [&](std::size_t offset) { return p.image.begin() + static_cast<std::ptrdiff_t>(offset); };
    Bytes out(at(0x7C00), at(0x7C70));
    out.push_back(p.image[0x7FBD]);
    out.insert(out.end(), at(0x7FC0), at(0x7FE0));
    out.insert(out.end(), at(docOffset), at(docOffset + docLength + 1));
    return out;
}

// Every edit the pages can make in a port's tables: each glyph of each set, each symbol's hint, each splash slot,
// each MSU-1 entry, the turbo period and the chord hold.
void editEveryTable(PortImage& p)
{
    const Bytes ink(8, 0xD1);
    std::vector<int> sets = {1000, 1001};
    for (int f = 0; f < p.fontCount(); ++f)
        sets.push_back(f);
    for (int set : sets) {
        for (int i = 0; i < p.glyphCount(set); ++i) {
            try {
                p.setGlyph(set, i, ink);
            } catch (const std::runtime_error&) {
                // a symbol page the port doesn't have
            }
        }
    }
    for (int set : {1000, 1001})
        for (int i = 0; i < 128; ++i)
            p.setSymbolHint(set, i, 7);
    for (int slot = 0; slot < 3; ++slot)
        p.clearSplashSound(slot);
    for (int id = 0; id < 64; ++id) {
        p.setMsuTrack(id, id);
        p.setMsuLoop(id, 1);
    }
    p.setTurboPeriod(60);
    p.setChordHold(255);
}

std::vector<std::pair<int, std::string>> songList(PortImage& p)
{
    std::vector<std::pair<int, std::string>> out;
    for (const MsuSong& s : p.msuSongs())
        out.emplace_back(s.id, s.name);
    return out;
}

} // namespace

TEST(PortTables, FixtureFontsAndNames)
{
    PortImage p = port();
    EXPECT_TRUE(p.hasFonts());
    EXPECT_EQ(p.fontCount(), 2);
    EXPECT_EQ(p.fontName(0), "Plain");
    EXPECT_EQ(p.fontName(1), "Bold");

    PortOptions o;
    o.fontNames = {"Bold", "A B", "TwelveChars!", "x", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
                   "16"};
    PortImage full = port(o);
    EXPECT_EQ(full.fontCount(), 16) << "the run stops at 16 even though the next byte is not $00";
    EXPECT_EQ(full.fontName(0), "Bold");
    EXPECT_EQ(full.fontName(1), "A B");
    EXPECT_EQ(full.fontName(2), "TwelveChars!");
    EXPECT_THROW(full.fontName(-1), std::out_of_range);
}

TEST(PortTables, FontCountIsTheLeadingRunOfUsedEntries)
{
    struct Case {
        std::vector<std::uint8_t> firstBytes;
        int count;
    };
    for (const Case& c : {Case{{0x41, 0x42, 0x00, 0x43}, 2}, Case{{0x41, 0xFF, 0x43}, 1},
                          Case{{0x41, 0x01, 0xFE, 0x00}, 3}, Case{{0x20, 0x00}, 1}}) {
        PortImage p = port();
        for (std::size_t i = 0; i < 16; ++i)
            p.image[kFontTable + 16 * i] = i < c.firstBytes.size() ? c.firstBytes[i] : 0x00;
        EXPECT_EQ(p.fontCount(), c.count);
    }
}

TEST(PortTables, UnprintableFirstNameMakesThePortFontless)
{
    for (std::uint8_t bad : {std::uint8_t(0x1F), std::uint8_t(0x7F), std::uint8_t(0x00), std::uint8_t(0xFF)}) {
        for (std::size_t at : {std::size_t(0), std::size_t(11)}) {
            PortImage p = port();
            p.image[kFontTable + at] = bad;
            EXPECT_FALSE(p.hasFonts());
            EXPECT_EQ(p.fontCount(), 0);
            EXPECT_EQ(thrown([&] { p.glyphOffset(0, 0); }), "out_of_range: font id");
        }
    }
    PortImage ok = port();
    ok.image[kFontTable + 12] = 0x00;  // only the 12 name bytes count
    EXPECT_TRUE(ok.hasFonts());

    PortOptions o;
    o.fonts = false;
    PortImage none = port(o);
    EXPECT_FALSE(none.hasFonts());
    EXPECT_EQ(none.fontName(0), "");
}

TEST(PortTables, GlyphCountDependsOnTheSetOnly)
{
    PortImage p = port();
    for (int set : {1000, 1001})
        EXPECT_EQ(p.glyphCount(set), 128);
    for (int set : {0, 1, 15, 999, 1002, -1})
        EXPECT_EQ(p.glyphCount(set), 96);
}

TEST(PortTables, GlyphAddressing)
{
    struct Case {
        int set, index;
        std::size_t offset;
        const char* error;
    };
    const std::vector<Case> cases = {
        {0, 0, kFonts, ""},
        {1, 5, kFonts + 768 + 40, ""},
        {0, 95, kFonts + 95 * 8, ""},
        {0, 96, 0, "out_of_range: glyph index"},
        {0, -1, 0, "out_of_range: glyph index"},
        {1000, 96, kSymbolsA + 96 * 8, ""},
        {1000, 127, kSymbolsA + 127 * 8, ""},
        {1000, 128, 0, "out_of_range: glyph index"},
        {1001, 0, kSymbolsB, ""},
        {2, 0, 0, "out_of_range: font id"},
        {999, 0, 0, "out_of_range: font id"},
        {-1, 0, 0, "out_of_range: font id"},
        {999, 96, 0, "out_of_range: glyph index"},
    };
    PortImage p = port();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.set) + "/" + std::to_string(c.index));
        std::size_t got = 0;
        EXPECT_EQ(thrown([&] { got = p.glyphOffset(c.set, c.index); }), c.error);
        if (!*c.error) {
            EXPECT_EQ(got, c.offset);
        }
    }

    PortOptions o;
    o.symbolsB = false;
    PortImage noB = port(o);
    EXPECT_EQ(thrown([&] { noB.glyphOffset(1001, 0); }), "runtime_error: this port has no symbol page B");
    EXPECT_EQ(thrown([&] { noB.glyphOffset(1001, 128); }), "out_of_range: glyph index") << "index is tested first";
    EXPECT_EQ(thrown([&] { noB.glyphOffset(1000, 0); }), "");
    o.symbolsA = false;
    PortImage noA = port(o);
    EXPECT_EQ(thrown([&] { noA.glyph(1000, 0); }), "runtime_error: this port has no symbol page A");
}

TEST(PortTables, GlyphsReadAndWriteEightRows)
{
    PortImage p = port();
    EXPECT_EQ(p.glyph(1, 5), mrv::fixture::fixtureFontGlyph(1, 5));
    EXPECT_EQ(p.glyph(0, 95), mrv::fixture::fixtureFontGlyph(0, 95));
    EXPECT_EQ(p.glyph(1000, 3), mrv::fixture::fixtureSymbolGlyph(0, 3));
    EXPECT_EQ(p.glyph(1001, 127), mrv::fixture::fixtureSymbolGlyph(1, 127));

    const Bytes rows = {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00, 0xAA, 0xBB};
    p.setGlyph(1001, 7, rows);
    EXPECT_EQ(p.glyph(1001, 7), Bytes(rows.begin(), rows.begin() + 8));
    EXPECT_EQ(p.image[kSymbolsB + 7 * 8 + 8], mrv::fixture::fixtureSymbolGlyph(1, 8)[0]) << "extra rows ignored";
    EXPECT_EQ(p.glyph(1001, 6), mrv::fixture::fixtureSymbolGlyph(1, 6));

    const Bytes before = p.image;
    EXPECT_THROW(p.setGlyph(0, 0, Bytes(7, 0)), std::out_of_range);
    EXPECT_EQ(thrown([&] { p.setGlyph(5, 0, rows); }), "out_of_range: font id");
    EXPECT_EQ(p.image, before);

    // The layout outlives a shrink of the image; the glyph bytes are then outside it.
    p.image.resize(kFonts + 4);
    EXPECT_THROW(p.glyph(1000, 0), std::out_of_range);
}

TEST(PortTables, SymbolHints)
{
    PortImage p = port();
    for (int i : {0, 1, 2, 77, 127}) {
        EXPECT_EQ(p.symbolHint(1000, i), mrv::fixture::fixtureSymbolHintByte(0, i) & 7);
        EXPECT_EQ(p.symbolHint(1001, i), mrv::fixture::fixtureSymbolHintByte(1, i) & 7);
    }
    EXPECT_EQ(p.symbolHint(0, 3), 0);
    EXPECT_EQ(p.symbolHint(999, 3), 0);

    p.setSymbolHint(1000, 3, 13);
    EXPECT_EQ(p.image[kHintsA + 3], 5) << "upper five bits cleared";
    EXPECT_EQ(p.symbolHint(1000, 3), 5);
    const Bytes before = p.image;
    p.setSymbolHint(0, 3, 4);
    EXPECT_EQ(p.image, before);

    // The index isn't limited to 128, only to the image.
    EXPECT_EQ(p.symbolHint(1000, 128), p.image[kHintsA + 128] & 7);
    EXPECT_THROW(p.symbolHint(1001, 0x200000), std::out_of_range);
    EXPECT_THROW(p.setSymbolHint(1001, 0x200000, 1), std::out_of_range);

    PortOptions o;
    o.symbolsB = false;
    PortImage noB = port(o);
    EXPECT_EQ(noB.symbolHint(1001, 1), 0);
    const Bytes b = noB.image;
    noB.setSymbolHint(1001, 1, 3);
    EXPECT_EQ(noB.image, b);
}

TEST(PortTables, SplashSoundSlots)
{
    PortImage p = port();
    EXPECT_TRUE(p.splashSoundPresent(0));
    EXPECT_TRUE(p.splashSoundPresent(1));
    EXPECT_FALSE(p.splashSoundPresent(2));
    EXPECT_FALSE(p.splashSoundPresent(3));
    EXPECT_FALSE(p.splashSoundPresent(-1));

    struct Case {
        Bytes offset;
        bool present;
    };
    for (const Case& c : {Case{{0xFF, 0xFF, 0xFF}, false}, Case{{0x00, 0x00, 0x00}, false},
                          Case{{0x00, 0x00, 0x01}, true}, Case{{0xFF, 0xFF, 0xFE}, true}, Case{{0xFF, 0x00, 0x00}, true}}) {
        std::copy(c.offset.begin(), c.offset.end(), p.image.begin() + kSplashSound + 16);
        EXPECT_EQ(p.splashSoundPresent(2), c.present);
    }

    for (int slot : {3, -1, 100})
        EXPECT_EQ(thrown([&] { p.clearSplashSound(slot); }), "runtime_error: splash sound slot must be 1-3");
    p.clearSplashSound(1);
    EXPECT_FALSE(p.splashSoundPresent(1));
    EXPECT_EQ(Bytes(p.image.begin() + kSplashSound + 8, p.image.begin() + kSplashSound + 16), Bytes(8, 0));
    EXPECT_TRUE(p.splashSoundPresent(0));

    PortOptions o;
    o.tablesExtra = "\"splash_sound\": 0";
    PortImage none = port(o);
    EXPECT_FALSE(none.splashSoundPresent(0));
    const Bytes before = none.image;
    none.clearSplashSound(0);
    EXPECT_EQ(none.image, before);
    EXPECT_THROW(none.clearSplashSound(3), std::runtime_error);
}

TEST(PortTables, MsuTracksAndLoops)
{
    PortImage p = port();
    ASSERT_TRUE(p.hasMsu());
    EXPECT_EQ(p.msuTrack(1), -1) << "$FE keeps the NES song";
    EXPECT_EQ(p.msuTrack(0x30), -1) << "$FF is a sound effect";

    p.setMsuTrack(1, 1);
    EXPECT_EQ(p.msuTrack(1), 1);
    p.setMsuTrack(2, 0x105);
    EXPECT_EQ(p.image[kMsuTracks + 2], 0x05);
    p.setMsuTrack(1, -1);
    EXPECT_EQ(p.image[kMsuTracks + 1], 0xFE);
    EXPECT_EQ(p.msuTrack(1), -1);
    p.setMsuTrack(0x30, 5);
    EXPECT_EQ(p.image[kMsuTracks + 0x30], 0xFF) << "effects never get a track";
    p.setMsuTrack(0x30, -1);
    EXPECT_EQ(p.image[kMsuTracks + 0x30], 0xFF);

    struct Case {
        std::uint8_t value;
        bool loops;
    };
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, true}, Case{0, false}}) {
        p.setMsuLoop(10, c.value);
        EXPECT_EQ(p.image[kMsuLoops + 10], c.value);
        EXPECT_EQ(p.msuLoop(10), c.loops);
    }

    const Bytes before = p.image;
    for (int id : {-1, 64, 1000}) {
        EXPECT_EQ(p.msuTrack(id), -1);
        EXPECT_FALSE(p.msuLoop(id));
        p.setMsuTrack(id, 3);
        p.setMsuLoop(id, 1);
    }
    EXPECT_EQ(p.image, before);
}

TEST(PortTables, MsuTablesInASmallImage)
{
    PortOptions o;
    o.romSize = 0x20000;
    PortImage p = port(o);
    ASSERT_TRUE(p.hasMsu());
    p.setMsuTrack(3, 3);
    EXPECT_EQ(p.image[mrv::fixture::kPortMsuLowTracks + 3], 3);
    EXPECT_EQ(p.msuTrack(3), 3);
}

TEST(PortTables, SongEntriesNeverBecomeSoundEffects)
{
    // Track numbers whose low byte is $FF would store the sound-effect mark: the entry stays as it was.
    for (int track : {0xFF, 0x1FF, 0x7FFFFFFF}) {
        SCOPED_TRACE(track);
        PortImage p = port();
        p.setMsuTrack(2, 7);
        p.setMsuTrack(2, track);
        EXPECT_EQ(p.image[kMsuTracks + 2], 7);
        EXPECT_EQ(p.msuTrack(2), 7);
        p.setMsuTrack(3, track);
        EXPECT_EQ(p.image[kMsuTracks + 3], 0xFE) << "still the NES song";
    }
}

TEST(PortTables, ShrinkThatCutsTheTrackTableLeavesNoMsu)
{
    // The track table placed past the content, in the $FF fill: "Smallest" cuts it off while the loop table
    // stays. The layout is kept across the shrink, so the port must see the table as gone, not read past the end.
    PortOptions o;
    o.tablesExtra = "\"msu_tracks\": 589824"; // $90000
    PortImage p = port(o);
    ASSERT_EQ(p.layout().msu_tracks, 0x90000u);
    ASSERT_TRUE(p.hasMsu());
    ASSERT_LE(p.contentSize(), 0x80000u);
    p.setRomSize(0x80000);
    EXPECT_FALSE(p.hasMsu());
    EXPECT_EQ(thrown([&] { EXPECT_EQ(p.msuTrack(1), -1); }), "");
    const Bytes before = p.image;
    EXPECT_EQ(thrown([&] { p.setMsuTrack(1, 1); }), "");
    EXPECT_EQ(p.image, before);
    EXPECT_TRUE(p.msuSongs().empty());
}

TEST(PortTables, WithoutTheMsu1KeyThePortHasNoMsu)
{
    PortImage p = port();
    patchText(p.image, "\"msu1\"", "\"msuX\"");
    EXPECT_FALSE(p.hasMsu());
    EXPECT_EQ(p.msuTrack(1), -1);
    EXPECT_FALSE(p.msuLoop(1));
    const Bytes before = p.image;
    p.setMsuTrack(1, 1);
    p.setMsuLoop(1, 1);
    EXPECT_EQ(p.image, before);
    EXPECT_TRUE(p.msuSongs().empty());

    PortOptions o;
    o.msu = false;
    EXPECT_FALSE(port(o).hasMsu());

    // Any "msu1" in the text will do, and a missing loop table is enough to have none.
    o.docExtra = "\"note\": \"msu1\"";
    o.tablesExtra = "\"msu_tracks\": 400000, \"msu_loops\": 400064";
    EXPECT_TRUE(port(o).hasMsu());
    o.tablesExtra = "\"msu_tracks\": 400000";
    EXPECT_FALSE(port(o).hasMsu());
}

TEST(PortTables, SongsComeInKeyOrderWithHexIds)
{
    PortImage p = port();
    EXPECT_EQ(songList(p), (std::vector<std::pair<int, std::string>>{
                               {1, "Title"}, {2, "Overworld"}, {10, "Boss"}, {16, "Ending"}}));

    PortImage q = withSongs({{"0x1F", "A"}, {" 3", "B"}, {"zz", "C"}, {"40", "D"}, {"3F", "E"}});
    EXPECT_EQ(songList(q), (std::vector<std::pair<int, std::string>>{{3, "B"}, {31, "A"}, {63, "E"}}));

    PortImage r = withSongs({{"1", "one"}, {"01", "also one"}, {"-1", "neg"}, {"+A", "plus"},
                             {"FFFFFFFFFFFFFFFFFFFFFFFF", "huge"}, {"2g", "two"}, {"", "empty"}, {"  5", "spaces"}});
    EXPECT_EQ(songList(r), (std::vector<std::pair<int, std::string>>{
                               {5, "spaces"}, {10, "plus"}, {1, "also one"}, {2, "two"}}));
}

TEST(PortTables, EachSoundIdIsListedOnceUnderItsFirstKey)
{
    // In byte order: "01", "02", "0x2", "1", "1g0", "1g1"; all but the first two read as an id already listed.
    PortImage p = withSongs({{"1g0", "a"}, {"1g1", "b"}, {"01", "first"}, {"1", "c"}, {"02", "two"}, {"0x2", "d"}});
    EXPECT_EQ(songList(p), (std::vector<std::pair<int, std::string>>{{1, "first"}, {2, "two"}}));

    // Thousands of keys for one id give one song, and an id after them in key order is still listed. The doc
    // blob is too long for its usual place.
    PortOptions o;
    o.docOffset = 0x80000;
    o.songs.clear();
    for (int i = 0; i < 5000; ++i)
        o.songs.emplace_back("1g" + std::to_string(i), "Song " + std::to_string(i));
    o.songs.emplace_back("3F", "Last");
    PortImage many = port(o);
    EXPECT_EQ(songList(many), (std::vector<std::pair<int, std::string>>{{1, "Song 0"}, {63, "Last"}}));
}

TEST(PortTables, SongNamesThatAreNotStringsAreEmpty)
{
    PortOptions o;
    o.songs = {};
    o.docExtra = "\"msu1\": {\"songs\": {\"04\": 12, \"05\": null, \"06\": \"Six\"}}";
    o.msu = true;
    PortImage p = port(o);  // the later "msu1" member wins over the empty one
    EXPECT_EQ(songList(p), (std::vector<std::pair<int, std::string>>{{4, ""}, {5, ""}, {6, "Six"}}));

    PortImage broken = port();
    ASSERT_TRUE(broken.hasMsu());  // the layout is computed now and stays
    patchText(broken.image, "\"library\":", "\"library\"{");
    EXPECT_TRUE(broken.hasMsu());
    EXPECT_TRUE(broken.msuSongs().empty()) << "a doc that doesn't parse lists no songs";
}

TEST(PortTables, NoTableEditReachesTheManifestTheHeaderOrTheDocBlob)
{
    using Field = std::uint64_t mrv::PortLayout::*;
    const std::size_t doc = mrv::fixture::kPortDocOffset;
    auto withTables = [](const std::string& extra) {
        PortOptions o;
        o.tablesExtra = extra;
        return o;
    };
    // A config block needs its magic where the doc places it; the crafted port has it there.
    auto magicAt = [](std::size_t offset) {
        return [offset](Bytes& image) { std::copy_n("CFG1", 4, image.begin() + static_cast<std::ptrdiff_t>(offset)); };
    };
    // A config block whose magic is text of the doc blob itself: the offset of "CFG1" in it (the placeholder
    // offset has as many digits as the real one, so the text doesn't move).
    PortOptions noted = withTables("\"config\": 77777");
    noted.docExtra = "\"note\": \"CFG1 block\"";
    const auto built = mrv::fixture::buildPort(noted);
    const std::string magic = "CFG1";
    const std::size_t magicInDoc = static_cast<std::size_t>(
        std::search(built.image.begin() + static_cast<std::ptrdiff_t>(doc), built.image.end(), magic.begin(),
                    magic.end()) -
        built.image.begin());
    PortOptions configInDoc = noted;
    configInDoc.tablesExtra = "\"config\": " + std::to_string(magicInDoc);
    // An older build keeps its tables at fixed places; here its doc blob lies over the splash tables, behind the
    // fixture's two fonts ($10000-$105FF).
    auto olderBuildWithDocAt = [](std::size_t docOffset) {
        PortOptions o;
        o.tables = false;
        o.portName = "GX1 Demo";
        o.docOffset = docOffset;
        return o;
    };
    auto withDocAt = [](std::size_t docOffset, std::vector<std::string> fontNames = {"Plain", "Bold"}) {
        PortOptions o;
        o.docOffset = docOffset;
        o.fontNames = std::move(fontNames);
        return o;
    };
    auto withFontsAt = [](std::size_t fontsOffset) {
        PortOptions o;
        o.fontsOffset = fontsOffset;
        return o;
    };

    struct Case {
        const char* name;
        PortOptions options;
        std::function<void(Bytes&)> craft;
        std::vector<Field> dropped;
    };
    const std::vector<Case> cases = {
        {"the fixture's own layout", {}, {}, {}},
        {"fonts over the manifest", withTables("\"fonts\": 31744"), {}, {&mrv::PortLayout::fonts}},
        {"fonts over the header", withTables("\"fonts\": 32000"), {}, {&mrv::PortLayout::fonts}},
        {"fonts over the doc blob", withTables("\"fonts\": 49152"), {}, {&mrv::PortLayout::fonts}},
        {"symbol pages over the manifest and the header", withTables("\"symbols_a\": 31744, \"symbols_b\": 32640"),
         {}, {&mrv::PortLayout::symbols_a, &mrv::PortLayout::symbols_b}},
        {"symbol page over the doc blob", withTables("\"symbols_b\": 49152"), {}, {&mrv::PortLayout::symbols_b}},
        {"hints over the manifest and the header",
         withTables("\"symbols_a_hints\": 31744, \"symbols_b_hints\": 32688"), {},
         {&mrv::PortLayout::symbols_a_hints, &mrv::PortLayout::symbols_b_hints}},
        {"hints over the doc blob", withTables("\"symbols_a_hints\": 49160"), {},
         {&mrv::PortLayout::symbols_a_hints}},
        {"splash sounds over the manifest", withTables("\"splash_sound\": 31760"), {},
         {&mrv::PortLayout::splash_sound}},
        {"splash sounds over the expansion RAM byte", withTables("\"splash_sound\": 32678"), {},
         {&mrv::PortLayout::splash_sound}},
        {"splash sounds over the header", withTables("\"splash_sound\": 32712"), {},
         {&mrv::PortLayout::splash_sound}},
        {"splash sounds over the doc blob", withTables("\"splash_sound\": 49200"), {},
         {&mrv::PortLayout::splash_sound}},
        {"MSU-1 tables over the manifest and the header", withTables("\"msu_tracks\": 31744, \"msu_loops\": 32704"),
         {}, {&mrv::PortLayout::msu_tracks, &mrv::PortLayout::msu_loops}},
        {"MSU-1 tables over the doc blob", withTables("\"msu_tracks\": 49152, \"msu_loops\": 49216"), {},
         {&mrv::PortLayout::msu_tracks, &mrv::PortLayout::msu_loops}},
        {"config block over the manifest", withTables("\"config\": 31740"), magicAt(31740),
         {&mrv::PortLayout::config}},
        {"config block over the expansion RAM byte", withTables("\"config\": 32697"), magicAt(32697),
         {&mrv::PortLayout::config}},
        {"config block in the doc blob", configInDoc, {}, {&mrv::PortLayout::config}},
        {"an older build's doc blob over its tables", olderBuildWithDocAt(0x12E00), {},
         {&mrv::PortLayout::splash_table, &mrv::PortLayout::splash_sound}},
        // Fonts are measured by the fonts the port has, 768 bytes each, not by the room of sixteen.
        {"two fonts, the doc blob right after them", withDocAt(0x10600), {}, {}},
        {"three fonts, the doc blob after the second", withDocAt(0x10600, {"Plain", "Bold", "Wide"}), {},
         {&mrv::PortLayout::fonts}},
        {"two fonts, the doc blob on the second's last byte", withDocAt(0x105FF), {}, {&mrv::PortLayout::fonts}},
        {"two fonts at $5000", withFontsAt(0x5000), {}, {}},
        {"two fonts ending on the byte before the manifest", withFontsAt(0x7600), {}, {}},
        {"two fonts ending on the manifest's first byte", withFontsAt(0x7601), {}, {&mrv::PortLayout::fonts}},
        {"an older build's doc blob after its two fonts", olderBuildWithDocAt(0x12F00), {}, {}},
        {"an older build's doc blob on its second font", olderBuildWithDocAt(0x105FF), {}, {&mrv::PortLayout::fonts}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = mrv::fixture::buildPort(c.options);
        if (c.craft)
            c.craft(made.image);
        PortImage p(Bytes(made.image));
        const std::string docText = p.docText();
        ASSERT_FALSE(docText.empty());
        const Bytes kept = untouchable(p, made.docOffset, docText.size());

        // The table counts as one the doc doesn't give; the others stay where the doc puts them.
        mrv::PortLayout expected = made.tables;
        for (Field f : c.dropped)
            expected.*f = 0;
        EXPECT_EQ(mrv::fixture::tableOffsets(p.layout()), mrv::fixture::tableOffsets(expected));
        // Kept fonts are the port's own, and take their edits.
        const int fonts = expected.fonts != 0 ? static_cast<int>(c.options.fontNames.size()) : 0;
        EXPECT_EQ(p.fontCount(), fonts);
        for (int f = 0; f < p.fontCount(); ++f)
            EXPECT_EQ(p.glyph(f, 95), mrv::fixture::fixtureFontGlyph(f, 95)) << "font " << f;

        editEveryTable(p);
        EXPECT_TRUE(p.image != made.image) << "the other tables took the edits";
        for (int f = 0; f < p.fontCount(); ++f)
            EXPECT_EQ(p.glyph(f, 95), Bytes(8, 0xD1)) << "font " << f;
        EXPECT_EQ(untouchable(p, made.docOffset, docText.size()), kept);
        EXPECT_EQ(p.docText(), docText);
        // Saved and opened again, it is the same port.
        PortImage reopened(Bytes(p.image));
        EXPECT_TRUE(reopened.isPort());
        EXPECT_EQ(mrv::fixture::tableOffsets(reopened.layout()), mrv::fixture::tableOffsets(expected));
    }
}

// Symbol glyphs written over the font table's unused entries make them look like fonts, and those fonts would lie
// over the manifest and the header. The port keeps the fonts it had when its layout was read.
TEST(PortTables, FontsAnEditAddsToTheFontTableAreNoFonts)
{
    PortOptions o;
    o.fontsOffset = 0x7600;  // the two fonts end on the byte before the manifest
    o.tablesExtra = "\"symbols_a\": " + std::to_string(kFontTable + 32);
    const auto made = mrv::fixture::buildPort(o);
    PortImage p(Bytes(made.image));
    ASSERT_EQ(p.layout().fonts, 0x7600u);
    ASSERT_EQ(p.layout().symbols_a, kFontTable + 32);
    ASSERT_EQ(p.fontCount(), 2);
    const std::string docText = p.docText();
    const Bytes kept = untouchable(p, made.docOffset, docText.size());

    // The first round writes the symbols, and with them the first byte of font-table entries 2-15; the second
    // edits every font the port then gives.
    editEveryTable(p);
    for (std::size_t entry = 2; entry < 16; ++entry)
        ASSERT_EQ(p.image[kFontTable + 16 * entry], 0xD1);
    editEveryTable(p);
    EXPECT_EQ(p.fontCount(), 2);
    EXPECT_EQ(thrown([&] { p.setGlyph(2, 0, Bytes(8, 0xD1)); }), "out_of_range: font id");
    EXPECT_EQ(untouchable(p, made.docOffset, docText.size()), kept);
    EXPECT_EQ(p.docText(), docText);
    // Opened again, it lists sixteen fonts, which would cover the manifest: it has none.
    PortImage reopened(Bytes(p.image));
    EXPECT_TRUE(reopened.isPort());
    EXPECT_EQ(reopened.layout().fonts, 0u);
    EXPECT_EQ(reopened.fontCount(), 0);
}
