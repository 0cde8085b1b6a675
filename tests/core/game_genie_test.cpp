#include "core/game_genie.h"

#include "core/checksums.h"
#include "core/port_image.h"
#include "tests/fixtures/nes_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace mrv {
namespace {

using fixture::kPrgBankSize;
using fixture::NesHeader;
using fixture::NesRomOptions;

// ---- splitting and decoding ---------------------------------------------------------------------------------

TEST(SplitCodes, SeparatorsAndEmptyTokens)
{
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {" sxiopo , AATOZE; ", {"sxiopo", "AATOZE"}},
        {"SXIOPO\nGOSSIP\r\n\tZEXPYGLA\v\fAAAAAA", {"SXIOPO", "GOSSIP", "ZEXPYGLA", "AAAAAA"}},
        {"SX-IOPO,,;;  ,", {"SX-IOPO"}},
        {" ,; \n;, ", {}},
        {"", {}},
        // Bytes above $7F are ordinary characters, never separators: a pasted no-break space (C2 A0) or en dash
        // stays inside its token.
        {"SXIOPO\xC2\xA0GOSSIP", {"SXIOPO\xC2\xA0GOSSIP"}},
        {"SX\xE2\x80\x93IOPO x", {"SX\xE2\x80\x93IOPO", "x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCodes(c.text), c.want) << c.text;
}

TEST(DecodeGameGenie, PublishedAndCornerCodes)
{
    struct Case {
        std::string input;
        std::string code;
        unsigned address;
        unsigned value;
        int compare;
    };
    const std::vector<Case> cases = {
        {"SXIOPO", "SXIOPO", 0x91D9, 0xAD, -1},   // Super Mario Bros., infinite lives
        {"SX-IOPO", "SXIOPO", 0x91D9, 0xAD, -1},
        {" sx iopo\t", "SXIOPO", 0x91D9, 0xAD, -1},
        {"GOSSIP", "GOSSIP", 0xD1DD, 0x14, -1},   // the six-letter example of the code-format notes
        {"ZEXPYGLA", "ZEXPYGLA", 0x94A7, 0x02, 0x03}, // the eight-letter example
        {"zexp-ygla", "ZEXPYGLA", 0x94A7, 0x02, 0x03},
        {"AAAAAA", "AAAAAA", 0x8000, 0x00, -1},
        {"NNNNNNNN", "NNNNNNNN", 0xFFFF, 0xFF, 0xFF},
        {"NNNNNN", "NNNNNN", 0xFFFF, 0xFF, -1},
    };
    for (const auto& c : cases) {
        const GgCode g = decodeGameGenie(c.input);
        EXPECT_TRUE(g.ok) << c.input;
        EXPECT_EQ(g.error, "") << c.input;
        EXPECT_EQ(g.code, c.code) << c.input;
        EXPECT_EQ(g.address, c.address) << c.input;
        EXPECT_EQ(g.value, c.value) << c.input;
        EXPECT_EQ(g.compare, c.compare) << c.input;
    }
}

TEST(DecodeGameGenie, EveryLetterInEveryPositionReachesItsBits)
{
    // Each letter value alone in one position, the others A (0): the decoded fields must be exactly that letter's
    // bits moved to where the standard layout puts them. Catches a swapped letter table or a misplaced shift.
    const std::string letters = "APZLGITYEOXUKSVN";
    for (int pos = 0; pos < 8; ++pos) {
        for (int v = 0; v < 16; ++v) {
            std::string s(8, 'A');
            s[pos] = letters[v];
            const GgCode g = decodeGameGenie(s);
            ASSERT_TRUE(g.ok);
            unsigned addr = 0x8000, value = 0, cmp = 0;
            switch (pos) {
            case 0: value = ((v & 8) << 4) | (v & 7); break;
            case 1: value = (v & 7) << 4; addr |= (v & 8) << 4; break;
            case 2: addr |= (v & 7) << 4; break;
            case 3: addr |= ((v & 7) << 12) | (v & 8); break;
            case 4: addr |= ((v & 8) << 8) | (v & 7); break;
            case 5: addr |= (v & 7) << 8; cmp = v & 8; break;
            case 6: cmp = ((v & 8) << 4) | (v & 7); break;
            case 7: cmp = (v & 7) << 4; value = v & 8; break;
            }
            EXPECT_EQ(g.address, addr) << s;
            EXPECT_EQ(g.value, value) << s;
            EXPECT_EQ(g.compare, int(cmp)) << s;
        }
    }
    // In a six-letter code the fifth letter's high bit is the value's bit 3.
    EXPECT_EQ(decodeGameGenie("AAAAAE").value, 8);
    EXPECT_EQ(decodeGameGenie("AAAAAE").compare, -1);
}

TEST(DecodeGameGenie, BadCodesAreResultsWithTheirMessage)
{
    struct Case {
        std::string input;
        std::string code;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"SXIOP", "SXIOP", "a Game Genie code has 6 or 8 letters"},
        {"SXIOPOSXI", "SXIOPOSXI", "a Game Genie code has 6 or 8 letters"},
        {"SXIOPOS", "SXIOPOS", "a Game Genie code has 6 or 8 letters"},
        {"", "", "a Game Genie code has 6 or 8 letters"},
        {"- -", "", "a Game Genie code has 6 or 8 letters"},
        {"SXIOPB", "SXIOPB", "not a Game Genie letter: B"},
        {"sxiopb", "SXIOPB", "not a Game Genie letter: B"},
        {"BXIOPC", "BXIOPC", "not a Game Genie letter: B"}, // the first bad letter from the left
        {"SXI0PO", "SXI0PO", "not a Game Genie letter: 0"},
        // Non-ASCII input: a byte above $7F is neither white space nor a letter, and is never case-converted (in a
        // Latin-1 locale toupper would turn $E9 into $C9 and isspace would drop $A0).
        {"SXIOP\xE9", "SXIOP\xE9", "not a Game Genie letter: \xE9"},
        {"SXIOP\xA0", "SXIOP\xA0", "not a Game Genie letter: \xA0"},
        // A pasted en dash (3 bytes of UTF-8) is named whole, so the message stays valid text.
        {"SXIOP\xE2\x80\x93", "SXIOP\xE2\x80\x93", "not a Game Genie letter: \xE2\x80\x93"},
        {"SXI\xE2\x80\x93O", "SXI\xE2\x80\x93O", "a Game Genie code has 6 or 8 letters"},
    };
    for (const auto& c : cases) {
        const GgCode g = decodeGameGenie(c.input);
        EXPECT_FALSE(g.ok) << c.input;
        EXPECT_EQ(g.code, c.code) << c.input;
        EXPECT_EQ(g.error, c.error) << c.input;
    }
}

// ---- applying codes -------------------------------------------------------------------------------------------

struct Paste {
    int bank;
    std::size_t at;
};

// A stand-in port: seeded noise that matches no NES bank, with copies of chosen banks pasted at chosen offsets.
// It carries a valid-looking LoROM header area so the checksum can be fixed and tested.
Bytes portWith(const Bytes& nes, std::size_t prgStart, const std::vector<Paste>& pastes, std::size_t size = 0x40000)
{
    Bytes img = mrv::fixture::seededNoise(size, 99);
    for (const auto& p : pastes)
        std::memcpy(&img[p.at], &nes[prgStart + p.bank * kPrgBankSize], kPrgBankSize);
    return img;
}

const Bytes& bytesOf(const PortImage& p) { return p.image; }

unsigned char nesByte(const Bytes& nes, std::size_t prgStart, int bank, unsigned address)
{
    return nes[prgStart + bank * kPrgBankSize + (address & 0x3FFF)];
}

// Eight-letter code for address/value/compare: the inverse of the layout, used to aim codes at chosen bytes.
std::string encode(unsigned address, unsigned value, int compare)
{
    const std::string L = "APZLGITYEOXUKSVN";
    int d[8] = {};
    const unsigned a = address - 0x8000;
    d[0] = ((value >> 4) & 8) | (value & 7);
    d[1] = ((value >> 4) & 7) | ((a >> 4) & 8);
    d[2] = ((a >> 4) & 7);
    d[3] = ((a >> 12) & 7) | (a & 8);
    d[4] = ((a >> 8) & 8) | (a & 7);
    std::string s;
    if (compare < 0) {
        d[5] = ((a >> 8) & 7) | (value & 8);
        for (int i = 0; i < 6; ++i)
            s += L[d[i]];
    } else {
        const unsigned c = static_cast<unsigned>(compare);
        d[2] |= 8; // the letter that marks an eight-letter code (no part of the address)
        d[5] = ((a >> 8) & 7) | (c & 8);
        d[6] = ((c >> 4) & 8) | (c & 7);
        d[7] = ((c >> 4) & 7) | (value & 8);
        for (int i = 0; i < 8; ++i)
            s += L[d[i]];
    }
    return s;
}

TEST(ApplyGameGenie, EncoderRoundTripsThroughDecoder)
{
    EXPECT_EQ(encode(0x91D9, 0xAD, -1), "SXIOPO");
    EXPECT_EQ(encode(0x94A7, 0x02, 0x03), "ZEXPYGLA");
}

TEST(ApplyGameGenie, TooSmallNesRomLeavesPortUntouched)
{
    const Bytes headerOnly = fixture::nesHeader(NesRomOptions{});
    NesRomOptions trainer;
    trainer.trainer = true;
    Bytes trainerOnly = fixture::nesHeader(trainer);
    trainerOnly.resize(528, 0x11);
    for (const Bytes& nes : {headerOnly, trainerOnly, Bytes{}}) {
        PortImage port(mrv::fixture::seededNoise(0x10000, 5));
        const Bytes before = bytesOf(port);
        const auto r = applyGameGenie(port, nes, {"SXIOPO", "SXIOP", "zexpygla"});
        ASSERT_EQ(r.size(), 3u);
        for (const auto& x : r)
            EXPECT_EQ(x.message, "the NES ROM is too small");
        EXPECT_TRUE(r[0].ok);
        EXPECT_EQ(r[0].address, 0x91D9);
        EXPECT_FALSE(r[1].ok);
        EXPECT_EQ(r[1].error, "a Game Genie code has 6 or 8 letters");
        EXPECT_EQ(r[2].code, "ZEXPYGLA");
        EXPECT_EQ(r[2].patched + r[2].skipped, 0);
        EXPECT_EQ(bytesOf(port), before); // the (wrong) checksum of the noise is not fixed either
    }
}

TEST(ApplyGameGenie, NoBankToMatchGivesNothingMatchedAndFixesChecksum)
{
    NesRomOptions blank;
    blank.blankPrg = true;
    Bytes shortPrg = fixture::nesHeader(NesRomOptions{});
    shortPrg.resize(16 + kPrgBankSize - 1, 0x42); // less than one whole bank after the header
    for (const Bytes& nes : {fixture::makeNesRom(blank), shortPrg}) {
        PortImage port(mrv::fixture::seededNoise(0x40000, 6));
        ASSERT_FALSE(port.checksumOk());
        const auto r = applyGameGenie(port, nes, {"SXIOPO", "ZEXPYGLA", "GOSSIP"});
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].message, "$91D9: nothing matched");
        EXPECT_EQ(r[1].message, "$94A7: nothing matched (compare byte)");
        EXPECT_EQ(r[2].message, "$D1DD: nothing matched");
        EXPECT_TRUE(port.checksumOk());
    }
}

TEST(ApplyGameGenie, BanksServeTheirHalfOfTheAddressSpace)
{
    // Two banks: $8000-$BFFF is bank 0, $C000-$FFFF is bank 1 (the fixed bank).
    const NesRomOptions o; // iNES, 2 banks
    const Bytes nes = fixture::makeNesRom(o);
    const std::size_t s = fixture::prgOffset(o);
    PortImage port(portWith(nes, s, {{0, 0x10000}, {1, 0x20000}, {0, 0x31000}}));
    const Bytes before = bytesOf(port);
    const unsigned lo = 0x9234, hi = 0xE5A1;
    const auto r = applyGameGenie(port, nes, {encode(lo, 0x5A, -1), encode(hi, 0xC3, -1)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].patched, 2);
    EXPECT_EQ(r[0].message, "$9234 = $5A: 2 byte(s) patched");
    EXPECT_EQ(r[1].patched, 1);
    EXPECT_EQ(r[1].message, "$E5A1 = $C3: 1 byte(s) patched");
    const Bytes& after = bytesOf(port);
    EXPECT_EQ(after[0x10000 + 0x1234], 0x5A);
    EXPECT_EQ(after[0x31000 + 0x1234], 0x5A);
    EXPECT_EQ(after[0x20000 + 0x25A1], 0xC3);
    // Nothing else changed apart from the SNES header's checksum bytes.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i] && (i < 0x7FDC || i > 0x7FDF))
            ++changed;
    EXPECT_EQ(changed, 3u);
    EXPECT_TRUE(port.checksumOk());
}

TEST(ApplyGameGenie, OneBankServesBothHalvesAndManyBanksShareTheLow)
{
    {
        NesRomOptions o;
        o.prgBanks = 1;
        const Bytes nes = fixture::makeNesRom(o);
        PortImage port(portWith(nes, 16, {{0, 0x10000}}));
        const auto r = applyGameGenie(port, nes, {encode(0x8010, 1, -1), encode(0xC020, 2, -1)});
        EXPECT_EQ(r[0].patched, 1);
        EXPECT_EQ(r[1].patched, 1);
        EXPECT_EQ(bytesOf(port)[0x10010], 1);
        EXPECT_EQ(bytesOf(port)[0x10020], 2);
    }
    {
        // Four banks, headerless: $8000-$BFFF is every bank but the last, lowest first; the last serves $C000 up.
        NesRomOptions o;
        o.prgBanks = 4;
        o.header = NesHeader::None;
        o.chrBanks = 0;
        const Bytes nes = fixture::makeNesRom(o);
        PortImage port(portWith(nes, 0, {{2, 0x10000}, {0, 0x14000}, {3, 0x18000}, {1, 0x1C000}}));
        const auto r = applyGameGenie(port, nes, {encode(0x8100, 7, -1), encode(0xC100, 8, -1)});
        EXPECT_EQ(r[0].patched, 3);
        EXPECT_EQ(r[1].patched, 1);
        EXPECT_EQ(bytesOf(port)[0x10100], 7);
        EXPECT_EQ(bytesOf(port)[0x14100], 7);
        EXPECT_EQ(bytesOf(port)[0x1C100], 7);
        EXPECT_EQ(bytesOf(port)[0x18100], 8);
    }
}

TEST(ApplyGameGenie, TrainerMovesTheProgramStart)
{
    NesRomOptions o;
    o.trainer = true;
    const Bytes nes = fixture::makeNesRom(o);
    ASSERT_EQ(fixture::prgOffset(o), 528u);
    PortImage port(portWith(nes, 528, {{0, 0x20000}}));
    const auto r = applyGameGenie(port, nes, {encode(0x8003, 0x99, -1)});
    EXPECT_EQ(r[0].patched, 1);
    EXPECT_EQ(bytesOf(port)[0x20003], 0x99);
}

TEST(ApplyGameGenie, CompareByteSelectsBanks)
{
    NesRomOptions o;
    o.prgBanks = 3;
    const Bytes nes = fixture::makeNesRom(o);
    const std::size_t s = 16;
    PortImage port(portWith(nes, s, {{0, 0x10000}, {1, 0x20000}}));
    const unsigned addr = 0x8777;
    const unsigned char b1 = nesByte(nes, s, 1, addr);
    ASSERT_NE(nesByte(nes, s, 0, addr), b1);
    unsigned char none = 0;
    while (none == nesByte(nes, s, 0, addr) || none == b1)
        ++none;
    const auto r = applyGameGenie(port, nes, {encode(addr, 0x3C, b1), encode(addr, 0x3D, none)});
    EXPECT_EQ(r[0].patched, 1);
    char want[80];
    std::snprintf(want, sizeof want, "$8777 = $3C (if $%02X): 1 byte(s) patched", b1);
    EXPECT_EQ(r[0].message, want);
    EXPECT_EQ(bytesOf(port)[0x20777], 0x3C);
    EXPECT_NE(bytesOf(port)[0x10777], 0x3C);
    EXPECT_EQ(r[1].patched, 0);
    EXPECT_EQ(r[1].message, "$8777: nothing matched (compare byte)");
}

TEST(ApplyGameGenie, PortCodeAtTheSpotIsSkipped)
{
    const Bytes nes = fixture::makeNesRom();
    const std::size_t s = 16;
    Bytes img = portWith(nes, s, {{1, 0x10000}, {1, 0x24000}});
    img[0x10000 + 0x0456] ^= 0xFF; // the port's own code sits at this spot in the first copy
    img[0x10000 + 0x0457] ^= 0xFF;
    img[0x24000 + 0x0457] ^= 0xFF; // and in both copies for the next byte
    PortImage port(std::move(img));
    const auto r = applyGameGenie(port, nes, {encode(0xC456, 0x11, -1), encode(0xC457, 0x22, -1)});
    EXPECT_EQ(r[0].patched, 1);
    EXPECT_EQ(r[0].skipped, 1);
    EXPECT_EQ(r[0].message, "$C456 = $11: 1 byte(s) patched, some copies skipped (port code there)");
    EXPECT_EQ(bytesOf(port)[0x24456], 0x11);
    EXPECT_NE(bytesOf(port)[0x10456], 0x11);
    EXPECT_EQ(r[1].patched, 0);
    EXPECT_EQ(r[1].skipped, 2);
    EXPECT_EQ(r[1].message, "$C457: the port changed that spot - not applied");
}

TEST(ApplyGameGenie, LaterCodeForTheSameSpotWinsAndNamesTheEarlier)
{
    const Bytes nes = fixture::makeNesRom();
    PortImage port(portWith(nes, 16, {{1, 0x10000}}));
    const std::string a = encode(0xD000, 0x01, -1), b = encode(0xD000, 0x02, -1);
    const std::string other = encode(0xD001, 0x03, -1);
    const auto r = applyGameGenie(port, nes, {a, other, b, b});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].message, "$D000 = $01: 1 byte(s) patched");
    EXPECT_EQ(r[1].message, "$D001 = $03: 1 byte(s) patched");
    // The snapshot still holds the NES byte, so the second code writes although the first changed the port.
    EXPECT_EQ(r[2].message, "$D000 = $02: 1 byte(s) patched - replaces " + a + " (same address: the later code wins)");
    // The same code again names the first differing writer, not itself.
    EXPECT_EQ(r[3].message, "$D000 = $02: 1 byte(s) patched - replaces " + a + " (same address: the later code wins)");
    EXPECT_EQ(bytesOf(port)[0x11000], 0x02);

    PortImage again(portWith(nes, 16, {{1, 0x10000}}));
    const auto twice = applyGameGenie(again, nes, {"sx-iopo", "SXIOPO"});
    EXPECT_EQ(twice[1].message.find("replaces"), std::string::npos);
}

TEST(ApplyGameGenie, CopyNeedsFourKilobyteAlignmentAndNearlyAllBytes)
{
    const Bytes nes = fixture::makeNesRom();
    const std::size_t s = 16;
    const unsigned addr = 0xC101; // offset $101: not a sample position (samples are every 16th byte)
    struct Case {
        const char* what;
        std::size_t at;
        std::size_t changedSamples;
        std::size_t changedOthers;
        bool copy;
    };
    const std::vector<Case> cases = {
        {"exact", 0x11000, 0, 0, true},
        {"not 4 KB aligned", 0x11800, 0, 0, false},
        {"64 samples differ", 0x11000, 64, 0, true},
        {"65 samples differ", 0x11000, 65, 0, false},
        {"1,024 bytes differ", 0x11000, 0, 1024, true},
        {"1,025 bytes differ", 0x11000, 0, 1025, false},
        {"64 samples and 960 others differ", 0x11000, 64, 960, true},
        {"64 samples and 961 others differ", 0x11000, 64, 961, false},
    };
    for (const auto& c : cases) {
        Bytes img = portWith(nes, s, {{1, c.at}});
        // Change samples from the end of the window backwards and other bytes (never offset $101) likewise.
        for (std::size_t k = 0; k < c.changedSamples; ++k)
            img[c.at + kPrgBankSize - 16 - 16 * k] ^= 0x5A;
        std::size_t done = 0;
        for (std::size_t off = kPrgBankSize - 1; done < c.changedOthers; --off)
            if (off % 16 != 0 && off != (addr & 0x3FFF)) {
                img[c.at + off] ^= 0xA5;
                ++done;
            }
        PortImage port(std::move(img));
        const auto r = applyGameGenie(port, nes, {encode(addr, 0x77, -1)});
        EXPECT_EQ(r[0].patched, c.copy ? 1 : 0) << c.what;
    }
}

TEST(ApplyGameGenie, BlankBanksAreNeverSearched)
{
    // A bank that is $FF at 960 or more sample positions has no copies even where the port holds it byte for byte.
    NesRomOptions o;
    o.prgBanks = 1;
    o.header = NesHeader::None;
    o.chrBanks = 0;
    Bytes nes = fixture::makeNesRom(o);
    for (std::size_t k = 0; k < 960; ++k)
        nes[16 * k] = 0xFF;
    PortImage port(portWith(nes, 0, {{0, 0x10000}}));
    const auto r = applyGameGenie(port, nes, {encode(0x8001, 0x12, -1)});
    EXPECT_EQ(r[0].message, "$8001: nothing matched");

    for (std::size_t k = 959; k < 1024; ++k)
        nes[16 * k] = 0x00; // now only 959 $FF samples: a real bank
    PortImage port2(portWith(nes, 0, {{0, 0x10000}}));
    EXPECT_EQ(applyGameGenie(port2, nes, {encode(0x8001, 0x12, -1)})[0].patched, 1);
}

TEST(ApplyGameGenie, NesRomStoredInThePortIsNeverPatched)
{
    // The port carries the NES file at $1FFF0, so its bank 0 starts on the 4 KB boundary $20000 and would be a
    // perfect copy; a real copy sits at $30000. Only the real copy may change, and the stored file keeps its digest.
    const NesRomOptions o;
    const Bytes nes = fixture::makeNesRom(o);
    Bytes img = portWith(nes, 16, {{0, 0x30000}});
    const std::size_t stored = 0x1FFF0;
    std::memcpy(&img[stored], nes.data(), nes.size());
    std::memcpy(&img[0x7C00], "QKMF", 4);
    const std::string sha = sha256Hex(nes);
    for (std::size_t i = 0; i < 32; ++i)
        img[0x7C50 + i] = static_cast<unsigned char>(std::stoul(sha.substr(2 * i, 2), nullptr, 16));
    PortImage port(std::move(img));
    ASSERT_EQ(port.embeddedNesOffset(), std::int32_t(stored));

    const auto r = applyGameGenie(port, nes, {encode(0x8123, 0x66, -1)});
    EXPECT_EQ(r[0].message, "$8123 = $66: 1 byte(s) patched");
    EXPECT_EQ(bytesOf(port)[0x30123], 0x66);
    EXPECT_EQ(port.embeddedNes(), nes);
}

TEST(ApplyGameGenie, UniformDataMatchesEveryWindow)
{
    // A port of zero bytes and an NES ROM of 255 zero banks: every window passes the sampled test and the full
    // comparison for every bank. Each serving bank writes into each window; $8005 and $C005 land on the same
    // offset of every window, so the second code replaces the first there.
    NesRomOptions o;
    o.prgBanks = 255;
    o.chrBanks = 0;
    Bytes nes = fixture::nesHeader(o);
    nes.resize(16 + 255 * kPrgBankSize, 0);
    PortImage port(Bytes(0x100000, 0));
    const std::size_t windows = (0x100000 - kPrgBankSize) / 4096 + 1;
    const auto r = applyGameGenie(port, nes, {encode(0x8005, 0xAD, -1), encode(0xC005, 0xAE, 0)});
    EXPECT_EQ(r[0].patched, int(254 * windows));
    EXPECT_EQ(r[1].patched, int(windows));
    EXPECT_EQ(r[0].message.find("replaces"), std::string::npos);
    EXPECT_NE(r[1].message.find(" - replaces "), std::string::npos);
    for (std::size_t j = 0; j + kPrgBankSize <= 0x100000; j += 4096)
        EXPECT_EQ(bytesOf(port)[j + 5], 0xAE);
}


// The procedure written out plainly: a full snapshot of the port, every window compared sample by sample and byte by
// byte, and a record of all writes searched from the start. The library keeps originals instead of a snapshot,
// shares the search of identical banks and stops comparisons early; none of that may change a result.
std::vector<GgResult> plainApply(PortImage& port, const Bytes& nes, const std::vector<std::string>& codes)
{
    const std::size_t bank = kPrgBankSize; // headerless NES files only
    const std::size_t count = nes.size() / bank;
    const Bytes snapshot = port.image;
    std::vector<std::vector<std::size_t>> copies(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* b = &nes[i * bank];
        int blank = 0;
        for (std::size_t k = 0; k < 1024; ++k)
            blank += b[16 * k] == 0xFF;
        for (std::size_t j = 0; blank < 960 && j + bank <= snapshot.size(); j += 4096) {
            int samples = 0, bytes = 0;
            for (std::size_t k = 0; k < 1024; ++k)
                samples += b[16 * k] == snapshot[j + 16 * k];
            for (std::size_t k = 0; samples >= 960 && k < bank; ++k)
                bytes += b[k] == snapshot[j + k];
            if (samples >= 960 && bytes >= 15360)
                copies[i].push_back(j);
        }
    }
    std::vector<std::pair<std::size_t, std::string>> record;
    std::vector<GgResult> out;
    for (const auto& text : codes) {
        const GgCode c = decodeGameGenie(text);
        GgResult r{c.code, c.ok, c.error, c.address, c.value, c.compare, 0, 0, c.error};
        if (c.ok) {
            std::vector<std::size_t> serving;
            if (c.address >= 0xC000)
                serving.push_back(count - 1);
            else if (count == 1)
                serving.push_back(0);
            else
                for (std::size_t i = 0; i + 1 < count; ++i)
                    serving.push_back(i);
            std::string replaced;
            for (std::size_t i : serving) {
                const unsigned char b = nes[i * bank + (c.address & 0x3FFF)];
                if (c.compare >= 0 && b != c.compare)
                    continue;
                for (std::size_t j : copies[i]) {
                    const std::size_t p = j + (c.address & 0x3FFF);
                    if (snapshot[p] != b) {
                        ++r.skipped;
                        continue;
                    }
                    for (const auto& [at, who] : record)
                        if (replaced.empty() && at == p && who != c.code)
                            replaced = who;
                    port.image[p] = c.value;
                    ++r.patched;
                    record.emplace_back(p, c.code);
                }
            }
            char buf[160];
            char cmp[16] = "";
            if (c.compare >= 0)
                std::snprintf(cmp, sizeof cmp, " (if $%02X)", unsigned(c.compare));
            if (r.patched > 0)
                std::snprintf(buf, sizeof buf, "$%04X = $%02X%s: %d byte(s) patched%s", unsigned(c.address),
                              unsigned(c.value), cmp, r.patched,
                              r.skipped > 0 ? ", some copies skipped (port code there)" : "");
            else if (r.skipped > 0)
                std::snprintf(buf, sizeof buf, "$%04X: the port changed that spot - not applied", unsigned(c.address));
            else
                std::snprintf(buf, sizeof buf, "$%04X: nothing matched%s", unsigned(c.address),
                              c.compare >= 0 ? " (compare byte)" : "");
            r.message = buf;
            if (!replaced.empty())
                r.message += " - replaces " + replaced + " (same address: the later code wins)";
        }
        out.push_back(r);
    }
    if (!codes.empty())
        port.fixChecksum();
    return out;
}

TEST(ApplyGameGenie, SameResultsAsThePlainProcedure)
{
    // Low-entropy banks pasted (often damaged, sometimes identical or overlapping) into low-entropy ports, and codes
    // that keep hitting the same addresses, repeat each other and use real or wrong compare bytes.
    std::mt19937 rng(7);
    int replaced = 0, skipped = 0;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const std::size_t banks = 1 + rng() % 3;
        Bytes nes(banks * kPrgBankSize);
        for (auto& c : nes)
            c = static_cast<unsigned char>(rng() % 4);
        if (banks > 1 && rng() % 3 == 0)
            std::memcpy(&nes[kPrgBankSize], &nes[0], kPrgBankSize);
        const std::size_t size = (2 + rng() % 6) * kPrgBankSize + (rng() % 4) * 4096;
        Bytes img(size);
        for (auto& c : img)
            c = static_cast<unsigned char>(rng() % 4);
        for (int k = int(rng() % 5); k > 0; --k) {
            const std::size_t at = rng() % ((size - kPrgBankSize) / 4096 + 1) * 4096;
            std::memcpy(&img[at], &nes[(rng() % banks) * kPrgBankSize], kPrgBankSize);
            for (int m = int(rng() % 3 == 0 ? rng() % 800 : rng() % 20); m > 0; --m)
                img[at + rng() % kPrgBankSize] ^= static_cast<unsigned char>(1 + rng() % 3);
        }
        std::vector<std::string> codes;
        unsigned address = 0x8000 + rng() % 0x8000;
        for (int k = int(1 + rng() % 8); k > 0; --k) {
            if (rng() % 2)
                address = 0x8000 + rng() % 0x8000;
            int compare = -1;
            if (rng() % 2)
                compare = rng() % 2 ? nes[(address >= 0xC000 ? banks - 1 : rng() % banks) * kPrgBankSize +
                                          (address & 0x3FFF)]
                                    : int(rng() % 6);
            codes.push_back(!codes.empty() && rng() % 6 == 0 ? codes[rng() % codes.size()]
                                                             : encode(address, rng() % 256, compare));
        }
        PortImage got{Bytes(img)}, want{Bytes(img)};
        const auto a = applyGameGenie(got, nes, codes);
        const auto b = plainApply(want, nes, codes);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].message, b[i].message) << codes[i];
            EXPECT_EQ(a[i].patched, b[i].patched) << codes[i];
            EXPECT_EQ(a[i].skipped, b[i].skipped) << codes[i];
            replaced += a[i].message.find(" - replaces ") != std::string::npos;
            skipped += a[i].skipped > 0;
        }
        ASSERT_EQ(bytesOf(got), bytesOf(want));
    }
    EXPECT_GT(replaced, 20); // the rounds reach the cases that matter
    EXPECT_GT(skipped, 2);
}

} // namespace
} // namespace mrv
