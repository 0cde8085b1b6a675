#include "core/checksums.h"

#include <gtest/gtest.h>

#include <string>

namespace {

mrv::Bytes text(const std::string& s) { return mrv::Bytes(s.begin(), s.end()); }

// Bytes 0..255 repeated: every byte value, with carries in both CRCs and more than one SHA-256 block.
mrv::Bytes ramp(std::size_t n)
{
    mrv::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(i);
    return b;
}

} // namespace

TEST(Checksums, CheckValues)
{
    const mrv::Bytes check = text("123456789");
    EXPECT_EQ(mrv::crc16(check), 0xBB3D);
    EXPECT_EQ(mrv::crc32(check), 0xCBF43926u);
    EXPECT_EQ(mrv::crc32(ramp(768)), 0xB0C0DF2Au);
    EXPECT_EQ(mrv::sha256Hex(text("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(mrv::sha256Hex(text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(mrv::sha256Hex(ramp(768)), "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363");
}

TEST(Checksums, EmptyInputWithAnyPointer)
{
    const unsigned char byte = 0x55;
    for (const unsigned char* p : {static_cast<const unsigned char*>(nullptr), &byte}) {
        EXPECT_EQ(mrv::crc16(p, 0), 0);
        EXPECT_EQ(mrv::crc32(p, 0, 0), 0u);
        EXPECT_EQ(mrv::sha256Hex(p, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
    EXPECT_EQ(mrv::crc32(nullptr, 0, 0x12345678u), 0x12345678u);
    EXPECT_EQ(mrv::sha256Hex(mrv::Bytes{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Checksums, Sha256PaddingTakesOneOrTwoFinalBlocks)
{
    // Lengths around the point where the 0x80 byte and the 8-byte length no longer fit in the last block.
    struct Case {
        std::size_t length;
        const char* digest;
    };
    const Case cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {128, "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
    };
    for (const Case& c : cases) {
        mrv::Bytes data(c.length, 'a');
        EXPECT_EQ(mrv::sha256Hex(data), c.digest) << c.length << " bytes";
        // The pointer form reads exactly `length` bytes: a different byte just past the end changes nothing.
        data.push_back('b');
        EXPECT_EQ(mrv::sha256Hex(data.data(), c.length), c.digest) << c.length << " bytes";
    }
}

TEST(Checksums, Sha256OfAMillionBytes)
{
    EXPECT_EQ(mrv::sha256Hex(mrv::Bytes(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Checksums, Crc32ChainsAtEverySplit)
{
    const mrv::Bytes data = ramp(300);
    const std::uint32_t whole = mrv::crc32(data);
    for (std::size_t split = 0; split <= data.size(); ++split) {
        std::uint32_t first = mrv::crc32(data.data(), split, 0);
        EXPECT_EQ(mrv::crc32(data.data() + split, data.size() - split, first), whole) << "split at " << split;
    }
}

TEST(Checksums, Crc16SeesEveryBit)
{
    // A single flipped bit anywhere must change the CRC; the reflected algorithm processes low bits first.
    mrv::Bytes data = ramp(64);
    const std::uint16_t base = mrv::crc16(data);
    for (std::size_t i = 0; i < data.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            data[i] ^= static_cast<unsigned char>(1 << bit);
            EXPECT_NE(mrv::crc16(data), base) << i << ":" << bit;
            data[i] ^= static_cast<unsigned char>(1 << bit);
        }
    }
    EXPECT_EQ(mrv::crc16(mrv::Bytes{0x01}), 0xC0C1);
    EXPECT_EQ(mrv::crc16(text("A")), 0x30C0);
}

TEST(Checksums, Crc16FoldsSixteenBytesAtATimeLikeOneAtATime)
{
    // The definition, one bit at a time: every length from every start 0-15 must agree with it, so every split
    // between whole sixteen-byte steps and the byte-wise tail, with each byte landing at each place in a step.
    auto bitwise = [](const unsigned char* p, std::size_t n) {
        std::uint16_t crc = 0;
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1u) ? std::uint16_t((crc >> 1) ^ 0xA001u) : std::uint16_t(crc >> 1);
        }
        return crc;
    };
    mrv::Bytes data(96);
    std::uint32_t seed = 7;
    for (unsigned char& b : data) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(seed >> 24);
    }
    constexpr std::size_t kStep = 16; // bytes the real code folds per step
    for (std::size_t start = 0; start < kStep; ++start)
        for (std::size_t n = 0; start + n <= data.size(); ++n)
            EXPECT_EQ(mrv::crc16(data.data() + start, n), bitwise(data.data() + start, n)) << start << "+" << n;
    EXPECT_EQ(mrv::crc16(ramp(768)), 0x47BB);
}
