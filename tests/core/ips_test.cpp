/*
 * Checks mrv::applyIps against patches built by hand. The Ips builder starts from the magic bytes
 * and appends plain records, run-length records, the end marker and an optional three-byte size
 * trailer; each append returns the builder, so one expression spells out a whole patch. One table
 * compares patched output with the expected bytes, and another compares error text, which ipsError
 * recovers from the thrown PatchError. Two more tests probe the size limits that 24-bit offsets
 * and 16-bit lengths impose, including a source longer than any offset can reach.
 */
#include "core/patch.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>

using mrv::Bytes;

namespace {

// IPS pieces, big-endian as the format has them.
struct Ips {
    // The five magic bytes start every builder, so a bare Ips().b is the magic alone, which the
    // error table expects to be refused as not an IPS patch.
    static constexpr unsigned char kMagic[] = {'P', 'A', 'T', 'C', 'H'};
    Bytes b = Bytes(std::begin(kMagic), std::end(kMagic));

    // Appends a 3-byte offset, a 2-byte length and the data, so record(2, {0xAA, 0xBB}) appends 00
    // 00 02 00 02 AA BB.
    Ips& record(unsigned offset, std::initializer_list<unsigned char> data)
    {
        put(offset, 3);
        put(unsigned(data.size()), 2);
        b.insert(b.end(), data);
        return *this;
    }
    // A zero length field marks a run: a 2-byte count and one value byte follow, so run(3, 4,
    // 0xEE) appends 00 00 03 00 00 00 04 EE.
    Ips& run(unsigned offset, unsigned count, unsigned char value)
    {
        put(offset, 3);
        put(0, 2);
        put(count, 2);
        b.push_back(value);
        return *this;
    }
    // Appends bytes without any framing; the error tests use it to build cut-off or malformed
    // records.
    Ips& raw(std::initializer_list<unsigned char> bytes)
    {
        b.insert(b.end(), bytes);
        return *this;
    }
    Ips& eof() { return raw({'E', 'O', 'F'}); }
    // Is read as a size trailer only when it follows the end marker, so call it after eof().
    Ips& truncateTo(unsigned size)
    {
        put(size, 3);
        return *this;
    }
    // Writes the low width bytes of v most significant first and drops higher bits; put(0x454F46,
    // 3) writes 'E', 'O', 'F'.
    void put(unsigned v, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
};

// Returns the PatchError message, or "(no error)" when the patch applies; any other exception
// escapes and fails the test.
std::string ipsError(const Bytes& source, const Bytes& patch)
{
    try {
        mrv::applyIps(source, patch);
    } catch (const mrv::PatchError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(Ips, Results)
{
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Row {
        const char* name;
        Bytes patch;
        Bytes result;
    };
    // Gaps created by growth are zero-filled: a record at 10 on the 8-byte source leaves indices 8
    // and 9 as 0.
    const Row rows[] = {
        {"magic and end only", Ips().eof().b, src},
        {"one record", Ips().record(2, {0xAA, 0xBB}).eof().b, {1, 2, 0xAA, 0xBB, 5, 6, 7, 8}},
        {"later records win", Ips().record(1, {9, 9, 9}).record(2, {7}).eof().b, {1, 9, 7, 9, 5, 6, 7, 8}},
        {"run", Ips().run(3, 4, 0xEE).eof().b, {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 8}},
        {"record past the end grows with zeros", Ips().record(10, {0xCC}).eof().b, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0xCC}},
        {"record straddling the end", Ips().record(7, {0xA, 0xB}).eof().b, {1, 2, 3, 4, 5, 6, 7, 0xA, 0xB}},
        {"run past the end", Ips().run(9, 2, 0x11).eof().b, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0x11, 0x11}},
        {"empty run past the end grows to its offset", Ips().run(10, 0, 0x11).eof().b, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0}},
        {"empty run inside changes nothing", Ips().run(3, 0, 0x11).eof().b, src},
        {"trailer cuts", Ips().eof().truncateTo(5).b, {1, 2, 3, 4, 5}},
        {"trailer cuts to nothing", Ips().eof().truncateTo(0).b, {}},
        {"trailer never grows", Ips().eof().truncateTo(100).b, src},
        {"trailer equal to the size", Ips().eof().truncateTo(8).b, src},
        {"trailer after growth", Ips().record(20, {1}).eof().truncateTo(12).b, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
        {"one byte after the end is ignored", Ips().record(0, {0}).eof().raw({0}).b, {0, 2, 3, 4, 5, 6, 7, 8}},
        {"two bytes after the end are ignored", Ips().eof().raw({0, 0}).b, src},
        {"anything after the trailer is ignored", Ips().eof().truncateTo(4).raw({'x', 'y', 'z', 1, 2}).b, {1, 2, 3, 4}},
        // Offset $454F46 spells "EOF": such a record can't exist, it is the end marker.
        {"record at offset EOF is the end", Ips().record(0, {0x55}).record(0x454F46, {1, 2, 3}).record(1, {0x66}).b,
         {0x55, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(mrv::applyIps(src, r.patch), r.result) << r.name;
}

TEST(Ips, Errors)
{
    const Bytes src = {1, 2, 3, 4};
    struct Row {
        const char* name;
        Bytes patch;
        std::string error;
    };
    // Magic plus end marker is 8 bytes, the shortest accepted patch; "record data swallows the
    // end" declares 4 data bytes, so 9 'E' 'O' 'F' is eaten as data and no marker remains.
    const Row rows[] = {
        {"empty", {}, "not an IPS patch"},
        {"magic alone", Ips().b, "not an IPS patch"},
        {"seven bytes", Ips().raw({'E', 'O'}).b, "not an IPS patch"},
        {"wrong magic", Bytes{'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}, "not an IPS patch"},
        {"BPS given as IPS", Bytes{'B', 'P', 'S', '1', 0x80, 0x80, 0x80, 0, 0, 0}, "not an IPS patch"},
        {"records but no end", Ips().record(0, {1}).b, "IPS: truncated (no EOF)"},
        {"end cut short", Ips().record(0, {1}).raw({'E', 'O'}).b, "IPS: truncated (no EOF)"},
        {"record header cut", Ips().raw({0, 0, 1, 0}).b, "IPS: truncated record"},
        {"record data cut", Ips().raw({0, 0, 1, 0, 3, 9, 9}).b, "IPS: truncated data"},
        {"record data swallows the end", Ips().raw({0, 0, 1, 0, 4, 9}).eof().b, "IPS: truncated (no EOF)"},
        {"record data runs past the end", Ips().raw({0, 0, 1, 0, 5, 9}).eof().b, "IPS: truncated data"},
        {"run cut", Ips().raw({0, 0, 1, 0, 0, 0, 5}).b, "IPS: truncated RLE"},
        {"good run then nothing", Ips().run(0, 1, 1).b, "IPS: truncated (no EOF)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ipsError(src, r.patch), r.error) << r.name;
}

TEST(Ips, RecordsPastSixteenMegabytesStayBounded)
{
    // The furthest a record can reach is $FFFFFF + $FFFF: the output grows to exactly that and no further.
    const Bytes src = {1, 2, 3};
    // 0xFFFFFF + 0xFFFF = 0x100FFFE, the largest possible end of any record or run.
    const Bytes grown = mrv::applyIps(src, Ips().run(0xFFFFFF, 0xFFFF, 0x77).eof().b);
    ASSERT_EQ(grown.size(), 0xFFFFFFu + 0xFFFF);
    EXPECT_EQ(grown[0], 1);
    EXPECT_EQ(grown[3], 0);
    EXPECT_EQ(grown[0xFFFFFE], 0);
    EXPECT_EQ(grown[0xFFFFFF], 0x77);
    EXPECT_EQ(grown.back(), 0x77);

    const Bytes data = mrv::applyIps(src, Ips().record(0xFFFFFE, {5, 6, 7}).eof().b);
    // The 3-byte record at 0xFFFFFE ends at 0x1000001, so the last byte lands at index 0x1000000.
    ASSERT_EQ(data.size(), 0x1000001u);
    EXPECT_EQ(data[0x1000000], 7);
}

TEST(Ips, SourceLargerThanAnyOffsetIsLeftLongerThanTheRecords)
{
    // 0x1200000 bytes is 18 MiB, more than the 0xFFFFFF offset limit.
    Bytes src(0x1200000, 0xAB); // 18 MiB: bigger than any IPS offset
    const Bytes out = mrv::applyIps(src, Ips().record(0xFFFFFF, {1}).eof().b);
    // The record ends at 0x1000000, inside the source, so the output keeps the source length and
    // the bytes beyond the record.
    ASSERT_EQ(out.size(), src.size());
    EXPECT_EQ(out[0xFFFFFF], 1);
    EXPECT_EQ(out[0x1000000], 0xAB);
}
