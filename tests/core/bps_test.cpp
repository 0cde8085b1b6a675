/*
 * Tests the BPS patch code in four groups: number encoding, header parsing, patch application and
 * patch creation. Expected patches are assembled byte by byte with HandPatch and the small
 * encoders n1, action and offset, so they do not depend on the library's own creator. Table-driven
 * tests pair each input with the exact PatchError text, which also pins which check fires first.
 * Created patches are checked three ways: by applyBps, by referenceApply (an unchecked decoder
 * written here), and byte for byte against plainCreate, a plain restatement of the greedy creation
 * pass.
 */
#include "core/patch.h"

#include "core/byte_io.h"
#include "core/checksums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>

using mrv::Bytes;

namespace {

// Copies each char of s as one byte with no terminator, so text("BPS1") is exactly four bytes.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A one-byte BPS number, written out by hand (values below 128 are the value with bit 7 set).
unsigned char n1(unsigned v)
{
    // EXPECT rather than ASSERT: an out-of-range value records a failure, but the byte is still
    // returned and the test goes on.
    EXPECT_LT(v, 128u);
    return static_cast<unsigned char>(0x80 | v);
}

// Action numbers of one byte: length 1..32, kind 0..3.
unsigned char action(unsigned length, unsigned kind) { return n1(((length - 1) << 2) | kind); }
// Signed offsets of one byte: -63..63.
unsigned char offset(int d) { return n1(d < 0 ? (unsigned(-d) << 1) | 1 : unsigned(d) << 1); }

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void putLe32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A patch put together byte by byte from the format: magic, head, metadata, actions, the three CRC-32s.
// Sizes are written with the library's encoder only when they do not fit in one byte.
struct HandPatch {
    // Each size below 128 is written by n1, any larger one by appendBpsNumber.
    std::uint64_t sourceSize = 0;
    std::uint64_t targetSize = 0;
    Bytes metadata;
    Bytes actions;
    // Both CRCs are written exactly as stored, not computed, so tests can plant mismatches; only
    // the patch CRC is derived, inside build.
    std::uint32_t sourceCrc = 0;
    std::uint32_t targetCrc = 0;

    // Layout: "BPS1", source size, target size, metadata length, metadata, actions, then three
    // little-endian CRC-32s.
    Bytes build() const
    {
        Bytes p = text("BPS1");
        for (std::uint64_t v : {sourceSize, targetSize, std::uint64_t(metadata.size())}) {
            if (v < 128)
                p.push_back(n1(unsigned(v)));
            else
                mrv::appendBpsNumber(p, v);
        }
        p.insert(p.end(), metadata.begin(), metadata.end());
        p.insert(p.end(), actions.begin(), actions.end());
        putLe32(p, sourceCrc);
        putLe32(p, targetCrc);
        // Computed on p before this field is appended, so it covers the magic through the target
        // CRC; editing the built bytes afterwards leaves this CRC stale, which the damaged-patch
        // rows rely on.
        putLe32(p, mrv::crc32(p.data(), p.size(), 0));
        return p;
    }
};

// Takes the sizes and CRCs from the real source and target and leaves the metadata empty, so
// whether the patch is valid depends only on the actions; callers may still change fields before
// build.
HandPatch handPatch(const Bytes& source, const Bytes& target, Bytes actions)
{
    HandPatch h;
    h.sourceSize = source.size();
    h.targetSize = target.size();
    h.actions = std::move(actions);
    h.sourceCrc = mrv::crc32(source);
    h.targetCrc = mrv::crc32(target);
    return h;
}

// Runs applyBps and returns the PatchError text, or "(no error)" on success; the output is
// discarded and any other exception type escapes to gtest.
std::string applyError(const Bytes& source, const Bytes& patch)
{
    try {
        mrv::applyBps(source, patch);
    } catch (const mrv::PatchError& e) {
        return e.what();
    }
    return "(no error)";
}

// Same pattern for readBpsHeader, which parses without applying any actions.
std::string headerError(const Bytes& patch)
{
    try {
        mrv::readBpsHeader(patch);
    } catch (const mrv::PatchError& e) {
        return e.what();
    }
    return "(no error)";
}

// Decodes a patch the plain way the format describes, with no checks at all: a second opinion on what
// our created patches mean, independent of applyBps.
Bytes referenceApply(const Bytes& source, const Bytes& patch)
{
    // Skips the four magic bytes.
    std::size_t pos = 4;
    // Each byte adds its low seven bits times shift; a byte with bit 7 set ends the number,
    // otherwise shift grows by 128 and is also added to v, so no value has two encodings. Bytes
    // 0x00 0x80: 0, then shift 128 makes v 128, then nothing more: 128.
    auto num = [&] {
        std::uint64_t v = 0, shift = 1;
        for (;;) {
            unsigned char b = patch.at(pos++);
            v += (b & 0x7F) * shift;
            if (b & 0x80)
                return v;
            shift <<= 7;
            v += shift;
        }
    };
    auto off = [&] {
        std::uint64_t n = num();
        // The low bit is the sign: 21 gives -10, 20 gives +10.
        return (n & 1) ? -std::int64_t(n >> 1) : std::int64_t(n >> 1);
    };
    // The source size is read and dropped; no size is checked here.
    num();
    const std::uint64_t targetSize = num();
    // Skips the metadata by its declared length.
    pos += num();
    Bytes out;
    std::int64_t sc = 0, tc = 0;
    // The last 12 bytes are the three CRCs; everything before them is actions.
    while (pos < patch.size() - 12) {
        std::uint64_t n = num(), len = (n >> 2) + 1;
        switch (n & 3) {
        // SourceRead takes source bytes at the output's own position, so it needs no cursor.
        case 0: for (std::uint64_t i = 0; i < len; ++i) out.push_back(source.at(out.size())); break;
        case 1: for (std::uint64_t i = 0; i < len; ++i) out.push_back(patch.at(pos++)); break;
        // SourceCopy moves the source cursor by the offset first, then advances it by one per byte
        // copied.
        case 2: sc += off(); for (std::uint64_t i = 0; i < len; ++i) out.push_back(source.at(sc++)); break;
        // Reading from out while appending to it makes a copy that starts close behind the end
        // repeat its pattern; at() throws std::out_of_range on a position past the end.
        case 3: tc += off(); for (std::uint64_t i = 0; i < len; ++i) out.push_back(out.at(tc++)); break;
        }
    }
    // Only the size is compared; the CRCs are left to applyBps.
    EXPECT_EQ(out.size(), targetSize);
    return out;
}

} // namespace

// --- numbers -----------------------------------------------------------------------------------------

TEST(BpsNumber, EncodingsFromTheFormat)
{
    struct Row {
        std::uint64_t value;
        Bytes bytes;
    };
    // Worked case 16512: the first 0x00 leaves v at 128 with shift 128, the next 0x00 adds shift
    // 16384 for 16512, and the final 0x80 adds nothing. The two largest rows show that a 64-bit
    // value needs nine or ten bytes.
    const Row rows[] = {
        {0, {0x80}},
        {1, {0x81}},
        {127, {0xFF}},
        {128, {0x00, 0x80}},
        {129, {0x01, 0x80}},
        {255, {0x7F, 0x80}},
        {256, {0x00, 0x81}},
        {16511, {0x7F, 0xFF}},
        {16512, {0x00, 0x00, 0x80}},
        {2113664, {0x00, 0x00, 0x00, 0x80}},
        {std::numeric_limits<std::int64_t>::max(), {0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0xFE}},
        {std::numeric_limits<std::uint64_t>::max(), {0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80}},
    };
    // The leading 0xAA checks that appendBpsNumber appends after existing bytes and that
    // readBpsNumber can start mid-buffer.
    for (const Row& r : rows) {
        Bytes out = {0xAA};
        mrv::appendBpsNumber(out, r.value);
        Bytes expected = {0xAA};
        expected.insert(expected.end(), r.bytes.begin(), r.bytes.end());
        EXPECT_EQ(out, expected) << r.value;

        std::size_t pos = 1;
        // readBpsNumber advances pos past the number; pos equal to the size means exactly the
        // encoded bytes were consumed.
        EXPECT_EQ(mrv::readBpsNumber(out, pos, out.size()), r.value);
        EXPECT_EQ(pos, out.size());
    }
}

TEST(BpsNumber, TruncatedNumbers)
{
    // Only 0x85 ends a number; 0x00 and 0x01 both continue.
    const Bytes b = {0x00, 0x01, 0x85, 0x00};
    std::size_t pos = 0;
    // The end cuts the number before its final byte.
    EXPECT_THROW(mrv::readBpsNumber(b, pos, 2), mrv::PatchError);
    pos = 3;
    // Byte 3 is 0x00, a continuing byte, and the buffer ends after it.
    EXPECT_THROW(mrv::readBpsNumber(b, pos, 4), mrv::PatchError); // runs off the buffer
    pos = 4;
    EXPECT_THROW(mrv::readBpsNumber(b, pos, 4), mrv::PatchError); // nothing left at all
    pos = 3;
    EXPECT_THROW(mrv::readBpsNumber(b, pos, 100), mrv::PatchError); // an end past the buffer is not trusted
    pos = 0;
    // Step by step: 0x00 gives 0 then +128; 0x01 adds 128 (256) then +16384 (16640); 0x85 adds 5 * 16384.
    EXPECT_EQ(mrv::readBpsNumber(b, pos, 3), 98560u);
    EXPECT_EQ(pos, 3u);
    try {
        pos = 0;
        // An end of 0 leaves no bytes at all; the exact message text is pinned here.
        mrv::readBpsNumber(b, pos, 0);
        FAIL();
    } catch (const mrv::PatchError& e) {
        EXPECT_STREQ(e.what(), "BPS: truncated number");
    }
}

TEST(BpsNumber, OverlongNumbersWrapWithoutUndefinedBehaviour)
{
    // 40 continuation bytes: the shift and the value leave 64 bits far behind. Unsigned arithmetic keeps this
    // defined (the sanitizer build would stop on a signed overflow); the value is garbage but bounded.
    Bytes b(40, 0x7F);
    // 0xFF ends the number, so reading stops on the last byte.
    b.push_back(0xFF);
    std::size_t pos = 0;
    mrv::readBpsNumber(b, pos, b.size());
    // The value is not checked, only that every byte was consumed.
    EXPECT_EQ(pos, b.size());
}

TEST(BpsNumber, AppendU32IsLittleEndian)
{
    // appendU32 writes the lowest byte first, the same order as the CRC fields in the footer.
    Bytes out;
    mrv::appendU32(out, 0x11223344u);
    EXPECT_EQ(out, (Bytes{0x44, 0x33, 0x22, 0x11}));
}

// --- header ------------------------------------------------------------------------------------------

TEST(BpsHeader, ReadsAHandMadeHeader)
{
    // A source size of 300 is over 127, so build writes it with appendBpsNumber as two bytes,
    // exercising a multi-byte header number.
    HandPatch h;
    h.sourceSize = 300;
    h.targetSize = 5;
    // The metadata is raw bytes; the UTF-8 é comes back unchanged.
    h.metadata = text("hello \xC3\xA9");
    h.actions = {action(5, 1), 'a', 'b', 'c', 'd', 'e'};
    // These CRCs are arbitrary: readBpsHeader reports them as stored, having no source or target
    // to compare them with.
    h.sourceCrc = 0x01020304;
    h.targetCrc = 0xA0B0C0D0;
    const mrv::BpsHeader r = mrv::readBpsHeader(h.build());
    EXPECT_EQ(r.sourceSize, 300u);
    EXPECT_EQ(r.targetSize, 5u);
    EXPECT_EQ(r.metadata, h.metadata);
    EXPECT_EQ(r.sourceCrc, 0x01020304u);
    EXPECT_EQ(r.targetCrc, 0xA0B0C0D0u);
}

TEST(BpsHeader, BadHeaders)
{
    // Twelve zero bytes fill the footer so each head reaches patch size; their patch CRC is wrong,
    // yet the "(no error)" rows show that readBpsHeader does not check it.
    const Bytes footer(12, 0);
    auto withFooter = [&](Bytes head) {
        head.insert(head.end(), footer.begin(), footer.end());
        return head;
    };
    // Empty actions and metadata are enough here, since readBpsHeader only reads the sizes, the
    // metadata and the footer.
    HandPatch maxTarget;
    maxTarget.targetSize = mrv::kBpsMaxTarget;
    HandPatch overTarget;
    overTarget.targetSize = mrv::kBpsMaxTarget + 1;
    HandPatch hugeTarget;
    hugeTarget.targetSize = std::numeric_limits<std::uint64_t>::max();

    struct Row {
        const char* name;
        Bytes patch;
        std::string error;
    };
    // "BPS1" plus a footer passes the magic check but fails on the first number, so a number may
    // not run into the 12-byte footer. A metadata length of 3 with only "xy" before the footer is
    // a bad size, while a length of 2 fills the body exactly and is accepted. The target limit is
    // inclusive: kBpsMaxTarget passes and one more fails.
    const Row rows[] = {
        {"15 bytes", withFooter(text("BPS")), "not a BPS patch"},
        {"empty", {}, "not a BPS patch"},
        {"wrong magic", withFooter(text("BPS2\x80\x80\x80")), "not a BPS patch"},
        {"magic and footer only", withFooter(text("BPS1")), "BPS: truncated number"},
        {"no metadata length", withFooter(text("BPS1\x80\x80")), "BPS: truncated number"},
        {"number runs into the footer", withFooter(text("BPS1\x80\x80\x05")), "BPS: truncated number"},
        {"metadata reaches the footer", withFooter(text("BPS1\x80\x80\x83xy")), "BPS: bad metadata size"},
        {"metadata length 2^64-1", withFooter(text("BPS1\x80\x80\x7F\x7E\x7E\x7E\x7E\x7E\x7E\x7E\x7E\x80")),
         "BPS: bad metadata size"},
        {"metadata filling the body", withFooter(text("BPS1\x80\x80\x82xy")), "(no error)"},
        {"target of exactly 64 MiB", maxTarget.build(), "(no error)"},
        {"target of 64 MiB + 1", overTarget.build(), "BPS: target over 64 MB (not a ROM patch)"},
        {"target of 2^64-1", hugeTarget.build(), "BPS: target over 64 MB (not a ROM patch)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(headerError(r.patch), r.error) << r.name;
}

// --- applying ----------------------------------------------------------------------------------------

TEST(BpsApply, HandMadePatchWithEveryAction)
{
    // Source and target cursors start at 0 and move independently; each TargetCopy offset counts
    // from where the previous one ended, e.g. 11 + 7 = 18, the last 'n' written so far.
    const Bytes source = text("abcdefghijklmnop");
    const Bytes target = text("abcdXYZklmnefgZklmnnnnab");
    const Bytes actions = {
        action(4, 0),                          // SourceRead "abcd"
        action(3, 1), 'X', 'Y', 'Z',           // TargetRead
        action(4, 2), offset(10),              // SourceCopy "klmn", source cursor 10 -> 14
        action(3, 2), offset(-10),             // SourceCopy "efg" from 4, cursor -> 7
        action(5, 3), offset(6),               // TargetCopy "Zklmn" from 6, target cursor -> 11
        action(3, 3), offset(7),               // TargetCopy from the last byte: "nnn" (overlapping)
        action(2, 3), offset(-21),             // TargetCopy "ab" back from the start
    };
    HandPatch h = handPatch(source, target, actions);
    // The metadata does not change the result; it only moves where the actions begin.
    h.metadata = text("made by hand");
    EXPECT_EQ(mrv::applyBps(source, h.build()), target);
}

TEST(BpsApply, TargetCopyFromTheLastByteRepeatsIt)
{
    const Bytes source = text("xyz");
    Bytes target = text("xyz");
    target.insert(target.end(), 100, 'z');
    Bytes actions = {action(3, 0)};
    // (99 << 2) | 3 is 399, over 127, so it needs appendBpsNumber; a length field of 99 means 100
    // bytes.
    mrv::appendBpsNumber(actions, (99u << 2) | 3); // 100 bytes
    // Moves the target cursor from 0 to 2, the last 'z' written by the SourceRead.
    actions.push_back(offset(2));
    EXPECT_EQ(mrv::applyBps(source, handPatch(source, target, actions).build()), target);
}

TEST(BpsApply, OverlappingTargetCopiesRepeatThePattern)
{
    // Every distance from the cursor to the output end, every length up to a few periods: the result must be
    // that of copying forwards one byte at a time.
    const Bytes source;
    const Bytes seed = text("abcdefg");
    for (unsigned distance = 1; distance <= seed.size(); ++distance) {
        for (unsigned length = 1; length <= 30; ++length) {
            // The expected result is pushed from the vector being extended, so once i reaches
            // distance the byte read is one just pushed: the forward, one-byte-at-a-time meaning.
            Bytes target = seed;
            for (unsigned i = 0; i < length; ++i)
                target.push_back(target[seed.size() - distance + i]);
            Bytes actions = {action(7, 1)};
            actions.insert(actions.end(), seed.begin(), seed.end());
            actions.push_back(action(length, 3));
            // The only TargetCopy starts with the cursor at 0, so the offset is the absolute
            // start, 7 - distance.
            actions.push_back(offset(int(seed.size() - distance)));
            EXPECT_EQ(mrv::applyBps(source, handPatch(source, target, actions).build()), target)
                << "distance " << distance << ", length " << length;
        }
    }
}

TEST(BpsApply, LongTargetCopyFillsTheWholeLimit)
{
    // A 64 MiB target from one literal byte: the largest allowed result, produced by one self-feeding copy.
    const Bytes source;
    Bytes target(mrv::kBpsMaxTarget, 0xE5);
    Bytes actions = {action(1, 1), 0xE5};
    // The length field kBpsMaxTarget - 2 means kBpsMaxTarget - 1 bytes, which with the single
    // literal makes exactly kBpsMaxTarget.
    mrv::appendBpsNumber(actions, ((mrv::kBpsMaxTarget - 2) << 2) | 3);
    // Offset 0 keeps the cursor on the literal, so each copied byte feeds the next.
    actions.push_back(offset(0));
    const Bytes out = mrv::applyBps(source, handPatch(source, target, actions).build());
    EXPECT_EQ(out.size(), target.size());
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print both 64 MiB buffers.
    EXPECT_TRUE(out == target);
}

TEST(BpsApply, Errors)
{
    const Bytes source = text("abcdefghijklmnop"); // 16 bytes
    const Bytes target = text("abcdefgh");

    // tweak runs before build, so a changed field still gets a correct patch CRC and the row tests
    // that field rather than the CRC.
    auto patchWith = [&](Bytes actions, std::function<void(HandPatch&)> tweak = {}) {
        HandPatch h = handPatch(source, target, std::move(actions));
        if (tweak)
            tweak(h);
        return h.build();
    };
    // Prefix bytes followed by one number of any width, for values too large for n1 or offset.
    auto big = [](std::uint64_t n, std::initializer_list<unsigned char> prefix = {}) {
        Bytes b(prefix);
        mrv::appendBpsNumber(b, n);
        return b;
    };
    auto concat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // int64Max << 1 is the offset encoding of +(2^63 - 1), and (int64Max << 1) | 1 that of -(2^63
    // - 1).
    const std::uint64_t int64Max = std::numeric_limits<std::int64_t>::max();

    Bytes damaged = patchWith({action(8, 0)});
    // The byte just before the 12-byte footer; flipping a bit there leaves the stored patch CRC
    // stale.
    damaged[damaged.size() - 13] ^= 1; // last action byte
    Bytes damagedCrc = patchWith({action(8, 0)});
    // Flips the top bit of the stored patch CRC's last byte instead of the body.
    damagedCrc.back() ^= 0x80;

    struct Row {
        const char* name;
        Bytes source;
        Bytes patch;
        std::string error;
    };
    // Rows where two checks could fail pin their order: the patch CRC comes before the source, the
    // source size before the source CRC, and the write-past-target length test before the action
    // kind. A short result or wrong bytes show up only as a target CRC mismatch. The
    // signed-overflow rows first move a cursor with a small copy, then add an extreme offset, and
    // expect the ordinary range error.
    const Row rows[] = {
        {"good", source, patchWith({action(8, 0)}), "(no error)"},
        {"header error first", source, text("BPS1"), "not a BPS patch"},
        {"damaged body", source, damaged, "BPS: the patch file is damaged (patch CRC mismatch)"},
        {"damaged patch CRC field", source, damagedCrc, "BPS: the patch file is damaged (patch CRC mismatch)"},
        {"damage reported before a wrong source", text("short"), damaged,
         "BPS: the patch file is damaged (patch CRC mismatch)"},
        {"source one byte short", text("abcdefghijklmno"), patchWith({action(8, 0)}),
         "BPS: wrong source size (expected 16 bytes, got 15)"},
        {"source size before source CRC", Bytes(20, 0), patchWith({action(8, 0)}),
         "BPS: wrong source size (expected 16 bytes, got 20)"},
        {"huge declared source", source,
         patchWith({action(8, 0)}, [](HandPatch& h) { h.sourceSize = std::numeric_limits<std::uint64_t>::max(); }),
         "BPS: wrong source size (expected 18446744073709551615 bytes, got 16)"},
        {"other source of the same size", text("ABCDEFGHIJKLMNOP"), patchWith({action(8, 0)}),
         "BPS: this is not the ROM the patch was made for (source CRC mismatch)"},
        {"writes past the target", source, patchWith({action(9, 0)}), "BPS: writes past the target size"},
        {"past the target, tested before the kind", source, patchWith({action(4, 0), action(5, 1), '1', '2', '3', '4', '5'}),
         "BPS: writes past the target size"},
        {"huge action length", source, patchWith(big(std::numeric_limits<std::uint64_t>::max())),
         "BPS: writes past the target size"},
        {"SourceRead past the source", text("abcd"), handPatch(text("abcd"), target, {action(8, 0)}).build(),
         "BPS: SourceRead past the source"},
        {"truncated TargetRead", source, patchWith({action(8, 1), 'a', 'b', 'c'}), "BPS: truncated TargetRead"},
        {"truncated action number", source, patchWith({0x07}), "BPS: truncated number"},
        {"truncated SourceCopy offset", source, patchWith({action(8, 2)}), "BPS: truncated number"},
        {"truncated TargetCopy offset", source, patchWith({action(1, 0), action(7, 3), 0x01}), "BPS: truncated number"},
        {"SourceCopy before the start", source, patchWith({action(8, 2), offset(-1)}), "BPS: SourceCopy outside the source"},
        {"SourceCopy running off the end", source, patchWith({action(8, 2), offset(9)}),
         "BPS: SourceCopy outside the source"},
        {"SourceCopy starting past the end", source, patchWith({action(1, 2), offset(17)}),
         "BPS: SourceCopy outside the source"},
        {"SourceCopy ending exactly at the end", source,
         handPatch(source, text("ijklmnop"), {action(8, 2), offset(8)}).build(), "(no error)"},
        {"SourceCopy offset 2^63-1 from cursor 8 (signed overflow)", source,
         patchWith(concat({action(4, 2), offset(4)}, big(int64Max << 1, {action(4, 2)}))),
         "BPS: SourceCopy outside the source"},
        {"SourceCopy offset -(2^63-1)", source, patchWith(big((int64Max << 1) | 1, {action(8, 2)})),
         "BPS: SourceCopy outside the source"},
        {"SourceCopy offset 2^63-1", source, patchWith(big(int64Max << 1, {action(8, 2)})),
         "BPS: SourceCopy outside the source"},
        {"TargetCopy with nothing written", source, patchWith({action(8, 3), offset(0)}),
         "BPS: TargetCopy outside the target"},
        {"TargetCopy at the output end", source, patchWith({action(4, 0), action(4, 3), offset(4)}),
         "BPS: TargetCopy outside the target"},
        {"TargetCopy before the start", source, patchWith({action(4, 0), action(4, 3), offset(-1)}),
         "BPS: TargetCopy outside the target"},
        {"TargetCopy offset 2^63-1 from cursor 2 (signed overflow)", source,
         patchWith(concat({action(4, 0), action(2, 3), offset(0)}, big(int64Max << 1, {action(2, 3)}))),
         "BPS: TargetCopy outside the target"},
        {"TargetCopy offset -(2^63-1)", source, patchWith(big((int64Max << 1) | 1, {action(4, 0), action(4, 3)})),
         "BPS: TargetCopy outside the target"},
        {"too few bytes written", source, patchWith({action(7, 0)}), "BPS: result does not match (target CRC mismatch)"},
        {"no actions", source, patchWith({}), "BPS: result does not match (target CRC mismatch)"},
        {"wrong target CRC", source, patchWith({action(8, 0)}, [](HandPatch& h) { h.targetCrc ^= 1; }),
         "BPS: result does not match (target CRC mismatch)"},
        {"wrong bytes, right length", source, patchWith({action(7, 0), action(1, 1), '!'}),
         "BPS: result does not match (target CRC mismatch)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(applyError(r.source, r.patch), r.error) << r.name;
}

TEST(BpsApply, HostileTargetSizeAllocatesOnlyTheBoundedTarget)
{
    // Declares the largest allowed target but writes one byte: the one reservation is the bounded target,
    // and the short result is caught at the end.
    const Bytes source = text("abcd");
    // handPatch gets a one-byte target, so the stored target CRC is that of "a"; the declared size
    // is raised afterwards.
    HandPatch h = handPatch(source, Bytes(1, 'a'), {action(1, 0)});
    // Changed before build, so the patch CRC is recomputed and the header passes; the one-byte
    // result then fails the target CRC check.
    h.targetSize = mrv::kBpsMaxTarget;
    EXPECT_EQ(applyError(source, h.build()), "BPS: result does not match (target CRC mismatch)");
}

// --- creating ----------------------------------------------------------------------------------------

namespace {

// The exact bytes createBps is expected to emit: real sizes and CRCs, with the given metadata and
// actions.
Bytes expectedPatch(const Bytes& source, const Bytes& target, const std::string& meta, const Bytes& actions)
{
    HandPatch h = handPatch(source, target, actions);
    h.metadata = text(meta);
    return h.build();
}

} // namespace

TEST(BpsCreate, ExactPatches)
{
    struct Row {
        const char* name;
        Bytes source;
        Bytes target;
        Bytes actions;
    };
    const Bytes sixteen = text("0123456789ABCDEF");
    // run16 is "0123", 'q', 16 more 'q's, then "56789ABCDEF": 32 bytes, which resize leaves as
    // they are.
    Bytes run16 = text("0123456789ABCDEF");
    run16[4] = 'q';
    run16.insert(run16.begin() + 5, 16, 'q'); // 'q' then 16 more of it
    run16.resize(16 + 16);
    Bytes run15 = text("0123456789ABCDEF");
    run15[4] = 'q';
    run15.insert(run15.begin() + 5, 15, 'q');
    // 16 literal 'q's (the first plus 15 repeats), then a SourceCopy of "56789ABCDEF" from source
    // position 5.
    Bytes run15Actions = {action(4, 0), action(16, 1)};
    run15Actions.insert(run15Actions.end(), 16, 'q');
    run15Actions.insert(run15Actions.end(), {action(11, 2), offset(5)});

    // Per plainCreate's rules: a same-place match under 4 bytes is no SourceRead, so "abc" becomes
    // literals; a repeat run needs 16 bytes to become a TargetCopy; a SourceCopy needs an 8-byte
    // word found in the source. In "swapped halves" the first copy leaves the source cursor at 16,
    // so reaching position 0 takes offset -16.
    const Row rows[] = {
        {"identical, 4 bytes", text("abcd"), text("abcd"), {action(4, 0)}},
        {"identical, 16 bytes", sixteen, sixteen, {action(16, 0)}},
        {"identical, 3 bytes", text("abc"), text("abc"), {action(3, 1), 'a', 'b', 'c'}},
        {"target under 4 bytes", text("zzzzzzzz"), text("ab"), {action(2, 1), 'a', 'b'}},
        {"empty target", text("anything"), {}, {}},
        {"empty source", {}, text("hello"), {action(5, 1), 'h', 'e', 'l', 'l', 'o'}},
        // "0123" read in place, "q" literal, 16 more q's as one TargetCopy from the byte before, then the rest,
        // shifted by 16, found through the word index.
        {"run of 16", sixteen, run16,
         {action(4, 0), action(1, 1), 'q', action(16, 3), offset(4), action(11, 2), offset(5)}},
        // Fifteen repeats are never a TargetCopy: they stay literals.
        {"run of 15", sixteen, run15, run15Actions},
        // A block moved backwards: SourceCopy with a negative offset relative to the source cursor.
        {"swapped halves", sixteen, text("89ABCDEF01234567"), {action(8, 2), offset(8), action(8, 2), offset(-16)}},
    };
    for (const Row& r : rows) {
        const Bytes patch = mrv::createBps(r.source, r.target, "m");
        EXPECT_EQ(patch, expectedPatch(r.source, r.target, "m", r.actions)) << r.name;
        EXPECT_EQ(mrv::applyBps(r.source, patch), r.target) << r.name;
    }
}

TEST(BpsCreate, FooterAndMetadata)
{
    const Bytes source = text("source bytes here");
    const Bytes target = text("target bytes here, longer");
    const std::string meta = "TEAM Morvak Patcher: port";
    const Bytes patch = mrv::createBps(source, target, meta);
    const mrv::BpsHeader h = mrv::readBpsHeader(patch);
    EXPECT_EQ(h.metadata, text(meta));
    EXPECT_EQ(h.sourceSize, source.size());
    EXPECT_EQ(h.targetSize, target.size());
    EXPECT_EQ(h.sourceCrc, mrv::crc32(source));
    EXPECT_EQ(h.targetCrc, mrv::crc32(target));
    // readU32 at size - 4 reads the stored patch CRC, which must equal the CRC of every byte
    // before it.
    EXPECT_EQ(mrv::readU32(patch, patch.size() - 4), mrv::crc32(patch.data(), patch.size() - 4, 0));

    // Empty target and metadata: the magic, three one-byte numbers (17, 0, 0), no actions and the
    // 12-byte footer make 19 bytes; the CRC-32 of no data is 0.
    const Bytes empty = mrv::createBps(source, {}, "");
    EXPECT_EQ(mrv::readBpsHeader(empty).targetCrc, 0u);
    EXPECT_EQ(empty.size(), 4u + 3 + 12);
}

TEST(BpsCreate, RoundTripOverVariedInputs)
{
    // A fixed seed, so a failing case number repeats on every run.
    std::mt19937_64 rng(20240611);
    auto randomBytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& c : b)
            c = static_cast<unsigned char>(rng());
        return b;
    };
    // Runs of 1 to 40 copies of one of three byte values, cut off at n.
    auto lowEntropy = [&](std::size_t n) { // few symbols and long runs, like ROM padding and tables
        Bytes b;
        while (b.size() < n)
            b.insert(b.end(), std::min<std::size_t>(n - b.size(), 1 + rng() % 40), static_cast<unsigned char>(rng() % 3));
        return b;
    };
    auto mutate = [&](Bytes b) { // edits, inserts, deletes, moved blocks, runs, appended tails
        const int edits = int(rng() % 12);
        for (int e = 0; e < edits; ++e) {
            // at ranges over 0..size, so inserts can land at the very end; the flip needs at <
            // size.
            const std::size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
            switch (rng() % 6) {
            case 0: if (at < b.size()) b[at] ^= static_cast<unsigned char>(1 + rng() % 255); break;
            case 1: { Bytes ins = randomBytes(rng() % 50); b.insert(b.begin() + at, ins.begin(), ins.end()); break; }
            // Erases up to 299 bytes, clamped to the end.
            case 2: b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + rng() % 300)); break;
            case 3: b.insert(b.begin() + at, rng() % 70, static_cast<unsigned char>(rng())); break;
            // Duplicates a 32-byte block elsewhere only when there are more than 64 bytes, giving
            // SourceCopy material away from its original place.
            case 4: if (b.size() > 64) { std::size_t from = rng() % (b.size() - 32); Bytes blk(b.begin() + from, b.begin() + from + 32); b.insert(b.begin() + at, blk.begin(), blk.end()); } break;
            case 5: { Bytes tail = randomBytes(rng() % 200); b.insert(b.end(), tail.begin(), tail.end()); break; }
            }
        }
        return b;
    };

    for (int i = 0; i < 400; ++i) {
        // Every tenth source is under 12 bytes, around the 8-byte word size and the 4-byte
        // SourceRead minimum; the rest are up to 4999 bytes.
        const std::size_t n = (i % 10 == 0) ? rng() % 12 : rng() % 5000;
        const Bytes source = (i % 3 == 0) ? lowEntropy(n) : randomBytes(n);
        Bytes target;
        switch (i % 4) {
        case 0: target = mutate(source); break;
        case 1: target = randomBytes(rng() % 3000); break;
        case 2: target = lowEntropy(rng() % 3000); break;
        case 3: target = mutate(mutate(source)); break;
        }
        // Every fifth case has empty metadata, so a zero metadata length is covered.
        const std::string meta = (i % 5 == 0) ? std::string() : "meta " + std::to_string(i);
        const Bytes patch = mrv::createBps(source, target, meta);
        // ASSERT stops at the first failing case, so one bad input does not flood the output.
        ASSERT_EQ(mrv::applyBps(source, patch), target) << "case " << i;
        ASSERT_EQ(referenceApply(source, patch), target) << "case " << i;
        ASSERT_EQ(mrv::readBpsHeader(patch).metadata, text(meta)) << "case " << i;
    }
}

TEST(BpsCreate, LargeInputsRoundTripAndStaySmall)
{
    std::mt19937_64 rng(7);
    // A 1 MiB random source; the target gets a 100000-byte block from 500000 inserted at 100000,
    // 500 scattered byte flips and 50000 bytes of 0xFF appended.
    Bytes source(1 << 20);
    for (auto& c : source)
        c = static_cast<unsigned char>(rng());
    Bytes target = source;
    target.insert(target.begin() + 100000, source.begin() + 500000, source.begin() + 600000); // a copied block
    for (int e = 0; e < 500; ++e)
        target[rng() % target.size()] ^= 0x5A;
    target.insert(target.end(), 50000, 0xFF);
    const Bytes patch = mrv::createBps(source, target, "big");
    EXPECT_EQ(mrv::applyBps(source, patch), target);
    // Random bytes can only be sent as literals at full size, so a patch this small shows the
    // block, the shifted remainder and the 0xFF tail were turned into copies.
    EXPECT_LT(patch.size(), 16000u); // edits and a handful of copies, not the data
}

namespace {

// The greedy pass written out plainly: a node-based map from each 8-byte word to its first source position and
// byte-by-byte comparisons. The library's flat index and word-wise comparisons must emit the very same patch.
Bytes plainCreate(const Bytes& source, const Bytes& target, const std::string& metadata)
{
    // Header numbers always go through appendBpsNumber; for values under 128 that is the same
    // single byte HandPatch writes with n1.
    Bytes out = text("BPS1");
    mrv::appendBpsNumber(out, source.size());
    mrv::appendBpsNumber(out, target.size());
    mrv::appendBpsNumber(out, metadata.size());
    out.insert(out.end(), metadata.begin(), metadata.end());
    // A little-endian 64-bit word from the 8 bytes at p; callers check that p + 8 fits.
    auto word = [](const Bytes& b, std::size_t p) {
        std::uint64_t w = 0;
        for (int i = 0; i < 8; ++i)
            w |= std::uint64_t(b[p + i]) << (8 * i);
        return w;
    };
    // Magnitude shifted left with the sign in bit 0, like offset but of any width.
    auto signedOffset = [&](std::int64_t d) {
        mrv::appendBpsNumber(out, (std::uint64_t(d < 0 ? -d : d) << 1) | (d < 0));
    };
    std::unordered_map<std::uint64_t, std::size_t> index;
    // emplace leaves an existing key untouched, so each word maps to its first source position.
    for (std::size_t p = 0; p + 8 <= source.size(); ++p)
        index.emplace(word(source, p), p);
    Bytes literals;
    // Pending literals go out as one TargetRead; flush runs before every other action and once at
    // the end.
    auto flush = [&] {
        if (!literals.empty()) {
            mrv::appendBpsNumber(out, ((literals.size() - 1) << 2) | 1);
            out.insert(out.end(), literals.begin(), literals.end());
            literals.clear();
        }
    };
    std::size_t pos = 0;
    std::int64_t sourceCursor = 0, targetCursor = 0;
    // At each position the choices are tried in a fixed order and the first that applies wins.
    while (pos < target.size()) {
        std::size_t r = 0;
        // SourceRead: bytes equal at the same position in source and target, taken only when 4 or
        // more.
        while (pos + r < source.size() && pos + r < target.size() && source[pos + r] == target[pos + r])
            ++r;
        if (r >= 4) {
            flush();
            // SourceRead works from the output position, so neither cursor changes.
            mrv::appendBpsNumber(out, (r - 1) << 2);
            pos += r;
            continue;
        }
        r = 0;
        // TargetCopy run: bytes equal to the one just before pos; needs pos > 0 and 16 or more.
        while (pos > 0 && pos + r < target.size() && target[pos + r] == target[pos - 1])
            ++r;
        if (r >= 16) {
            flush();
            mrv::appendBpsNumber(out, ((r - 1) << 2) | 3);
            signedOffset(std::int64_t(pos - 1) - targetCursor);
            pos += r;
            // Copying r bytes from pos - 1 leaves the decoder's cursor at old pos - 1 + r, which
            // is the new pos - 1.
            targetCursor = std::int64_t(pos - 1);
            continue;
        }
        // The word is looked up only when 8 target bytes remain.
        const auto found = pos + 8 <= target.size() ? index.find(word(target, pos)) : index.end();
        if (found != index.end()) {
            const std::size_t s = found->second;
            r = 0;
            // The match is extended past the word as far as source and target agree, so r is at
            // least 8 and r - 1 cannot underflow.
            while (s + r < source.size() && pos + r < target.size() && source[s + r] == target[pos + r])
                ++r;
            flush();
            mrv::appendBpsNumber(out, ((r - 1) << 2) | 2);
            signedOffset(std::int64_t(s) - sourceCursor);
            // The decoder's source cursor ends just past the copied bytes.
            sourceCursor = std::int64_t(s + r);
            pos += r;
            continue;
        }
        // No action applies, so the byte joins the pending literals.
        literals.push_back(target[pos++]);
    }
    flush();
    mrv::appendU32(out, mrv::crc32(source));
    mrv::appendU32(out, mrv::crc32(target));
    // crc32(out) covers everything written so far, including the two CRCs just appended.
    mrv::appendU32(out, mrv::crc32(out));
    return out;
}

} // namespace

TEST(BpsCreate, SameActionsAsThePlainGreedyPass)
{
    // Targets stitched from source slices (repeated words, so the first position must win), runs, same-place
    // stretches and noise; sources of few symbols or of all 256.
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        // When i % 3 is nonzero the source uses four symbols, with many repeated words; otherwise
        // it uses all 256 values.
        Bytes source(rng() % 5000), target;
        for (auto& c : source)
            c = static_cast<unsigned char>(i % 3 ? rng() % 4 : rng());
        const std::size_t size = rng() % 5000;
        while (target.size() < size) {
            const std::size_t n = 1 + rng() % 60;
            switch (rng() % 4) {
            // A slice copied from a random source position, possibly cut short at the source end;
            // repeated words make the first-position rule matter.
            case 0: {
                const std::size_t at = source.empty() ? 0 : rng() % source.size();
                for (std::size_t k = 0; k < n && at + k < source.size(); ++k)
                    target.push_back(source[at + k]);
                break;
            }
            case 1: target.insert(target.end(), n, static_cast<unsigned char>(rng())); break;
            // A same-place stretch: source bytes at the target's own index where they exist,
            // random bytes beyond.
            case 2:
                for (std::size_t k = 0, at = target.size(); k < n; ++k)
                    target.push_back(at + k < source.size() ? source[at + k] : static_cast<unsigned char>(rng()));
                break;
            default:
                for (std::size_t k = 0; k < n; ++k)
                    target.push_back(static_cast<unsigned char>(rng() % 4));
            }
        }
        // Comparing whole patches checks actions, offsets and footer at once.
        ASSERT_EQ(mrv::createBps(source, target, "m"), plainCreate(source, target, "m")) << "case " << i;
    }
}
