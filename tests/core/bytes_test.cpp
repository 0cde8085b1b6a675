/*
 * Table tests for the text formatters: hex gives uppercase digits padded with zeros to the
 * requested width, lowerHex writes two lowercase digits per byte, and withCommas groups decimal
 * digits by three.
 */
#include "core/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Bytes, HexTable)
{
    struct Case {
        std::uint32_t value;
        int digits;
        const char* text;
    };
    // The width is a minimum and never a limit: 0x12345 at four digits keeps all five, and zero at
    // width zero still prints one "0".
    const Case cases[] = {
        {0x1F, 4, "001F"},         {0x12345, 4, "12345"},   {0xBEEF, 8, "0000BEEF"}, {0xBB3D, 4, "BB3D"},
        {0xCBF43926, 8, "CBF43926"}, {0xFFFFFFFF, 8, "FFFFFFFF"}, {0, 4, "0000"},      {0, 0, "0"},
        {0xABC, 1, "ABC"},         {0x7, 2, "07"},           {0xFFFFFFFF, 15, "0000000FFFFFFFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mrv::hex(c.value, c.digits), c.text) << c.value << " / " << c.digits;
}

TEST(Bytes, LowerHexWritesEveryByteAsTwoDigits)
{
    const unsigned char bytes[] = {0x00, 0x0F, 0xA9, 0xF3, 0xFF, 0x10};
    EXPECT_EQ(mrv::lowerHex(bytes, sizeof bytes), "000fa9f3ff10");
    EXPECT_EQ(mrv::lowerHex(bytes, 0), "");
}

TEST(Bytes, WithCommasTable)
{
    struct Case {
        std::uint64_t value;
        const char* text;
    };
    // Covers each point where a new comma group starts, up to UINT64_MAX, the widest value.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {100, "100"},
        {999, "999"},
        {1000, "1,000"},
        {10000, "10,000"},
        {123456, "123,456"},
        {1000000, "1,000,000"},
        {1048576, "1,048,576"},
        {1234567, "1,234,567"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mrv::withCommas(c.value), c.text) << c.value;
}
