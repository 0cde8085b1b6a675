#include "core/rom_identify.h"

#include "core/checksums.h"
#include "tests/fixtures/games_fixture.h"
#include "tests/fixtures/nes_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

using namespace mrv;
using namespace mrv::fixture;

namespace {

Bytes withoutHeader(const Bytes& rom) { return Bytes(rom.begin() + 16, rom.end()); }

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// ---- header facts ------------------------------------------------------------------------------

TEST(InesInfo, ReadsFixtureHeaders)
{
    struct Case {
        const char* name;
        NesRomOptions o;
        bool nes2;
        int mapper;
    };
    NesRomOptions ines;
    ines.prgBanks = 8;
    ines.chrBanks = 16;
    ines.mapper = 0x47;
    ines.verticalMirroring = true;
    ines.battery = true;
    ines.trainer = true;
    NesRomOptions nes2 = ines;
    nes2.header = NesHeader::Nes2;
    nes2.mapper = 0x3A5;
    nes2.trainer = false;
    nes2.fourScreen = true;
    NesRomOptions chrRam;
    chrRam.prgBanks = 1;
    chrRam.chrBanks = 0;
    const Case cases[] = {{"ines", ines, false, 0x47}, {"nes2", nes2, true, 0x3A5}, {"chr-ram", chrRam, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rom = makeNesRom(c.o);
        InesInfo i = inesInfo(rom);
        EXPECT_TRUE(i.present);
        EXPECT_EQ(i.nes2, c.nes2);
        EXPECT_FALSE(i.dirty);
        EXPECT_EQ(i.mapper, c.mapper);
        EXPECT_EQ(i.prgKb, c.o.prgBanks * 16);
        EXPECT_EQ(i.chrKb, c.o.chrBanks * 8);
        EXPECT_EQ(i.verticalMirroring, c.o.verticalMirroring);
        EXPECT_EQ(i.battery, c.o.battery);
        EXPECT_EQ(i.trainer, c.o.trainer);
        EXPECT_EQ(i.fourScreen, c.o.fourScreen);
        EXPECT_EQ(i.expectedSize, rom.size());
    }
}

TEST(InesInfo, RipperTagMakesOldHeaderDirtyButNotNes2)
{
    NesRomOptions o;
    o.mapper = 0x42;
    o.rippedTag = true; // "DiskDude!" over bytes 7-15
    Bytes rom = makeNesRom(o);
    InesInfo i = inesInfo(rom);
    EXPECT_TRUE(i.dirty);
    EXPECT_FALSE(i.nes2);
    EXPECT_EQ(i.mapper, 0x2); // byte 7 ('D') ignored

    // Without a tag in 12-15 the same byte 7 counts: mapper takes its high nibble.
    Bytes clean = rom;
    std::memset(&clean[12], 0, 4);
    EXPECT_FALSE(inesInfo(clean).dirty);
    EXPECT_EQ(inesInfo(clean).mapper, 0x42 | ('D' & 0xF0));

    // NES 2.0 byte 7 with the same text in 12-15: not dirty, full mapper.
    Bytes n2 = rom;
    n2[7] = 0x08 | 0x40;
    n2[8] = 0x01;
    InesInfo j = inesInfo(n2);
    EXPECT_TRUE(j.nes2);
    EXPECT_FALSE(j.dirty);
    EXPECT_EQ(j.mapper, 0x142);
}

TEST(InesInfo, NoHeaderGivesZeroes)
{
    Bytes shortOne = {'N', 'E', 'S', 0x1A, 2, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}; // 15 bytes
    NesRomOptions o;
    o.header = NesHeader::None;
    Bytes cases[] = {{}, shortOne, makeNesRom(o), Bytes(16, 0)};
    for (const Bytes& b : cases) {
        InesInfo i = inesInfo(b);
        EXPECT_FALSE(i.present);
        EXPECT_EQ(i.mapper, 0);
        EXPECT_EQ(i.prgKb, 0);
        EXPECT_EQ(i.expectedSize, 0u);
    }
}

TEST(InesInfo, ProgramStartsAfterHeaderAndTrainer)
{
    NesRomOptions plain;
    NesRomOptions trained;
    trained.trainer = true;
    NesRomOptions bare;
    bare.header = NesHeader::None;
    const std::pair<Bytes, std::size_t> cases[] = {
        {makeNesRom(plain), 16}, {makeNesRom(trained), 16 + 512}, {makeNesRom(bare), 0}};
    for (const auto& [rom, start] : cases)
        EXPECT_EQ(prgStart(inesInfo(rom)), start);
}

TEST(InesInfo, HeaderNeedsSixteenBytesAndTheMagic)
{
    Bytes sixteen = {'N', 'E', 'S', 0x1A, 2, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(hasInesHeader(sixteen));
    EXPECT_FALSE(hasInesHeader(Bytes(sixteen.begin(), sixteen.end() - 1)));
    sixteen[3] = 0x1B;
    EXPECT_FALSE(hasInesHeader(sixteen));
}

// ---- exact identification and header repair -------------------------------------------------------

TEST(Identify, ExactFileWhateverItsName)
{
    GameDb db = makeDb(sampleGames());
    for (std::size_t k = 0; k < db.games.size(); ++k) {
        Bytes rom = sampleGames()[k].makeRom();
        EXPECT_EQ(db.identify(rom), &db.games[k]);
        RomMatch m = db.match(rom);
        EXPECT_EQ(m.game, &db.games[k]);
        EXPECT_EQ(m.rom, rom);
        EXPECT_EQ(m.note, "");
    }
}

TEST(Identify, EmptySha256MatchesOnSizeAndCrc)
{
    auto specs = sampleGames();
    specs[1].withSha256 = false;
    GameDb db = makeDb(specs);
    EXPECT_EQ(db.identify(specs[1].makeRom()), &db.games[1]);
}

TEST(Identify, ShaDecidesBetweenEntriesWithSameSizeAndCrc)
{
    auto specs = sampleGames();
    GameDb db = makeDb({specs[0], specs[0], specs[0]});
    Bytes rom = specs[0].makeRom();
    db.games[0].sha256 = std::string(64, '0');
    db.games[1].sha256 = sha256Hex(rom);
    db.games[2].sha256 = "";
    EXPECT_EQ(db.identify(rom), &db.games[1]);

    // Upper-case digest text never matches; the entry without one then wins.
    std::string upper = sha256Hex(rom);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    db.games[1].sha256 = upper;
    EXPECT_EQ(db.identify(rom), &db.games[2]);
}

TEST(Match, RepairsDifferentOrMissingHeader)
{
    auto specs = sampleGames();
    GameDb db = makeDb(specs);
    const Bytes rom = specs[2].makeRom();

    Bytes otherHeader = rom;
    otherHeader[7] = 0; // NES 2.0 marker lost, as an old tool would write it
    std::memcpy(&otherHeader[8], "RIPPED!!", 8);
    RomMatch a = db.match(otherHeader);
    EXPECT_EQ(a.game, &db.games[2]);
    EXPECT_EQ(a.rom, rom);
    EXPECT_EQ(a.note, "same game data with a different iNES header: the expected header was used");

    RomMatch b = db.match(withoutHeader(rom));
    EXPECT_EQ(b.game, &db.games[2]);
    EXPECT_EQ(b.rom, rom);
    EXPECT_EQ(b.note, "no iNES header: the expected header was added");

    // A header that is not 16 bytes in games.json is never used for a repair.
    db.games[2].header.pop_back();
    RomMatch c = db.match(withoutHeader(rom));
    EXPECT_EQ(c.game, nullptr);
    EXPECT_TRUE(c.rom.empty());
    EXPECT_EQ(c.note, "");
}

TEST(Match, PayloadShaMustAgreeWhenGiven)
{
    auto specs = sampleGames();
    GameDb db = makeDb(specs);
    Bytes headerless = withoutHeader(specs[0].makeRom());
    db.games[0].payloadSha256 = std::string(64, 'a');
    EXPECT_EQ(db.match(headerless).game, nullptr);
    db.games[0].payloadSha256.clear();
    EXPECT_EQ(db.match(headerless).game, &db.games[0]);
}

TEST(Match, AddedBytesMatchNeitherWay)
{
    auto specs = sampleGames();
    GameDb db = makeDb(specs);
    NesRomOptions withTrainer = specs[0].rom;
    withTrainer.trainer = true;
    Bytes trailing = concat(specs[0].makeRom(), Bytes(16, 0));
    for (const Bytes& f : {makeNesRom(withTrainer), trailing, withoutHeader(trailing)}) {
        RomMatch m = db.match(f);
        EXPECT_EQ(m.game, nullptr);
        EXPECT_TRUE(m.rom.empty());
        EXPECT_EQ(m.note, "");
    }
}

TEST(Match, EmptyFileAndEmptyDatabaseDoNotThrow)
{
    GameDb empty;
    Bytes rom = sampleGames()[0].makeRom();
    EXPECT_EQ(empty.identify(rom), nullptr);
    EXPECT_EQ(empty.match(rom).game, nullptr);
    EXPECT_EQ(empty.match({}).game, nullptr);
    GameDb db = makeDb(sampleGames());
    EXPECT_EQ(db.match({}).game, nullptr);
    EXPECT_NO_THROW(db.mismatchReport({}, ""));
    std::string r = empty.mismatchReport(rom, "x.nes");
    EXPECT_TRUE(endsWith(r, "\n\nIt doesn't look like any supported game. Supported:\n")) << r;
}

TEST(Match, EntriesWithoutSizeOrChecksumMatchNoFile)
{
    // Entries listed for their title only, or with a header but no payload: size and checksums 0 mean "not
    // given", so they must neither identify nor "repair" the empty file or a bare 16-byte header.
    const Bytes rom = sampleGames()[0].makeRom();
    const Bytes bareHeader(rom.begin(), rom.begin() + 16);
    Game titleOnly;
    titleOnly.title = "Title Only";
    Game headerOnly;
    headerOnly.title = "Header Only";
    headerOnly.header = bareHeader;
    Game headerNoPayload = headerOnly;
    headerNoPayload.title = "Header Without Payload";
    headerNoPayload.nesSize = 16;

    struct Case {
        const char* name;
        Game entry;
    } cases[] = {{"title only", titleOnly}, {"header, size 0", headerOnly}, {"header, size 16", headerNoPayload}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDb db;
        db.games.push_back(c.entry);
        for (const Bytes& file : {Bytes{}, bareHeader}) {
            SCOPED_TRACE(file.size());
            EXPECT_EQ(db.identify(file), nullptr);
            const RomMatch m = db.match(file);
            EXPECT_EQ(m.game, nullptr);
            EXPECT_TRUE(m.rom.empty());
            EXPECT_EQ(m.note, "");
            // Still known by its title: the empty file has no guess, so the report lists the supported games.
            const std::string report = db.mismatchReport(file, "unrelated.nes");
            const std::string shown = file.empty() ? "Supported:\n  " + c.entry.title + "\n" : c.entry.title;
            EXPECT_NE(report.find(shown), std::string::npos) << report;
        }
    }
}

// ---- names -------------------------------------------------------------------------------------

TEST(NormalizeName, Keys)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\roms\\NES/Alpha Quest (USA) [!].nes", "alphaquest"},
        {"dir\\Bravo Knights (USA) (Rev 1).NES", "bravoknights"},
        {"Charlie's Cavern", "charliescavern"},
        {"Mr. Game.v2.nes", "mrgamev2"},       // only the last dot cuts
        {"Mr. Game", "mr"},                    // a title with a dot loses the rest
        {".hidden", "hidden"},                 // leading dot is not an extension
        {"(USA) [b1].nes", ""},
        {"A(b[c)d]e", "ae"},                   // bracket kinds are not told apart
        {"x)y]z(", "xyz"},                     // unmatched closers are ignored
        {"Caf\xC3\xA9 2000", "caf2000"},       // non-ASCII dropped
        {"", ""},
        {"noext", "noext"},
        {"a/b.c/d", "d"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(normalizeName(in), out) << in;
}

TEST(NameMatches, CandidatesAndSubstrings)
{
    Game g;
    g.title = "Alpha Quest";
    g.aliases = {"(Beta)", "Alpha no Bouken"};
    g.file = "ZX (USA).nes";
    EXPECT_TRUE(g.nameMatches("/roms/Alpha Quest (Europe).nes"));      // title
    EXPECT_TRUE(g.nameMatches("alpha_no_bouken (J) [h].nes"));         // alias
    EXPECT_TRUE(g.nameMatches("zx.nes"));                              // file name
    EXPECT_TRUE(g.nameMatches("Alpha Quest II Deluxe.nes"));           // title inside the name
    EXPECT_TRUE(g.nameMatches("Alpha.nes"));                           // name inside the title
    EXPECT_FALSE(g.nameMatches("beta.nes"));                           // "(Beta)" normalises to nothing
    EXPECT_FALSE(g.nameMatches("(Alpha Quest).nes"));                  // empty key never matches
    EXPECT_FALSE(g.nameMatches("Omega.nes"));
    g.file.clear();
    EXPECT_FALSE(g.nameMatches("zx.nes"));
}

// ---- guesses and the report ----------------------------------------------------------------------

TEST(Guess, ScoresAndStableOrder)
{
    auto specs = sampleGames();
    // d: same shape as alpha (mapper 0, 2/1 banks), different data.
    GameSpec d = specs[0];
    d.id = "delta";
    d.title = "Delta Force";
    d.file = "";
    d.aliases.clear();
    d.rom.seed = 0xD4;
    GameDb db = makeDb({specs[0], specs[1], specs[2], d});

    NesRomOptions alien = specs[0].rom;
    alien.seed = 0x99;
    Bytes f = makeNesRom(alien);
    // Shape and size only: alpha and delta (3 + 1 each), in database order.
    auto g1 = db.guess(f, "unknown.nes");
    ASSERT_EQ(g1.size(), 2u);
    EXPECT_EQ(g1[0], &db.games[0]);
    EXPECT_EQ(g1[1], &db.games[3]);

    // Named after delta: delta first (10 + 3 + 1), alpha after.
    auto g2 = db.guess(f, "Delta Force (USA).nes");
    ASSERT_EQ(g2.size(), 2u);
    EXPECT_EQ(g2[0], &db.games[3]);
    EXPECT_EQ(g2[1], &db.games[0]);

    // Size alone is not enough; a headerless file gets no shape points.
    EXPECT_TRUE(db.guess(withoutHeader(f), "unknown.nes").empty());
    // A mapper mismatch loses the shape points.
    alien.mapper = 2;
    EXPECT_TRUE(db.guess(makeNesRom(alien), "unknown.nes").empty());
    // A header of the wrong length never scores the shape.
    alien.mapper = 0;
    db.games[0].header.resize(17);
    auto g3 = db.guess(makeNesRom(alien), "unknown.nes");
    ASSERT_EQ(g3.size(), 1u);
    EXPECT_EQ(g3[0], &db.games[3]);
}

// The shape points compare the size bytes of the entry's header as they stand, magic or not: an entry may list a
// header that only carries the sizes, and its mapper then reads as 0.
TEST(Guess, ShapeOfAnEntryHeaderWithoutMagic)
{
    auto specs = sampleGames();
    GameDb db = makeDb({specs[0]});
    db.games[0].nesSize = 1; // no size point, so only the shape can make a guess
    NesRomOptions alien = specs[0].rom;
    alien.seed = 0x99;
    alien.mapper = 0;
    const Bytes f = makeNesRom(alien);
    ASSERT_EQ(db.guess(f, "unknown.nes").size(), 1u);

    db.games[0].header[0] = 'X';
    EXPECT_EQ(db.guess(f, "unknown.nes").size(), 1u) << "the sizes still agree";
    db.games[0].header[ines::kChrBanks] ^= 1;
    EXPECT_TRUE(db.guess(f, "unknown.nes").empty());
}

TEST(MismatchReport, NamedGuessFullText)
{
    auto specs = sampleGames();
    GameDb db = makeDb({specs[1]});
    const Game& g = db.games[0];
    NesRomOptions bad = specs[1].rom;
    bad.seed = 7;
    bad.mapper = 3;
    Bytes f = makeNesRom(bad);
    f.push_back(0); // 1 byte more: no size point either
    std::string expected =
        "This file doesn't match any ROM the patcher knows.\n"
        "\n"
        "Your file:\n"
        "  " + withCommas(f.size()) + " bytes\n"
        "  CRC16  " + hex(crc16(f), 4) + "\n"
        "  CRC32  " + hex(crc32(f), 8) + "\n"
        "  SHA-256  " + sha256Hex(f) + "\n"
        "  iNES header: mapper 3, PRG 64 KB, CHR 16 KB\n"
        "\n"
        "It looks like Bravo Knights, but not the dump the patch was made from (a different revision, a hack, or a bad dump).\n"
        "Look for this file:\n"
        "  name   Bravo Knights (USA) (Rev 1).nes\n"
        "  size   81,936 bytes\n"
        "  CRC16  " + hex(g.crc16, 4) + "\n"
        "  CRC32  " + hex(g.crc32, 8) + "\n"
        "  SHA-256  " + g.sha256 + "\n"
        "Without its 16-byte header (how No-Intro lists it; any header is accepted):\n"
        "  CRC32  " + hex(g.payloadCrc32, 8) + "\n"
        "  SHA-256  " + g.payloadSha256 + "\n";
    EXPECT_EQ(db.mismatchReport(f, "C:/roms/Bravo Knights (USA) (Rev 0).nes"), expected);
    EXPECT_EQ(withCommas(g.nesSize), "81,936");
}

TEST(MismatchReport, ShapeGuessesAtMostThree)
{
    auto specs = sampleGames();
    std::vector<GameSpec> same;
    for (int k = 0; k < 4; ++k) {
        GameSpec s = specs[0];
        s.title = "Game " + std::to_string(k);
        s.file = k == 1 ? "" : "g" + std::to_string(k) + ".nes";
        s.aliases.clear();
        s.withPayload = k != 2;
        s.rom.seed = 100 + k;
        same.push_back(s);
    }
    GameDb db = makeDb(same);
    db.games[0].crc16 = 0xABCD1234; // only the low 16 bits are shown
    NesRomOptions alien = specs[0].rom;
    alien.seed = 5;
    Bytes f = makeNesRom(alien);
    std::string r = db.mismatchReport(f, "zzz.nes");
    EXPECT_NE(r.find("\nIt might be Game 0 (same cartridge type and size), but not the dump"), std::string::npos);
    EXPECT_NE(r.find("\nOr maybe Game 1 (same cartridge type and size), but"), std::string::npos);
    EXPECT_NE(r.find("\nOr maybe Game 2 (same cartridge type and size), but"), std::string::npos);
    EXPECT_EQ(r.find("Game 3"), std::string::npos);
    EXPECT_NE(r.find("  CRC16  1234\n"), std::string::npos);
    EXPECT_EQ(r.find("ABCD1234"), std::string::npos);
    // Game 1 has no file name line, Game 2 no payload block.
    std::size_t g1 = r.find("Or maybe Game 1"), g2 = r.find("Or maybe Game 2");
    EXPECT_EQ(r.substr(g1, g2 - g1).find("  name   "), std::string::npos);
    EXPECT_EQ(r.substr(g2).find("Without its 16-byte header"), std::string::npos);
    EXPECT_EQ(r.back(), '\n');
}

TEST(MismatchReport, NoGuessListsSupportedGames)
{
    GameDb db = makeDb(sampleGames());
    Bytes f(100, 0x5A);
    std::string r = db.mismatchReport(f, "random.bin");
    std::string tail = "  no iNES header\n"
                       "\n"
                       "It doesn't look like any supported game. Supported:\n"
                       "  Alpha Quest  (Alpha Quest (USA).nes)\n"
                       "  Bravo Knights  (Bravo Knights (USA) (Rev 1).nes)\n"
                       "  Charlie's Cavern  (Charlie's Cavern (USA).nes)\n";
    EXPECT_TRUE(endsWith(r, tail)) << r;
    EXPECT_EQ(r.rfind("  100 bytes\n", 200), r.find("Your file:\n") + 11);

    db.games[1].file.clear();
    EXPECT_NE(db.mismatchReport(f, "random.bin").find("\n  Bravo Knights\n"), std::string::npos);
}
