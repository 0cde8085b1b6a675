// Switch flags, palette table, controller map and config block of a port.

#include "core/port_image.h"

#include "core/byte_io.h"
#include "tests/fixtures/port_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using mrv::Bytes;
using mrv::PortImage;
using mrv::fixture::PortOptions;

namespace {

// Wraps a fresh fixture image; by default its flags have bits 0, 9, 24 and 25 set.
PortImage port(const PortOptions& o = {})
{
    return PortImage(mrv::fixture::makePort(o));
}

// Builds a port whose doc gives the given text as its switch list. An empty string gives the port
// no list.
PortImage withSwitches(const std::string& json)
{
    PortOptions o;
    o.switchesJson = json;
    return port(o);
}

} // namespace

TEST(PortSwitches, TableHasTheEighteenRowsInPageOrder)
{
    // switchTable returns one shared table: two calls give the same address.
    const auto& table = mrv::switchTable();
    EXPECT_EQ(&table, &mrv::switchTable());
    ASSERT_EQ(table.size(), 18u);
    const int bits[] = {9, 20, 29, 21, 24, 25, 26, 30, 31, 27, 19, 11, 1, 8, 10, 14, 12, 0};
    std::set<std::string> keys;
    // The rows' bits follow page order, and the set confirms that all eighteen keys differ.
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].bit, bits[i]);
        keys.insert(table[i].key);
    }
    EXPECT_EQ(keys.size(), 18u);

    EXPECT_STREQ(table[0].key, "soft_reset");
    EXPECT_STREQ(table[0].label, "Soft reset (L+R+Select+Start)");
    EXPECT_STREQ(table[0].group, "Controls");
    EXPECT_STREQ(table[3].help,
                 "Save the game's progress with L+R+X and load it with L+R+Y (not a save state). It goes into the "
                 "cartridge's battery save: the .srm file your emulator or FXPak Pro keeps for the ROM (FXPak: "
                 "/sd2snes/saves/). Copy the .srm to back up or move saves.");
    EXPECT_STREQ(table[2].help, "L+R+Start+X = faster, +Y = slower: 1/10, 1/4, 1/2, 3/4, 1x, 1.5x, 2x, MAX.");
    EXPECT_STREQ(table[16].key, "msu1");
    EXPECT_STREQ(table[16].label, "MSU-1 music (your own tracks)");
    EXPECT_STREQ(table[17].key, "fastrom");
    EXPECT_STREQ(table[17].group, "System");
    EXPECT_STREQ(table[17].help, "3.58 MHz ROM access (needs 120 ns ROM; every flash cart is).");
    std::set<std::string> groups;
    for (const auto& row : table)
        groups.insert(row.group);
    EXPECT_EQ(groups, (std::set<std::string>{"Controls", "Splash", "Extras", "Accuracy", "System"}));
}

TEST(PortSwitches, FlagsNeedTheWordButNotTheMagic)
{
    // The flags are the u32 at 0x7C14. An image of 0x7C18 bytes holds them, with no magic needed;
    // one byte fewer reads as 0.
    Bytes b(0x7C18, 0x00);
    mrv::writeU32(b, 0x7C14, 0x80000201u);
    EXPECT_EQ(PortImage(Bytes(b)).switchFlags(), 0x80000201u);
    b.pop_back();
    EXPECT_EQ(PortImage(std::move(b)).switchFlags(), 0u);

    PortImage p = port();
    EXPECT_EQ(p.switchFlags(), (1u << 0) | (1u << 9) | (1u << 24) | (1u << 25));
    EXPECT_TRUE(p.switchOn(9));
    // Bit numbers are taken modulo 32, so 41 tests bit 9.
    EXPECT_TRUE(p.switchOn(9 + 32));
    EXPECT_FALSE(p.switchOn(10));
    EXPECT_FALSE(p.switchOn(33)) << "bit 33 tests bit 1";
    p.setSwitch(1, true);
    EXPECT_TRUE(p.switchOn(33));
}

TEST(PortSwitches, OfferedSwitchesFollowTheDocList)
{
    PortImage all = withSwitches("");
    for (const auto& row : mrv::switchTable())
        EXPECT_TRUE(all.switchOffered(row.bit));
    // With no list, every bit is offered, even bit 2, which no table row uses.
    EXPECT_TRUE(all.switchOffered(2));

    PortImage some = withSwitches("[9, 12]");
    for (const auto& row : mrv::switchTable())
        EXPECT_EQ(some.switchOffered(row.bit), row.bit == 9 || row.bit == 12) << row.key;

    // A list of nothing but junk is empty, so everything is offered again.
    EXPECT_TRUE(withSwitches(R"(["9", 40])").switchOffered(30));
}

TEST(PortSwitches, SetSwitchChangesOneBit)
{
    struct Case {
        int bit;
        bool on;
        std::uint32_t flags;
    };
    const std::uint32_t base = (1u << 0) | (1u << 9) | (1u << 24) | (1u << 25);
    // Bit 41 clears bit 9, again modulo 32. No case touches bit 0, and the fixture's map byte 0x30
    // must stay as it is.
    for (const Case c : {Case{9, false, base & ~(1u << 9)}, Case{9, true, base}, Case{31, true, base | (1u << 31)},
                         Case{22, true, base | (1u << 22)}, Case{41, false, base & ~(1u << 9)},
                         Case{24, false, base & ~(1u << 24)}}) {
        PortImage p = port();
        p.setSwitch(c.bit, c.on);
        EXPECT_EQ(p.switchFlags(), c.flags) << c.bit;
        EXPECT_EQ(p.image[0x7FD5], 0x30) << "only the FastROM switch touches the header";
    }
}

TEST(PortSwitches, FastRomIsRefusedWhileAChipIsSet)
{
    // Bit numbers count modulo 32: 32 and 64 reach the FastROM flag as 0 does, and are refused alike.
    for (int chip : {1, 2, 3, 4})
        for (int bit : {0, 32, 64}) {
            SCOPED_TRACE(testing::Message() << "chip " << chip << ", bit " << bit);
            PortOptions o;
            o.chip = chip;
            PortImage p = port(o);
            const Bytes before = p.image;
            // Turning FastROM on with chip 1 to 4 throws, and the image is left unchanged.
            try {
                p.setSwitch(bit, true);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "FastROM can't be on with a SuperFX chip (SlowROM boards)");
            }
            EXPECT_EQ(p.image, before);
            EXPECT_FALSE(p.switchOn(0));
            // Turning it off, or setting any other bit, still works with a chip set.
            p.setSwitch(bit, false);  // off is always fine, and leaves the chip's header alone
            EXPECT_EQ(p.image, before);
            p.setSwitch(9, false);
            EXPECT_FALSE(p.switchOn(9));
        }
}

TEST(PortSwitches, HeaderFastRomBitFollowsTheSwitchOnPlainLoRom)
{
    struct Case {
        std::uint8_t map;
        bool on;
        std::uint8_t after;
    };
    // Only the map bytes 0x20 and 0x30 follow the switch, gaining or losing 0x10. Other values,
    // such as 0x21, 0x31, 0x23 and 0x00, stay as they are.
    for (const Case c : {Case{0x20, true, 0x30}, Case{0x30, false, 0x20}, Case{0x30, true, 0x30},
                         Case{0x20, false, 0x20}, Case{0x21, true, 0x21}, Case{0x31, false, 0x31},
                         Case{0x23, true, 0x23}, Case{0x00, true, 0x00}}) {
        for (int bit : {0, 32}) {
            PortImage p = port();
            p.image[0x7FD5] = c.map;
            p.setSwitch(bit, c.on);
            EXPECT_EQ(p.switchOn(0), c.on);
            EXPECT_EQ(p.image[0x7FD5], c.after) << std::hex << int(c.map) << " bit " << std::dec << bit;
        }
    }
    // Too short for a header: the flags change and nothing else.
    Bytes b(0x7FD6, 0x20);
    PortImage shortImage(std::move(b));
    shortImage.setSwitch(0, true);
    EXPECT_EQ(shortImage.switchFlags(), 0x20202021u);
    EXPECT_EQ(shortImage.image[0x7FD5], 0x20);
}

TEST(PortSwitches, WritesOutsideTheImageThrow)
{
    // At 0x7C16 bytes, the flags word at 0x7C14 doesn't fit: reads give 0, writes throw, and the
    // image is left unchanged.
    PortImage p(Bytes(0x7C16, 0));
    EXPECT_EQ(p.switchFlags(), 0u);
    EXPECT_THROW(p.setSwitch(3, true), std::out_of_range);
    EXPECT_THROW(p.setPaletteTable(2), std::out_of_range);
    EXPECT_EQ(p.image, Bytes(0x7C16, 0));
    // The pad map starts at 0x7C08, so entry 11 at 0x7C13 still fits and reads 0.
    EXPECT_EQ(p.padMap(11), 0);
    PortImage q(Bytes(0x7C10, 0));
    EXPECT_THROW(q.padMap(8), std::out_of_range);
    EXPECT_THROW(q.setPadMap(8, 1), std::out_of_range);
    // Negative entries throw as well; -0x7C09 would address offset -1.
    EXPECT_THROW(q.padMap(-0x8000), std::out_of_range);
    EXPECT_THROW(q.setPadMap(-0x7C09, 1), std::out_of_range);
}

TEST(PortSwitches, PaletteTableLivesInBits15To17)
{
    PortImage p = port();
    const std::uint32_t before = p.switchFlags();
    EXPECT_EQ(p.paletteTable(), 0);
    struct Case {
        unsigned table;
        int stored;
    };
    // The value is masked to three bits: 9 stores 1, 8 stores 0, and 0xFFFFFFFF stores 7.
    for (const Case c : {Case{5, 5}, Case{7, 7}, Case{9, 1}, Case{8, 0}, Case{0xFFFFFFFF, 7}}) {
        p.setPaletteTable(c.table);
        EXPECT_EQ(p.paletteTable(), c.stored);
        EXPECT_EQ(p.switchFlags() & ~(7u << 15), before) << "the other 29 bits stay";
    }
    PortOptions o;
    o.switchFlags = 0xFFFFFFFF;
    PortImage q = port(o);
    EXPECT_EQ(q.paletteTable(), 7);
    q.setPaletteTable(2);
    // With all bits set, storing 2 (binary 010) clears bits 15 and 17, that is 5 << 15.
    EXPECT_EQ(q.switchFlags(), ~(5u << 15));
}

TEST(PortSwitches, ControllerMap)
{
    PortImage p = port();
    // There are twelve entries. The fixture maps entries 0 to 9 to themselves and sets 10 and 11
    // to $FF.
    const std::uint8_t expected[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF, 0xFF};
    for (int b = 0; b < 12; ++b)
        EXPECT_EQ(p.padMap(b), expected[b]) << b;
    p.setPadMap(0, 8);
    // Only the low byte is stored: 0x1FF and -1 both become $FF.
    p.setPadMap(10, 0x1FF);
    p.setPadMap(11, -1);
    EXPECT_EQ(p.padMap(0), 8);
    EXPECT_EQ(p.padMap(10), 0xFF);
    EXPECT_EQ(p.padMap(11), 0xFF);
    EXPECT_EQ(p.image[0x7C08], 8);
    // The flags word starts right after the twelve entries (0x7C08 + 12 = 0x7C14).
    EXPECT_EQ(p.switchFlags(), port().switchFlags()) << "the flags after the table are untouched";
}

TEST(PortSwitches, ConfigBlockIsFoundByLayoutAndMagic)
{
    // The config block sits at the layout's config offset, 0x13B00 in the fixture, and begins with
    // a four-byte magic.
    EXPECT_TRUE(port().hasConfig());

    PortImage badMagic = port();
    // Breaking the magic's fourth byte hides the block. Reads then fall back to turbo 2 and chord
    // 30.
    badMagic.image[0x13B03] = '2';
    EXPECT_FALSE(badMagic.hasConfig());
    EXPECT_EQ(badMagic.turboPeriod(), 2);
    EXPECT_EQ(badMagic.chordHold(), 30);

    PortOptions o;
    o.config = false;
    EXPECT_FALSE(port(o).hasConfig());

    // The layout stays while the image shrinks under it: the block is then outside and absent.
    PortImage cut = port();
    ASSERT_TRUE(cut.hasConfig());
    // Fifteen bytes of the block remain, which is too few for it to count as present. The setter
    // then does nothing and doesn't grow the image.
    cut.image.resize(0x13B00 + 15);
    EXPECT_FALSE(cut.hasConfig());
    EXPECT_EQ(cut.turboPeriod(), 2);
    cut.setChordHold(9);
    EXPECT_EQ(cut.image.size(), 0x13B00u + 15);
}

TEST(PortSwitches, TurboPeriodAndChordHoldAreClamped)
{
    struct Case {
        int frames;
        int turbo;
        int chord;
    };
    // Turbo is clamped to 2..60 and chord to 1..255. The values are stored at block offsets 4 and
    // 5.
    for (const Case c : {Case{-5, 2, 1}, Case{0, 2, 1}, Case{1, 2, 1}, Case{2, 2, 2}, Case{30, 30, 30},
                         Case{60, 60, 60}, Case{61, 60, 61}, Case{255, 60, 255}, Case{300, 60, 255}}) {
        SCOPED_TRACE(c.frames);
        PortImage p = port();
        p.setTurboPeriod(c.frames);
        p.setChordHold(c.frames);
        EXPECT_EQ(p.turboPeriod(), c.turbo);
        EXPECT_EQ(p.chordHold(), c.chord);
        EXPECT_EQ(p.image[0x13B00 + 4], c.turbo);
        EXPECT_EQ(p.image[0x13B00 + 5], c.chord);
    }
    PortImage fixture = port();
    // The fixture's own values are 4 and 30.
    EXPECT_EQ(fixture.turboPeriod(), 4);
    EXPECT_EQ(fixture.chordHold(), 30);
}

TEST(PortSwitches, WithoutConfigBlockTimingReadsDefaultsAndSettersDoNothing)
{
    PortOptions o;
    o.config = false;
    PortImage p = port(o);
    const Bytes before = p.image;
    // With no block, the defaults are read back, and setters leave every byte unchanged.
    EXPECT_EQ(p.turboPeriod(), 2);
    EXPECT_EQ(p.chordHold(), 30);
    p.setTurboPeriod(10);
    p.setChordHold(10);
    EXPECT_EQ(p.image, before);
}
