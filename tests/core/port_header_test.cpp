// SNES header, checksum, ROM size and coprocessor chip of a port.

#include "core/port_image.h"

#include "core/byte_io.h"
#include "tests/fixtures/port_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using mrv::Bytes;
using mrv::PortImage;
using mrv::SnesHeader;
using mrv::fixture::PortOptions;

namespace {

// Builds a fixture port image from the options, or from the defaults when none are given, and
// wraps it in a PortImage so the model's readers and writers can be used on it.
PortImage port(const PortOptions& o = {})
{
    return PortImage(mrv::fixture::makePort(o));
}

// Options that change only the ROM size and the content end. A contentEnd of 0 is passed to the
// fixture as it stands.
PortOptions sized(std::size_t romSize, std::size_t contentEnd = 0)
{
    PortOptions o;
    o.romSize = romSize;
    o.contentEnd = contentEnd;
    return o;
}

// Lets one EXPECT_EQ compare a refusal message and also catch the case where nothing is thrown.
// Exceptions that are not runtime_error propagate to the test.
std::string thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// The header checksum by its plain definition: every byte of the ROM summed, with the part above the largest power
// of two repeated until the image fills the next power of two, while the checksum field reads $0000 and the
// complement $FFFF. Deliberately written without anything from the port model.
std::uint16_t referenceChecksum(Bytes rom)
{
    // Complement $FFFF at $7FDC and checksum $0000 at $7FDE, so the result does not depend on what
    // the image stored there. The caller's image must reach at least $7FE0.
    rom[0x7FDC] = 0xFF;
    rom[0x7FDD] = 0xFF;
    rom[0x7FDE] = 0x00;
    rom[0x7FDF] = 0x00;
    // low ends as the largest power of two not above the size. For example, 0x180000 gives
    // 0x100000.
    std::size_t low = 1;
    while (low * 2 <= rom.size())
        low *= 2;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < low; ++i)
        sum += rom[i];
    // Trace for 0x280000: low is 0x200000 and rest is 0x80000, so i % rest walks the upper 512 KB
    // four times and each of its bytes counts four times.
    if (rom.size() > low) {
        const std::size_t rest = rom.size() - low;
        for (std::size_t i = 0; i < low; ++i)  // the mirrored upper half of the next power of two
            sum += rom[low + i % rest];
    }
    // Only the low 16 bits are kept. The 32-bit sum cannot overflow, because 4 MB of 0xFF bytes is
    // below 2^32.
    return static_cast<std::uint16_t>(sum);
}

} // namespace

TEST(PortHeader, FixtureHeaderReadsBackFieldByField)
{
    // The default fixture is a LoROM port whose header sits at $7FC0.
    const SnesHeader h = port().snesHeader();
    EXPECT_TRUE(h.found);
    EXPECT_FALSE(h.atFFC0);
    EXPECT_EQ(h.title, "MRV TEST PORT");
    EXPECT_EQ(h.mapMode, 0x30);
    EXPECT_EQ(h.chipset, 0x02);
    EXPECT_EQ(h.romSize, 10);
    EXPECT_EQ(h.ramSize, 3);
    EXPECT_EQ(h.region, 1);
    EXPECT_EQ(h.developer, 0x33);
    EXPECT_EQ(h.version, 0);
    EXPECT_EQ(h.checksum ^ h.complement, 0xFFFF);
    // Map $30 is read as LoROM with FastROM, region 1 as USA / Canada, and chipset 2 as RAM with a
    // battery.
    EXPECT_EQ(h.mapModeName(), "LoROM, FastROM");
    EXPECT_EQ(h.regionName(), "USA / Canada");
    EXPECT_EQ(h.chipsetName(), "ROM + RAM + battery");
}

TEST(PortHeader, HeaderComesFromTheFirstValidPlace)
{
    PortImage p = port();
    // A complement of $1234 no longer XORs with the stored checksum to $FFFF, so $7FC0 stops
    // counting as valid.
    mrv::writeU16(p.image, 0x7FDC, 0x1234);  // $7FC0 pair broken
    std::memcpy(p.image.data() + 0xFFC0, "HIGH HEADER          ", 21);
    // $00FF and $FF00 are each other's complement, so $FFC0 becomes the valid place.
    mrv::writeU16(p.image, 0xFFDC, 0x00FF);
    mrv::writeU16(p.image, 0xFFDE, 0xFF00);
    SnesHeader h = p.snesHeader();
    EXPECT_TRUE(h.atFFC0);
    EXPECT_EQ(h.title, "HIGH HEADER");
    EXPECT_EQ(h.checksum, 0xFF00);

    // $00FF ^ $FF01 is not $FFFF. With no valid place, the reader falls back to $7FC0 and still
    // reports found, along with the broken complement as read.
    mrv::writeU16(p.image, 0xFFDE, 0xFF01);  // neither valid: $7FC0
    h = p.snesHeader();
    EXPECT_TRUE(h.found);
    EXPECT_FALSE(h.atFFC0);
    EXPECT_EQ(h.complement, 0x1234);

    // A valid $FFC0 never beats a valid $7FC0.
    PortImage q = port();
    // Both places are valid here, and $7FC0 wins.
    mrv::writeU16(q.image, 0xFFDC, 0x00FF);
    mrv::writeU16(q.image, 0xFFDE, 0xFF00);
    EXPECT_FALSE(q.snesHeader().atFFC0);
}

TEST(PortHeader, ShortImageHasNoHeader)
{
    // 0x7FDF bytes end one byte short of covering the checksum field at $7FDE-$7FDF. No header is
    // found, and the fields stay empty or zero. One byte more, 0x7FE0, is enough.
    Bytes b(0x7FDF, 0x41);
    const SnesHeader h = PortImage(std::move(b)).snesHeader();
    EXPECT_FALSE(h.found);
    EXPECT_EQ(h.title, "");
    EXPECT_EQ(h.mapMode, 0);
    EXPECT_EQ(h.checksum, 0);
    EXPECT_TRUE(PortImage(Bytes(0x7FE0, 0x41)).snesHeader().found);
}

TEST(PortHeader, TitleShowsUnprintableBytesAsDotsAndDropsTrailingSpaces)
{
    PortImage p = port();
    // The expected text "A.B.C..." shows that NUL, $7F, bytes below $20 and $80 each become a dot,
    // while the trailing spaces are dropped.
    const unsigned char title[21] = {'A', 0x00, 'B', 0x7F, 'C', 0x1F, 0x80, 0x00, ' ', ' ', ' ',
                                     ' ', ' ',  ' ', ' ',  ' ', ' ',  ' ',  ' ',  ' ', ' '};
    std::memcpy(p.image.data() + 0x7FC0, title, 21);
    EXPECT_EQ(p.snesHeader().title, "A.B.C...");
}

// The probe that names a file which isn't a port: the first place, in the order $7FC0, $FFC0, $81C0, $101C0, whose
// 21 bytes are all printable and not all blank.
TEST(PortHeader, TitleProbeTakesTheFirstPrintableNonBlankPlace)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::pair<std::size_t, std::string>> titles; // 21 bytes each
        std::string expected;
    };
    const std::string blank(21, ' ');
    // $81C0 and $101C0 are $7FC0 and $FFC0 moved by 512 bytes. In the first case the leading
    // spaces are trimmed from the result as well. The image is filled with $00, so a place with no
    // title is unprintable and gets skipped.
    const Case cases[] = {
        {"LoROM", 0x10000, {{0x7FC0, "  SOME GAME          "}, {0xFFC0, "OTHER GAME           "}}, "SOME GAME"},
        {"blank LoROM, HiROM", 0x10000, {{0x7FC0, blank}, {0xFFC0, "HIROM GAME           "}}, "HIROM GAME"},
        {"unprintable LoROM", 0x10000, {{0x7FC0, std::string("BAD\x7FTITLE            ", 21)}, {0xFFC0, "NEXT"}},
         "NEXT"},
        {"behind a copier header", 0x10200, {{0x7FC0, blank}, {0xFFC0, blank}, {0x81C0, "COPIED LOROM"}},
         "COPIED LOROM"},
        {"HiROM behind a copier header", 0x10200, {{0x7FC0, blank}, {0xFFC0, blank}, {0x81C0, blank},
                                                   {0x101C0, " COPIED HIROM"}}, "COPIED HIROM"},
        {"ends 20 bytes after $7FC0", 0x7FC0 + 20, {}, ""},
        {"every place blank", 0x10200, {{0x7FC0, blank}, {0xFFC0, blank}, {0x81C0, blank}, {0x101C0, blank}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every Case is built on a fresh image of its own size, so places beyond the size simply
        // do not exist.
        Bytes image(c.size, 0x00);
        for (const auto& [at, text] : c.titles) {
            std::string field = text;
            // Each title is padded with spaces to the full 21-byte field before it is copied to
            // its offset.
            field.resize(21, ' ');
            std::copy(field.begin(), field.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        }
        EXPECT_EQ(mrv::probeSnesTitle(image), c.expected);
    }
}

TEST(PortHeader, TitleFieldSaysWhetherItFitsAndIsPrintable)
{
    Bytes image(0x8000, ' ');
    image[0x7FC0] = 'A';
    image[0x7FC1] = 0x7F;
    // readSnesTitle reports two facts separately: whether 21 bytes fit at the offset, and whether
    // every byte is printable.
    const mrv::SnesTitle title = mrv::readSnesTitle(image, 0x7FC0);
    EXPECT_TRUE(title.found);
    EXPECT_FALSE(title.printable);
    // Unlike the header title, this text keeps its trailing spaces, and the $7F shows as a dot.
    EXPECT_EQ(title.text, "A." + std::string(19, ' '));
    // 0x8000 - 21 is the last offset at which the field still fits. One byte later, found is false
    // and the text is empty.
    EXPECT_TRUE(mrv::readSnesTitle(image, 0x8000 - 21).printable);
    EXPECT_FALSE(mrv::readSnesTitle(image, 0x8000 - 20).found);
    EXPECT_EQ(mrv::readSnesTitle(image, 0x8000 - 20).text, "");
}

TEST(PortHeader, MapModeNames)
{
    struct Case {
        std::uint8_t map, chipset;
        const char* text;
    };
    // Bit 4 of the map selects FastROM or SlowROM. The low nibble selects the layout: 0 LoROM, 1
    // HiROM, 2 S-DD1, 3 SA-1, 5 ExHiROM, and any other value is shown as "map $X". In these cases
    // the SuperFX label appears only for map $20 with a chipset in the $1x range.
    for (const Case c : {Case{0x30, 0x02, "LoROM, FastROM"}, Case{0x20, 0x15, "LoROM (SuperFX), SlowROM"},
                         Case{0x20, 0x1A, "LoROM (SuperFX), SlowROM"}, Case{0x30, 0x15, "LoROM, FastROM"},
                         Case{0x20, 0x25, "LoROM, SlowROM"}, Case{0x21, 0x00, "HiROM, SlowROM"},
                         Case{0x32, 0x00, "LoROM (S-DD1), FastROM"}, Case{0x23, 0x32, "LoROM (SA-1), SlowROM"},
                         Case{0x35, 0x00, "ExHiROM, FastROM"}, Case{0x2C, 0x00, "map $C, SlowROM"},
                         Case{0x04, 0x00, "map $4, SlowROM"}}) {
        SnesHeader h;
        h.mapMode = c.map;
        h.chipset = c.chipset;
        EXPECT_EQ(h.mapModeName(), c.text) << int(c.map);
    }
}

TEST(PortHeader, RegionNames)
{
    struct Case {
        std::uint8_t region;
        const char* text;
    };
    // Codes 0 to 17 have names. From 18 on, the code is printed as two uppercase hex digits.
    for (const Case c : {Case{0, "Japan"}, Case{1, "USA / Canada"}, Case{2, "Europe"}, Case{9, "Germany"},
                         Case{14, "International"}, Case{17, "Australia"}, Case{18, "region $12"},
                         Case{200, "region $C8"}, Case{255, "region $FF"}}) {
        SnesHeader h;
        h.region = c.region;
        EXPECT_EQ(h.regionName(), c.text);
    }
}

TEST(PortHeader, ChipsetNames)
{
    struct Case {
        std::uint8_t chipset;
        const char* text;
    };
    // In these cases the low nibble gives the memory: 0 is ROM only, so $10 ignores its high
    // nibble. 1 and 2 are RAM and RAM with a battery. From 3 on, a coprocessor is present,
    // followed by nothing, RAM, RAM and battery, or battery. The high nibble names the
    // coprocessor; $7 and $D print "?", $E prints "other" and $F prints "custom".
    for (const Case c : {Case{0x00, "ROM only"}, Case{0x10, "ROM only"}, Case{0x01, "ROM + RAM"},
                         Case{0x02, "ROM + RAM + battery"}, Case{0x03, "ROM + DSP"},
                         Case{0x15, "ROM + SuperFX (GSU) + RAM + battery"}, Case{0x34, "ROM + SA-1 + RAM"},
                         Case{0x26, "ROM + OBC1 + battery"}, Case{0x43, "ROM + S-DD1"}, Case{0x55, "ROM + S-RTC + RAM + battery"},
                         Case{0x73, "ROM + ?"}, Case{0xD3, "ROM + ?"}, Case{0xE7, "ROM + other"},
                         Case{0xF3, "ROM + custom"}, Case{0xFF, "ROM + custom"}}) {
        SnesHeader h;
        h.chipset = c.chipset;
        EXPECT_EQ(h.chipsetName(), c.text) << int(c.chipset);
    }
}

// The checksum the console's documentation defines, computed independently of the model.
TEST(PortHeader, FixChecksumAgreesWithThePlainDefinition)
{
    // Three powers of two (0x8000, 1 MB and 4 MB) and three sizes that need the mirror rule (1.5,
    // 2.5 and 3 MB).
    for (std::size_t size : {std::size_t(0x100000), std::size_t(0x180000), std::size_t(0x280000),
                             std::size_t(0x300000), std::size_t(0x8000), std::size_t(0x400000)}) {
        SCOPED_TRACE(size);
        PortOptions o = sized(size, size);  // filler all the way, so the mirrored part weighs in
        o.fixChecksum = false;
        PortImage p = port(o);
        // Marking the last byte puts a known value in the part that gets mirrored.
        p.image[size - 1] = 0x5A;
        p.fixChecksum();
        const std::uint16_t expected = referenceChecksum(p.image);
        // The checksum sits at $7FDE and its complement at $7FDC.
        EXPECT_EQ(mrv::readU16(p.image, 0x7FDE), expected);
        EXPECT_EQ(mrv::readU16(p.image, 0x7FDC), expected ^ 0xFFFF);
        EXPECT_TRUE(p.checksumOk());
        // The plain sum of the fixed image equals the stored checksum (checksum and complement bytes add to $1FE,
        // just as $FFFF and $0000 do).
        EXPECT_EQ(referenceChecksum(p.image), mrv::readU16(p.image, 0x7FDE));
    }
}

// Expected weights: 0x180000 repeats its top 512 KB to fill 2 MB, giving 2. 0x280000 repeats its
// top 512 KB to fill 4 MB, giving 4. 0x300000 repeats its top 1 MB to fill 4 MB, giving 2.
TEST(PortHeader, MirrorRuleWeighsTheUpperPart)
{
    // One changed byte above the largest power of two moves the sum by its weight in the mirrored image.
    struct Case {
        std::size_t size;
        int weight;
    };
    for (const Case c : {Case{0x180000, 2}, Case{0x280000, 4}, Case{0x300000, 2}}) {
        SCOPED_TRACE(c.size);
        PortImage p = port(sized(c.size, c.size));
        const std::uint16_t before = mrv::readU16(p.image, 0x7FDE);
        // size - 16 lies inside the repeated upper part in every case. The stored checksum is
        // stale until fixChecksum runs.
        p.image[c.size - 16] = static_cast<unsigned char>(p.image[c.size - 16] + 1);
        EXPECT_FALSE(p.checksumOk());
        p.fixChecksum();
        EXPECT_EQ(mrv::readU16(p.image, 0x7FDE), static_cast<std::uint16_t>(before + c.weight));
    }
    // At a power-of-two size, no byte is repeated, so the same change moves the sum by 1.
    PortImage flat = port(sized(0x100000, 0x100000));
    const std::uint16_t before = mrv::readU16(flat.image, 0x7FDE);
    flat.image[0xFFFF0] = static_cast<unsigned char>(flat.image[0xFFFF0] + 1);
    flat.fixChecksum();
    EXPECT_EQ(mrv::readU16(flat.image, 0x7FDE), static_cast<std::uint16_t>(before + 1));
}

TEST(PortHeader, ShortImagesAreLeftAloneAndCountAsCorrect)
{
    // At 0x7FFF bytes the image is one byte short of $8000, and fixChecksum writes nothing to it.
    PortImage p(Bytes(0x7FFF, 0x12));
    p.fixChecksum();
    EXPECT_EQ(p.image, Bytes(0x7FFF, 0x12));
    EXPECT_TRUE(p.checksumOk());
    PortImage q = port();
    EXPECT_TRUE(q.checksumOk());
    // The default port's checksum covers content beyond the header bank too, so a single flipped
    // bit at $9000 is noticed.
    q.image[0x9000] ^= 1;
    EXPECT_FALSE(q.checksumOk());
}

TEST(PortHeader, ContentSizeIgnoresTheTrailingFill)
{
    // contentSize is one past the last byte that is not $FF. An image that is all fill, or empty,
    // gives 0, and a $00 at $1234 gives $1235.
    EXPECT_EQ(PortImage(Bytes(0x8000, 0xFF)).contentSize(), 0u);
    EXPECT_EQ(PortImage(Bytes{}).contentSize(), 0u);
    Bytes b(0x8000, 0xFF);
    b[0x1234] = 0;
    EXPECT_EQ(PortImage(std::move(b)).contentSize(), 0x1235u);
    EXPECT_EQ(port(sized(0x100000, 0x90000)).contentSize(), 0x90000u);
}

TEST(PortHeader, ValidRomSizes)
{
    struct Case {
        std::size_t wanted, valid;
    };
    // In these cases, a size the table accepts is kept and any other size is raised to the next
    // accepted one. For example, 0 and 1 become the 32 KB minimum, 0x8001 becomes 64 KB, 0x68000
    // becomes 512 KB and 0x380000 becomes 4 MB.
    for (const Case c : {Case{0, 0x8000}, Case{1, 0x8000}, Case{0x8000, 0x8000}, Case{0x8001, 0x10000},
                         Case{0x18000, 0x18000}, Case{0x48000, 0x48000}, Case{0x60000, 0x60000},
                         Case{0x68000, 0x80000}, Case{0x70000, 0x80000}, Case{0x180000, 0x180000},
                         Case{0x280000, 0x280000}, Case{0x300000, 0x300000}, Case{0x380000, 0x400000},
                         Case{0x400000, 0x400000}, Case{0x500000, 0x500000}}) {
        EXPECT_EQ(mrv::validRomSize(c.wanted), c.valid) << std::hex << c.wanted;
    }
}

TEST(PortHeader, SetRomSizeRefusesByTheFirstFailingRule)
{
    struct Case {
        std::size_t size;
        const char* message;
    };
    PortImage base = port(sized(0x100000, 0x50000));
    // The rules are checked in this order: the size must be accepted exactly as validRomSize gives
    // it (0x70000 would round up, so it is refused), then it must not fall below the content end
    // 0x50000, then it must be at most 4 MB. 0x800000 fails the last rule.
    for (const Case c : {Case{0, "not a valid SNES ROM size (use min, 2m or 4m)"},
                         Case{0x4000, "not a valid SNES ROM size (use min, 2m or 4m)"},
                         Case{0x8001, "not a valid SNES ROM size (use min, 2m or 4m)"},
                         Case{0x70000, "not a valid SNES ROM size (use min, 2m or 4m)"},
                         Case{0x48000, "that size would cut off content"},
                         Case{0x800000, "LoROM tops out at 4 MB"},
                         Case{0x500000, "LoROM tops out at 4 MB"}}) {
        SCOPED_TRACE(c.size);
        PortImage p = base;
        EXPECT_EQ(thrown([&] { p.setRomSize(c.size); }), c.message);
        // A refused call leaves every byte of the image untouched.
        EXPECT_EQ(p.image, base.image);
    }
    // The reach of the chip that is set.
    PortOptions gsu1 = sized(0x100000, 0x50000);
    gsu1.chip = 1;
    PortImage p = port(gsu1);
    const Bytes before = p.image;
    EXPECT_EQ(thrown([&] { p.setRomSize(0x200000); }), "SuperFX (GSU-1) reaches 1 MB of ROM at most");
    EXPECT_EQ(p.image, before);
    gsu1.chip = 2;
    PortImage q = port(gsu1);
    EXPECT_EQ(thrown([&] { q.setRomSize(0x300000); }), "SuperFX 2 (GSU-2) reaches 2 MB of ROM at most");
}

TEST(PortHeader, SetRomSizeWritesHeaderConfigFreeSpaceAndChecksum)
{
    struct Case {
        std::size_t size;
        std::uint8_t romByte;
    };
    // The header byte at $7FD7 is the smallest n with 1024 << n at or above the size. For example,
    // 0x60000 (384 KB) gives 9 and 0x180000 (1.5 MB) gives 11.
    for (const Case c : {Case{0x60000, 9}, Case{0x80000, 9}, Case{0x100000, 10}, Case{0x180000, 11},
                         Case{0x300000, 12}, Case{0x400000, 12}}) {
        SCOPED_TRACE(c.size);
        PortImage p = port(sized(0x100000, 0x5A001));
        p.setRomSize(c.size);
        ASSERT_EQ(p.image.size(), c.size);
        EXPECT_EQ(p.image[0x7FD7], c.romByte);
        // Byte 14 of the config block at $13B00 holds the size in 32 KB banks. For example,
        // 0x100000 / 0x8000 = 32.
        EXPECT_EQ(p.image[0x13B00 + 14], c.size / 0x8000);
        // The free space starts at the content end 0x5A001 rounded up to 4 KB, which is 0x5B000,
        // and runs to the new end of the image.
        EXPECT_EQ(mrv::readU32(p.image, 0x7C18), 0x5B000u);
        EXPECT_EQ(mrv::readU32(p.image, 0x7C1C), c.size - 0x5B000);
        EXPECT_TRUE(p.checksumOk());
        EXPECT_EQ(p.contentSize(), 0x5A001u) << "new bytes are $FF";
    }
    PortImage tiny = port(sized(0x20000));
    tiny.image.resize(0x14000);
    // 0x18000 is 96 KB, and the smallest power of two at or above it is 128 KB, so the byte is 7.
    tiny.setRomSize(0x8000 * 3);
    EXPECT_EQ(tiny.image[0x7FD7], 7);
}

TEST(PortHeader, SetRomSizeWithNoRoomLeftRecordsNoFreeSpace)
{
    // When the content, rounded up to 4 KB, reaches the new end, the free space starts at the end and is empty;
    // the old fields would point past the end of a shrunk image.
    struct Case {
        std::size_t contentEnd;
        std::size_t size;
    } cases[] = {
        {0x7F800, 0x80000}, // "Smallest" of a 1 MB port: the content ends within the last 4 KB
        {0x60000, 0x60000}, // content exactly as long as the image
        {0x5F001, 0x60000}, // rounding reaches the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentEnd);
        PortImage p = port(sized(0x100000, c.contentEnd));
        // Both fields are seeded with values that cannot occur, so the test shows that setRomSize
        // rewrites them instead of keeping them.
        mrv::writeU32(p.image, 0x7C18, 0x11111111);
        mrv::writeU32(p.image, 0x7C1C, 0x22222222);
        p.setRomSize(c.size);
        EXPECT_EQ(p.image.size(), c.size);
        EXPECT_EQ(mrv::readU32(p.image, 0x7C18), c.size);
        EXPECT_EQ(mrv::readU32(p.image, 0x7C1C), 0u);
        EXPECT_TRUE(p.checksumOk());
    }
}

TEST(PortHeader, SetRomSizeWithoutManifestOrConfigOnlyResizes)
{
    PortOptions o = sized(0x100000, 0x30000);
    o.config = false;
    PortImage p = port(o);
    const std::uint32_t freeStart = mrv::readU32(p.image, 0x7C18);
    const std::uint8_t unused = p.image[0x13B00 + 14];
    // Changing byte $7C00 breaks the manifest, and with the config block also absent, only the
    // image length and the header checksum change.
    p.image[0x7C00] = 'X';  // no manifest
    p.setRomSize(0x200000);
    EXPECT_EQ(p.image.size(), 0x200000u);
    EXPECT_EQ(mrv::readU32(p.image, 0x7C18), freeStart);
    EXPECT_EQ(p.image[0x13B00 + 14], unused) << "no config block to write";
    EXPECT_TRUE(p.checksumOk());
}

TEST(PortHeader, ChipIsReadFromTheHeaderAndTheConfigBlock)
{
    struct Case {
        std::uint8_t map, chipset, cfg15;
        int chip;
    };
    // From these cases: with map $20 and a SuperFX chipset, config byte 15 gives chip 1 to 3 with
    // bit 7 ignored ($83 gives 3), and any other value gives 2. Map $23 with chipset $32, $34 or
    // $35 gives SA-1 (4) whatever byte 15 holds. Any other map or chipset gives 0.
    for (const Case c : {Case{0x20, 0x15, 0x01, 1}, Case{0x20, 0x13, 0x83, 3}, Case{0x20, 0x14, 0x02, 2},
                         Case{0x20, 0x1A, 0x00, 2}, Case{0x20, 0x15, 0x04, 2}, Case{0x20, 0x15, 0x7F, 2},
                         Case{0x23, 0x32, 0x00, 4}, Case{0x23, 0x34, 0x01, 4}, Case{0x23, 0x35, 0x00, 4},
                         Case{0x23, 0x33, 0x04, 0}, Case{0x30, 0x15, 0x01, 0}, Case{0x20, 0x02, 0x01, 0},
                         Case{0x21, 0x15, 0x01, 0}}) {
        PortImage p = port();
        p.image[0x7FD5] = c.map;
        p.image[0x7FD6] = c.chipset;
        p.image[0x13B00 + 15] = c.cfg15;
        EXPECT_EQ(p.chip(), c.chip) << std::hex << int(c.map) << " " << int(c.chipset) << " " << int(c.cfg15);
    }
    PortOptions noConfig;
    noConfig.config = false;
    PortImage p = port(noConfig);
    p.image[0x7FD5] = 0x20;
    p.image[0x7FD6] = 0x15;
    EXPECT_EQ(p.chip(), 2) << "SuperFX without a config block";
    // An image shorter than $8000 reads as having no chip.
    EXPECT_EQ(PortImage(Bytes(0x7FFF, 0x20)).chip(), 0);
}

TEST(PortHeader, ChipTableFunctions)
{
    struct Case {
        int chip;
        const char* name;
        std::size_t reach;
        double mhz;
    };
    // Chips 0 to 4 are known. Numbers outside that range fall back to "None" and 0 MHz, but their
    // reach is 2 MB, not the 4 MB of chip 0.
    for (const Case c : {Case{0, "None", 0x400000, 0.0}, Case{1, "SuperFX (GSU-1)", 0x100000, 10.7},
                         Case{2, "SuperFX 2 (GSU-2)", 0x200000, 21.4},
                         Case{3, "SuperFX 2 Rev 1 (GSU-2-SP1)", 0x200000, 21.4}, Case{4, "SA-1", 0x400000, 10.7},
                         Case{5, "None", 0x200000, 0.0}, Case{-1, "None", 0x200000, 0.0}}) {
        EXPECT_STREQ(mrv::chipName(c.chip), c.name);
        EXPECT_EQ(mrv::chipMaxRom(c.chip), c.reach);
        EXPECT_DOUBLE_EQ(mrv::chipMhz(c.chip), c.mhz);
    }
}

TEST(PortHeader, SetChipRefusals)
{
    PortOptions noConfig;
    noConfig.config = false;
    PortImage bare = port(noConfig);
    // The chip number is checked first: 5 is refused as unknown even though this image has no
    // config block.
    EXPECT_EQ(thrown([&] { bare.setChip(5); }), "unknown chip");
    EXPECT_EQ(thrown([&] { bare.setChip(1); }), "this port's config block is unknown: the chip can't be set");
    // Even "none" (0) needs a config block to write.
    EXPECT_EQ(thrown([&] { bare.setChip(0); }), "this port's config block is unknown: the chip can't be set");

    PortImage notPort = port();
    // Changing byte $7C01 or the magic at $13B00 is enough for the config block to be treated as
    // unknown.
    notPort.image[0x7C01] = 0;
    EXPECT_EQ(thrown([&] { notPort.setChip(4); }), "this port's config block is unknown: the chip can't be set");

    PortImage badMagic = port();
    badMagic.image[0x13B00] = 'X';
    EXPECT_EQ(thrown([&] { badMagic.setChip(2); }), "this port's config block is unknown: the chip can't be set");

    // Content ending at 0x200001 is one byte past 2 MB. Both SuperFX chips refuse it, and SA-1,
    // with its 4 MB reach, accepts it.
    PortImage big = port(sized(0x300000, 0x200001));
    const Bytes before = big.image;
    EXPECT_EQ(thrown([&] { big.setChip(2); }), "SuperFX 2 (GSU-2): the game needs more than the chip's ROM reach");
    EXPECT_EQ(thrown([&] { big.setChip(1); }), "SuperFX (GSU-1): the game needs more than the chip's ROM reach");
    EXPECT_EQ(big.image, before);
    EXPECT_NO_THROW(big.setChip(4));
}

TEST(PortHeader, SetChipShrinksTheImageToTheReach)
{
    // 900 KB of content fits in 1 MB, so switching to GSU-1 shrinks the 2 MB image to that reach.
    // The header size code and the config bank count change with it: 10 and 32.
    PortImage p = port(sized(0x200000, 900 * 1024));
    p.setChip(1);
    EXPECT_EQ(p.image.size(), 0x100000u);
    EXPECT_EQ(p.chip(), 1);
    EXPECT_EQ(p.image[0x7FD7], 10);
    EXPECT_EQ(p.image[0x13B00 + 14], 32);
    EXPECT_TRUE(p.checksumOk());
}

TEST(PortHeader, ChipsInterlockWithFastRom)
{
    PortImage p = port();  // FastROM on, map $30, never had a chip
    ASSERT_TRUE(p.switchOn(0));
    struct Step {
        unsigned chip;
        std::uint8_t map, chipset, expRam, cfg15;
        bool fastRom;
    };
    // SuperFX chips set map $20, chipset $15 and $05 at $7FBD. SA-1 sets map $23, chipset $32 and
    // $FF at $7FBD. FastROM stays off while any chip is set. Going back to chip 0 restores map $30
    // and turns FastROM on again, because it was on before the first chip.
    for (const Step s : {Step{3, 0x20, 0x15, 0x05, 0x03, false}, Step{4, 0x23, 0x32, 0xFF, 0x04, false},
                         Step{1, 0x20, 0x15, 0x05, 0x01, false}, Step{0, 0x30, 0x02, 0xFF, 0x00, true}}) {
        SCOPED_TRACE(s.chip);
        p.setChip(s.chip);
        EXPECT_EQ(p.chip(), static_cast<int>(s.chip));
        EXPECT_EQ(p.image[0x7FD5], s.map);
        EXPECT_EQ(p.image[0x7FD6], s.chipset);
        EXPECT_EQ(p.image[0x7FBD], s.expRam);
        EXPECT_EQ(p.image[0x13B00 + 15], s.cfg15) << "FastROM was on: bit 7 clear";
        EXPECT_EQ(p.switchOn(0), s.fastRom);
        EXPECT_TRUE(p.checksumOk());
    }
}

TEST(PortHeader, ChipRemembersThatFastRomWasOff)
{
    PortOptions o;
    // Only bit 9 is set, so switch 0 (FastROM) starts off and the header map reads $20.
    o.switchFlags = 1u << 9;  // FastROM off
    PortImage p = port(o);
    ASSERT_EQ(p.image[0x7FD5], 0x20);
    p.setChip(2);
    // Bit 7 of config byte 15 records that FastROM was off before a chip was chosen.
    EXPECT_EQ(p.image[0x13B00 + 15], 0x82);
    p.setChip(4);
    EXPECT_EQ(p.image[0x13B00 + 15], 0x84) << "the memory passes from chip to chip";
    // Returning to no chip clears byte 15 and leaves FastROM off, as it was originally.
    p.setChip(0);
    EXPECT_FALSE(p.switchOn(0));
    EXPECT_EQ(p.image[0x7FD5], 0x20);
    EXPECT_EQ(p.image[0x13B00 + 15], 0x00);
    EXPECT_TRUE(p.switchOn(9)) << "other switches stay";

    // With no chip ever set, taking "none" turns FastROM on.
    PortImage q = port(o);
    // With no chip ever set, bit 7 of byte 15 records nothing.
    q.setChip(0);
    EXPECT_TRUE(q.switchOn(0));
    EXPECT_EQ(q.image[0x7FD5], 0x30);
}
