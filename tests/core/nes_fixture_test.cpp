// The synthetic NES ROMs every other test builds on: shape, determinism and distinct program banks.
#include "tests/fixtures/games_fixture.h"
#include "tests/fixtures/nes_fixture.h"

#include "core/checksums.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mrv;
using namespace mrv::fixture;

TEST(NesFixture, LayoutOfEachVariant)
{
    for (NesHeader h : {NesHeader::Ines, NesHeader::Nes2, NesHeader::None}) {
        for (bool trainer : {false, true}) {
            NesRomOptions o;
            o.header = h;
            o.trainer = trainer;
            o.prgBanks = 3;
            o.chrBanks = 2;
            Bytes rom = makeNesRom(o);
            std::size_t head = h == NesHeader::None ? 0 : 16;
            ASSERT_EQ(rom.size(), head + (trainer ? 512 : 0) + 3 * kPrgBankSize + 2 * kChrBankSize);
            EXPECT_EQ(prgOffset(o), head + (trainer ? 512 : 0));
            EXPECT_EQ(Bytes(rom.begin() + prgOffset(o), rom.begin() + prgOffset(o) + 3 * kPrgBankSize), prgData(o));
            EXPECT_EQ(nesHeader(o), Bytes(rom.begin(), rom.begin() + head));
            EXPECT_EQ(nesPayload(o).size(), rom.size() - head);
            EXPECT_EQ(makeNesRom(o), rom); // deterministic
        }
    }
}

TEST(NesFixture, ProgramBanksAreTaggedAndDistinct)
{
    NesRomOptions o;
    o.prgBanks = 4;
    o.seed = 0x1234;
    // Banks 0 and 3 each open with a 20-byte tag that holds the two-digit bank number and the seed
    // as eight hex digits.
    Bytes b0 = prgBank(o, 0), b3 = prgBank(o, 3);
    EXPECT_EQ(std::memcmp(b0.data(), "MRV PRG 00 S00001234", 20), 0);
    EXPECT_EQ(std::memcmp(b3.data(), "MRV PRG 03 S00001234", 20), 0);
    EXPECT_EQ(b3[kPrgBankSize - 3], 0xC0); // RESET vector high byte in the last bank
    // Banks and seeds differ nearly everywhere (so a sampled comparison never confuses them).
    NesRomOptions other = o;
    other.seed = 0x1235;
    // Two comparisons against bank 0: bank 1 under the same seed, and bank 0 under the next seed.
    // Fewer than 1/64 of the positions may hold the same byte, which is 256 of 16384 if a bank is
    // 16 KB.
    for (const Bytes& x : {prgBank(o, 1), prgBank(other, 0)}) {
        std::size_t same = 0;
        for (std::size_t i = 0; i < kPrgBankSize; ++i)
            same += x[i] == b0[i];
        EXPECT_LT(same, kPrgBankSize / 64);
    }
    // With blankPrg set, a bank's content is replaced by all 0xFF bytes, tag included.
    o.blankPrg = true;
    EXPECT_EQ(prgBank(o, 2), Bytes(kPrgBankSize, 0xFF));
}

TEST(GamesFixture, SampleGamesAreDistinct)
{
    auto specs = sampleGames();
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_NE(crc32(specs[0].makeRom()), crc32(specs[1].makeRom()));
    EXPECT_NE(crc32(specs[1].makeRom()), crc32(specs[2].makeRom()));
    EXPECT_EQ(jsonQuote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // hexText gives two uppercase hex digits per byte with no separator.
    EXPECT_EQ(hexText({0x4E, 0x0A}), "4E0A");
}
