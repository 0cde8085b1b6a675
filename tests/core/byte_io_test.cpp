/*
 * Checks the little-endian and big-endian byte helpers on one six-byte buffer, and that an access
 * past its end throws std::out_of_range instead of reading or writing.
 */
#include "core/byte_io.h"

#include <gtest/gtest.h>

TEST(ByteIo, ReadsAndWritesLittleEndian)
{
    mrv::Bytes b(6, 0);
    mrv::writeU32(b, 1, 0x11223344u);
    EXPECT_EQ(b, (mrv::Bytes{0, 0x44, 0x33, 0x22, 0x11, 0}));
    EXPECT_EQ(mrv::readU32(b, 1), 0x11223344u);
    // This read overlaps the written value: bytes 2 and 3 hold 0x33 and 0x22, low byte first,
    // which gives 0x2233.
    EXPECT_EQ(mrv::readU16(b, 2), 0x2233u);
    EXPECT_EQ(mrv::readU24(b, 3), 0x001122u);
    EXPECT_EQ(mrv::readBe(b, 1, 3), 0x443322u);
    EXPECT_EQ(mrv::readBe(b, 1, 4), 0x44332211u);
}

TEST(ByteIo, AccessOutsideTheBufferThrows)
{
    mrv::Bytes b(4, 0);
    EXPECT_THROW(mrv::readU32(b, 1), std::out_of_range);
    EXPECT_THROW(mrv::writeU16(b, 3, 1), std::out_of_range);
    EXPECT_THROW(mrv::readU8(b, SIZE_MAX), std::out_of_range);
    EXPECT_THROW(mrv::readBe(b, 2, 3), std::out_of_range);
    EXPECT_TRUE(mrv::fits(b, 4, 0));
    EXPECT_FALSE(mrv::fits(b, 5, 0));
    EXPECT_FALSE(mrv::fits(b, 2, SIZE_MAX));
}
