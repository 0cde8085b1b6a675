// The port object itself: manifest, doc blob, table layout, embedded NES ROM.

#include "core/port_image.h"

#include "core/byte_io.h"
#include "core/checksums.h"
#include "tests/fixtures/nes_fixture.h"
#include "tests/fixtures/port_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using mrv::Bytes;
using mrv::PortImage;
using mrv::PortLayout;
using mrv::fixture::PortOptions;
using mrv::fixture::tableOffsets;

namespace {

// Wraps a fresh fixture image built by makePort from the given options; with default options this
// is the standard fixture port, whose layout later tests read as version 1.
PortImage port(const PortOptions& o = {})
{
    return PortImage(mrv::fixture::makePort(o));
}

// Replaces the whole doc blob with the given text, so that arbitrary JSON, or text that isn't
// JSON, can be tried. The image is romSize bytes long, 1 MB by default.
PortImage withDoc(const std::string& doc, std::size_t romSize = 0x100000)
{
    PortOptions o;
    o.romSize = romSize;
    o.docOverride = doc;
    return port(o);
}

// A bare image with the manifest magic and nothing else.
Bytes bareManifest(std::size_t size)
{
    // The image is zero-filled, so the doc offset, the switch flags and the digest all read as
    // zero.
    Bytes b(size, 0x00);
    // The magic is written only when all four of its bytes fit. A smaller image stays all zero.
    if (size >= 0x7C04)
        std::memcpy(b.data() + 0x7C00, "QKMF", 4);
    return b;
}

// The state a layout takes when its doc isn't understood: version 0, the text "unknown", and all
// twelve table offsets zero. Switches are not checked here, because some callers expect them to be
// read anyway.
void expectUnknown(const PortLayout& l)
{
    EXPECT_EQ(l.version, 0);
    EXPECT_EQ(l.description, "unknown");
    EXPECT_EQ(tableOffsets(l), std::vector<std::uint64_t>(12, 0));
}

} // namespace

TEST(PortImage, IsPortNeedsTheWholeFirstBankAndTheMagic)
{
    // Exactly 0x8000 bytes holding "QKMF" at 0x7C00 is enough for isPort.
    EXPECT_TRUE(PortImage(bareManifest(0x8000)).isPort());
    // At 0x7FFF bytes the magic still fits, but the first bank is one byte short, so the image is
    // not a port.
    EXPECT_FALSE(PortImage(bareManifest(0x7FFF)).isPort());
    Bytes wrong = bareManifest(0x8000);
    // Changing only the magic's last byte is enough to reject the image.
    wrong[0x7C03] = 'G';
    EXPECT_FALSE(PortImage(std::move(wrong)).isPort());
    EXPECT_FALSE(PortImage(Bytes{}).isPort());
}

TEST(PortImage, DocOffsetOfZeroOrAtTheEndGivesNoDocAndUnknownLayout)
{
    // The doc offset is the u32 at 0x7C26. Zero gives no doc, and so does any offset at or past
    // the end of the 1 MB image. 0xFFFFFFFF checks the top of the u32 range.
    for (std::uint32_t offset : {0u, 0x100000u, 0x100001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(offset);
        PortImage p = port();
        p.putU32(0x7C26, offset);
        EXPECT_EQ(p.docText(), "");
        EXPECT_EQ(p.portName(), "");
        expectUnknown(p.layout());
        EXPECT_TRUE(p.layout().switches.empty());
    }
    // An image too short for the manifest also gives empty doc text rather than a failure.
    EXPECT_EQ(PortImage(bareManifest(0x7FFF)).docText(), "");
}

TEST(PortImage, DocBlobEndsAtNulOrAtTheImageEnd)
{
    PortImage p = withDoc(R"({"port": "ABC"})");
    EXPECT_EQ(p.docText(), R"({"port": "ABC"})");

    // The doc is placed in the last 14 bytes of a 0x8000-byte image, with no NUL after it. Its
    // offset is 0x8000 - 14 = 0x7FF2, and reading stops at the image end.
    Bytes b = bareManifest(0x8000);
    const std::string tail = R"({"port":"END"})";
    std::memcpy(b.data() + 0x8000 - tail.size(), tail.data(), tail.size());
    mrv::writeU32(b, 0x7C26, static_cast<std::uint32_t>(0x8000 - tail.size()));
    PortImage q(std::move(b));
    EXPECT_EQ(q.docText(), tail);
    // portName is scanned from that unterminated text as well.
    EXPECT_EQ(q.portName(), "END");
}

TEST(PortImage, FixtureLayoutV1ReadsEveryTableAndTheSwitchList)
{
    // buildPort returns both the image and the table offsets it placed, so the parsed layout can
    // be compared with what was written.
    const auto built = mrv::fixture::buildPort();
    PortImage p(Bytes(built.image));
    const PortLayout& l = p.layout();
    EXPECT_EQ(l.version, 1);
    EXPECT_EQ(l.description, "this ROM (layout v1)");
    EXPECT_EQ(tableOffsets(l), tableOffsets(built.tables));
    EXPECT_EQ(l.fonts, 0x10000u);
    EXPECT_EQ(l.config, 0x13B00u);
    EXPECT_EQ(l.msu_tracks, 0x57E00u);
    // The fixture's switch list has the same eighteen bits, in the same order, as switchTable.
    EXPECT_EQ(l.switches, (std::vector<std::int32_t>{9, 20, 29, 21, 24, 25, 26, 30, 31, 27, 19, 11, 1, 8, 10, 14, 12, 0}));
    EXPECT_EQ(p.portName(), "MRVTEST");
}

TEST(PortImage, LayoutVersionComesFromTheTablesMember)
{
    struct Case {
        const char* value;
        int version;
    };
    // Numbers from 1 to 255 are truncated ("1.9" gives 1). Anything above 255, even "255.5", or
    // below 1 gives version 0, and so do strings and null.
    for (const Case c : {Case{"1", 1}, Case{"1.9", 1}, Case{"2", 2}, Case{"255", 255}, Case{"255.5", 0},
                         Case{"0.5", 0}, Case{"256", 0}, Case{"-1", 0}, Case{"\"1\"", 0}, Case{"null", 0}}) {
        SCOPED_TRACE(c.value);
        PortOptions o;
        o.layoutValue = c.value;
        PortImage p = port(o);
        const PortLayout& l = p.layout();
        EXPECT_EQ(l.version, c.version);
        // Only version 1 yields table offsets and a switch list.
        if (c.version == 1) {
            EXPECT_EQ(l.description, "this ROM (layout v1)");
            EXPECT_NE(l.config, 0u);
            EXPECT_FALSE(l.switches.empty());
        } else {
            // Not understood: no offsets, and the switch list of the same blob is not read.
            EXPECT_EQ(l.description, "unknown");
            EXPECT_EQ(tableOffsets(l), std::vector<std::uint64_t>(12, 0));
            EXPECT_TRUE(l.switches.empty());
        }
    }
}

TEST(PortImage, TableThatRunsPastTheImageEndIsDroppedAlone)
{
    const std::size_t size = 0x100000;
    struct Case {
        std::string extra;
        std::uint64_t PortLayout::*field;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"\"config\": " + std::to_string(size), &PortLayout::config, 0},
        {"\"config\": " + std::to_string(size + 100), &PortLayout::config, 0},
        {"\"config\": " + std::to_string(size - 31), &PortLayout::config, 0},
        {"\"config\": " + std::to_string(size - 32), &PortLayout::config, size - 32},
        {"\"config\": 0", &PortLayout::config, 0},
        {"\"config\": -5", &PortLayout::config, 0},
        {"\"config\": \"5000\"", &PortLayout::config, 0},
        {"\"config\": 80000.75", &PortLayout::config, 80000},
        {"\"fonts\": " + std::to_string(size - 0x2FFF), &PortLayout::fonts, 0},
        {"\"fonts\": " + std::to_string(size - 0x3000), &PortLayout::fonts, size - 0x3000},
        {"\"msu_loops\": " + std::to_string(size - 63), &PortLayout::msu_loops, 0},
        {"\"msu_loops\": " + std::to_string(size - 64), &PortLayout::msu_loops, size - 64},
        {"\"palette_luts\": " + std::to_string(size - 1023), &PortLayout::palette_luts, 0},
    };
    // The reference layout of the unmodified fixture.
    const PortLayout normal = port().layout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        PortOptions o;
        o.tablesExtra = c.extra;  // a repeated key overrides the placed one
        PortImage p = port(o);
        PortLayout l = p.layout();
        // A member pointer selects the one table under test.
        EXPECT_EQ(l.*c.field, c.expected);
        // The tested field is copied from the reference, so that the whole-vector comparison
        // checks only the other eleven tables.
        l.*c.field = normal.*c.field;
        EXPECT_EQ(tableOffsets(l), tableOffsets(normal)) << "the other tables are unaffected";
    }
}

TEST(PortImage, TableOverTheManifestTheHeaderOrTheDocBlobIsDroppedAlone)
{
    // Where the doc blob's NUL is when the doc places "palette_luts" at an offset of five digits.
    const std::size_t doc = mrv::fixture::kPortDocOffset;
    // Computes the offset of the blob's NUL with a five-digit palette_luts value in place. For the
    // palette cases, the ASSERT below checks that the blob keeps this length.
    const std::size_t nul = doc + [] {
        PortOptions o;
        o.tablesExtra = "\"palette_luts\": 99999";
        return port(o).docText().size();
    }();
    struct Case {
        const char* key;
        std::size_t offset;
        std::uint64_t PortLayout::*field;
        bool kept;
    };
    const std::vector<Case> cases = {
        // The fixture's two fonts take 0x600 bytes; that, not the room of sixteen, is what must stay clear.
        {"fonts", 0x7C00 - 0x3000, &PortLayout::fonts, true},        // sixteen fonts would end at the manifest
        {"fonts", 0x7C00 - 0x2FFF, &PortLayout::fonts, true},        // sixteen would reach it; two end at $5201
        {"fonts", 0x7C00 - 0x600, &PortLayout::fonts, true},         // the two end on the byte before the manifest
        {"fonts", 0x7C00 - 0x5FF, &PortLayout::fonts, false},        // the second font's last row on "QKMF"
        {"fonts", 0x7C00, &PortLayout::fonts, false},
        {"fonts", 0x7FE0, &PortLayout::fonts, true},                 // from the end of the header to before the doc
        {"fonts", doc - 0x600, &PortLayout::fonts, true},            // ends where the doc blob begins
        {"fonts", doc - 0x5FF, &PortLayout::fonts, false},
        {"font_table", 0x7C6F, &PortLayout::font_table, false},      // the digest's last byte
        {"font_table", 0x7C70, &PortLayout::font_table, true},       // between the manifest and the header
        {"symbols_a_hints", 0x7FBD - 128, &PortLayout::symbols_a_hints, true},
        {"symbols_a_hints", 0x7FBD - 127, &PortLayout::symbols_a_hints, false},  // the expansion RAM byte
        {"splash_sound", 0x7FBE, &PortLayout::splash_sound, false},  // the header's first bytes
        {"config", 0x7FBD - 32, &PortLayout::config, true},          // ends where the expansion RAM byte is
        {"msu_tracks", 0x7FDF, &PortLayout::msu_tracks, false},      // the checksum's last byte
        {"msu_tracks", 0x7FE0, &PortLayout::msu_tracks, true},
        {"symbols_b", doc - 1024, &PortLayout::symbols_b, true},     // ends where the doc blob begins
        {"symbols_b", doc - 1023, &PortLayout::symbols_b, false},
        {"symbols_b_hints", doc + 10, &PortLayout::symbols_b_hints, false},
        {"palette_luts", nul, &PortLayout::palette_luts, false},     // the doc blob's NUL
        {"palette_luts", nul + 1, &PortLayout::palette_luts, true},
    };
    const PortLayout normal = port().layout();
    for (const Case& c : cases) {
        std::string extra = "\"";
        extra.append(c.key).append("\": ").append(std::to_string(c.offset));
        SCOPED_TRACE(extra);
        PortOptions o;
        o.tablesExtra = extra;
        PortImage p = port(o);
        // Only the palette cases put an offset that depends on nul into the doc, so only they
        // recheck the blob length.
        if (c.field == &PortLayout::palette_luts) {
            ASSERT_EQ(p.docText().size(), nul - doc);
        }
        PortLayout l = p.layout();
        // An overlapping table reads as 0, and a clear one keeps the offset the doc gave.
        EXPECT_EQ(l.*c.field, c.kept ? c.offset : 0);
        l.*c.field = normal.*c.field;
        EXPECT_EQ(tableOffsets(l), tableOffsets(normal)) << "the other tables are unaffected";
    }
}

TEST(PortImage, OlderBuildFallbackDependsOnTheImageSize)
{
    struct Case {
        std::size_t size;
        int version;
        bool msu;
    };
    // With no "tables" member and a name starting "GX1", layout v1 is assumed at fixed offsets,
    // but only from 0x14000 bytes, where the table at 0x13C00 plus 0x400 ends. The MSU-1 pair also
    // needs the loop table's end, 0x57E40 + 64 = 0x57E80, so 0x57E7F keeps the other tables and
    // drops both MSU offsets.
    for (const Case c : {Case{0x13FFF, 0, false}, Case{0x14000, 1, false}, Case{0x57E7F, 1, false},
                         Case{0x57E80, 1, true}, Case{0x100000, 1, true}}) {
        SCOPED_TRACE(c.size);
        PortOptions o;
        o.romSize = c.size;
        o.tables = false;
        o.portName = "GX1 Demo";
        o.switchesJson = "[9, 12]";
        PortImage p = port(o);
        const PortLayout& l = p.layout();
        EXPECT_EQ(l.version, c.version);
        // The switch list is read even when the layout is unknown.
        EXPECT_EQ(l.switches, (std::vector<std::int32_t>{9, 12})) << "switches are read in every case";
        if (c.version == 0) {
            expectUnknown(l);
            continue;
        }
        EXPECT_EQ(l.description, "GX1 (older build: layout v1 assumed)");
        EXPECT_EQ(tableOffsets(l), (std::vector<std::uint64_t>{0x10000, 0x12800, 0x12900, 0x12D00, 0x12400, 0x12D80,
                                                          0x12E00, 0x12E60, 0x13B00, 0x13C00, c.msu ? 0x57E00u : 0u,
                                                          c.msu ? 0x57E40u : 0u}));
    }
}

TEST(PortImage, NoTablesAndAnotherNameIsUnknownButSwitchesAreRead)
{
    // The fallback needs exactly the prefix "GX1": "GX", lowercase "gx1" and "XGX1" all stay
    // unknown, and so does the fixture's own name without tables.
    for (const char* name : {"MRVTEST", "GX", "gx1 lower", "XGX1"}) {
        SCOPED_TRACE(name);
        PortOptions o;
        o.tables = false;
        o.portName = name;
        PortImage p = port(o);
        expectUnknown(p.layout());
        EXPECT_EQ(p.layout().switches.size(), 18u);
    }
    // "tables" present but not an object counts as absent.
    PortImage q = withDoc(R"({"port": "GX1 X", "tables": [1], "switches": [5]})", 0x20000);
    EXPECT_EQ(q.layout().version, 1);
    EXPECT_EQ(q.layout().switches, std::vector<std::int32_t>{5});
}

TEST(PortImage, SwitchListKeepsOnlyNumbersFrom0To31)
{
    PortOptions o;
    // Numbers from 0 to 31 are kept in order, duplicates included. 2.7 is truncated to 2, but 31.9
    // and -0.5 fall outside the range and are dropped, as are strings, null and arrays.
    o.switchesJson = R"([3, 31, 32, -1, "4", 2.7, 3, null, [1], 31.9, -0.5])";
    PortImage p = port(o);
    EXPECT_EQ(p.layout().switches, (std::vector<std::int32_t>{3, 31, 2, 3}));

    // A switches value that is not an array gives an empty list.
    o.switchesJson = R"({"a": 1})";
    PortImage q = port(o);
    EXPECT_TRUE(q.layout().switches.empty());
}

TEST(PortImage, DocThatIsNotJsonGivesUnknownLayoutButStillAName)
{
    // A trailing comma with no closing brace makes the doc fail to parse. Layout and switches then
    // stay empty, while the text scan still finds the name.
    PortImage p = withDoc(R"({"port": "GX1 broken", "switches": [1, 2], )");
    expectUnknown(p.layout());
    EXPECT_TRUE(p.layout().switches.empty());
    EXPECT_EQ(p.portName(), "GX1 broken");
}

TEST(PortImage, PortNameIsATextScan)
{
    struct Case {
        const char* doc;
        const char* name;
    };
    for (const Case c : {
             // The name is the next quoted text after the first quoted "port" followed by a colon.
             // It is taken raw up to the next quote, and is empty when either the colon or the
             // closing quote is missing.
             Case{R"({"port": "Zelda"})", "Zelda"},
             Case{R"({"port" : 12, "x": "Y"})", "x"},                    // the next quoted text, whatever it is
             Case{R"({"name": "port", "x": "Z", "port": "W"})", "Z"},   // first "port" in quotes wins
             Case{R"({"port": "A\"B"})", "A\\"},                        // escapes are not decoded
             Case{R"({"port": "")", ""},
             Case{R"({"port" "x"})", ""},                               // no colon
             Case{R"({"port": "open)", ""},                             // no closing quote
             Case{R"("port")", ""},
             Case{R"({"Port": "X"})", ""},
             Case{"{}", ""},
         }) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(withDoc(c.doc).portName(), c.name);
    }
}

TEST(PortImage, LayoutIsComputedOnceAndCopiesCarryIt)
{
    // The layout is read once, when the image is loaded; later changes to the image don't re-read
    // it.
    PortImage p = port();
    ASSERT_EQ(p.layout().version, 1);
    p.putU32(0x7C26, 0);  // the doc blob is gone, but the layout stays as computed
    EXPECT_EQ(p.layout().version, 1);
    EXPECT_EQ(p.docText(), "");

    PortImage copy(p);
    EXPECT_EQ(copy.layout().version, 1) << "a copy never parses the doc again";
    // Assignment replaces the target's own layout (a 0x20000 image) with p's layout.
    PortImage assigned = port(PortOptions{.romSize = 0x20000});
    assigned = p;
    EXPECT_EQ(assigned.layout().config, 0x13B00u);

    // A new PortImage from the same bytes parses again. The doc offset is now 0, so the layout is
    // unknown.
    PortImage fresh{Bytes(p.image)};
    EXPECT_EQ(fresh.layout().version, 0);

    // The layout survives a resize of the image; accessors test against the current size.
    p.image.resize(0x8000);
    EXPECT_EQ(p.layout().config, 0x13B00u);
}

TEST(PortImage, SourceDigestIsEmptyWhenUnsetOrWithoutManifest)
{
    // With a digest set, sourceSha256 is the lowercase hex SHA-256 of the embedded NES ROM, and
    // that digest is also how the ROM is located.
    const Bytes nes = mrv::fixture::makeNesRom();
    PortImage p = port(PortOptions{.nes = nes});
    EXPECT_EQ(p.sourceSha256(), mrv::sha256Hex(nes));

    // Three digests made only of $00 and $FF bytes (all $FF, all $00, and $FF on every third byte)
    // are treated as unset: no digest is reported and no ROM is found.
    for (const Bytes& digest : {Bytes(32, 0xFF), Bytes(32, 0x00), [] {
             Bytes mix(32, 0x00);
             for (std::size_t i = 0; i < 32; i += 3)
                 mix[i] = 0xFF;
             return mix;
         }()}) {
        PortImage q = port(PortOptions{.nes = nes, .digest = digest});
        EXPECT_EQ(q.sourceSha256(), "");
        EXPECT_EQ(q.embeddedNesOffset(), -1);
        EXPECT_EQ(q.embeddedNesSize(), 0u);
        EXPECT_TRUE(q.embeddedNes().empty());
        EXPECT_EQ(q.embeddedNesPlace().offset, -1);
        EXPECT_EQ(q.embeddedNesPlace().size, 0u);
    }
    // Changing a single byte to $FE is enough for the digest to be reported as hex.
    Bytes oneBit(32, 0xFF);
    oneBit[31] = 0xFE;
    EXPECT_EQ(port(PortOptions{.digest = oneBit}).sourceSha256(), std::string(62, 'f') + "fe");

    // Without the manifest magic, the digest is not read at all.
    Bytes noMagic = p.image;
    noMagic[0x7C00] = 'X';
    EXPECT_EQ(PortImage(std::move(noMagic)).sourceSha256(), "");
}

TEST(PortImage, EmbeddedNesRomIsFoundByItsDigest)
{
    using mrv::fixture::NesRomOptions;
    // Three ROM shapes are tried: the default, one with a trainer and more banks, and one with no
    // CHR banks.
    for (const NesRomOptions& rom : {NesRomOptions{}, NesRomOptions{.prgBanks = 8, .chrBanks = 4, .trainer = true},
                                     NesRomOptions{.prgBanks = 1, .chrBanks = 0}}) {
        const Bytes nes = mrv::fixture::makeNesRom(rom);
        const auto built = mrv::fixture::buildPort(PortOptions{.nes = nes});
        PortImage p(Bytes(built.image));
        EXPECT_EQ(p.embeddedNesOffset(), static_cast<std::int32_t>(built.nesOffset));
        EXPECT_EQ(p.embeddedNesSize(), nes.size());
        EXPECT_EQ(p.embeddedNes(), nes);
        const mrv::EmbeddedNesPlace place = p.embeddedNesPlace();
        EXPECT_EQ(place.offset, static_cast<std::int32_t>(built.nesOffset));
        EXPECT_EQ(place.size, nes.size());
    }
    // The trainer is part of the length.
    const Bytes plain = mrv::fixture::makeNesRom({});
    const Bytes trained = mrv::fixture::makeNesRom({.trainer = true});
    EXPECT_EQ(trained.size(), plain.size() + 512);
    // The size includes the 512-byte trainer.
    EXPECT_EQ(PortImage(mrv::fixture::makePort({.nes = trained})).embeddedNesSize(), trained.size());
}

TEST(PortImage, EmbeddedLookupTakesTheLowerOfTwoCopiesAndSkipsUnalignedOrCutOnes)
{
    const Bytes nes = mrv::fixture::makeNesRom();
    // With copyBanks false and nesOffset set, the ROM's only copy is placed at 0x60000.
    const auto built = mrv::fixture::buildPort(PortOptions{.nes = nes, .copyBanks = false, .nesOffset = 0x60000});
    PortImage p(Bytes(built.image));
    EXPECT_EQ(p.embeddedNesOffset(), 0x60000);

    // A second copy at 0x40010 is 16-byte aligned and lower, so it is the one returned.
    std::copy(nes.begin(), nes.end(), p.image.begin() + 0x40010);
    EXPECT_EQ(p.embeddedNesOffset(), 0x40010) << "lower copy wins";

    PortImage q(Bytes(built.image));
    // 0x40008 is not a multiple of 16, so this copy is never tried.
    std::copy(nes.begin(), nes.end(), q.image.begin() + 0x40008);  // not on a 16-byte step
    EXPECT_EQ(q.embeddedNesOffset(), 0x60000);

    // A copy that runs past the end of the image is no candidate, and nothing else matches.
    Bytes cut(built.image.begin(), built.image.begin() + 0x60000 + static_cast<std::ptrdiff_t>(nes.size()) - 1);
    EXPECT_EQ(PortImage(std::move(cut)).embeddedNesOffset(), -1);

    // Below $8000 nothing is looked at.
    const Bytes small = mrv::fixture::makeNesRom({.prgBanks = 1, .chrBanks = 0});
    PortImage r(mrv::fixture::makePort(PortOptions{.nes = small, .copyBanks = false, .nesOffset = 0x60000}));
    ASSERT_EQ(r.embeddedNesOffset(), 0x60000);
    // The real copy is spoiled, so that only the copy at 0x1000, below 0x8000, could match.
    r.image[0x60000] = 'X';
    std::copy(small.begin(), small.end(), r.image.begin() + 0x1000);
    EXPECT_EQ(r.embeddedNesOffset(), -1);
}

TEST(PortImage, PutU32WritesLittleEndianInsideTheImageOnly)
{
    // In a 16-byte image, offset 12 is the last at which four bytes fit.
    PortImage p(Bytes(0x10, 0));
    p.putU32(12, 0xA1B2C3D4u);
    // Little endian: the low byte 0xD4 goes first, the high byte 0xA1 last.
    EXPECT_EQ(p.image[12], 0xD4);
    EXPECT_EQ(p.image[15], 0xA1);
    EXPECT_THROW(p.putU32(13, 1), std::out_of_range);
    // SIZE_MAX - 1 checks that the bounds test doesn't wrap around when the offset is that large.
    EXPECT_THROW(p.putU32(SIZE_MAX - 1, 1), std::out_of_range);
    EXPECT_EQ(p.image[13], 0xC3) << "nothing written on failure";
}

// A 4 MB image with the iNES magic on every 16-byte step, each header sized to reach almost to the end of the
// image: the worst case of the embedded lookup. Not timed as an assertion; the figure is printed.
TEST(PortImage, CraftedImageFullOfNesMagicStaysBounded)
{
    const std::size_t size = 0x400000;
    Bytes b = mrv::fixture::makePort(PortOptions{.romSize = size, .digest = Bytes(32, 0x5A)});
    // Every 16-byte step from 0x8000 gets a header. For example, at 0x8000: room = 0x400000 -
    // 0x8000 - 16 = 4161520 bytes, prg = 253 banks (253 × 16384 = 4145152), leaving 16368 bytes,
    // so chr = 1 bank. That header stays just inside the image.
    for (std::size_t p = 0x8000; p + 16 <= size; p += 16) {
        std::memcpy(b.data() + p, "NES\x1A", 4);
        const std::size_t room = size - p - 16;
        const std::size_t prg = std::min<std::size_t>(room / 16384, 255);
        const std::size_t chr = std::min<std::size_t>((room - prg * 16384) / 8192, 255);
        b[p + 4] = static_cast<unsigned char>(prg);
        b[p + 5] = static_cast<unsigned char>(chr);
        // A flags byte of zero means no trainer.
        b[p + 6] = 0;
    }
    PortImage port(std::move(b));
    const auto start = std::chrono::steady_clock::now();
    // The repeated 0x5A digest is expected to match none of the candidates.
    EXPECT_EQ(port.embeddedNesOffset(), -1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("[ figure   ] crafted 4 MB image, embedded lookup: %lld ms\n", static_cast<long long>(ms.count()));
}
