#include "core/checksums.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace mrv {

namespace {

// Both CRCs are reflected, so one byte step is crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF] for either width.
// The tables are compile-time constants, so there is no first-call fill to race on. Table 0 is the classic byte
// table; tables 1-15 extend it so sixteen bytes are folded per step (slice-by-16): the patch appliers and the
// report check whole multi-megabyte images, and a byte at a time would cost more than the patching itself.
constexpr std::size_t kSlice = 16;

template <typename Word>
using CrcTables = std::array<std::array<Word, 256>, kSlice>;

template <typename Word>
constexpr CrcTables<Word> makeCrcTables(Word reflectedPolynomial)
{
    CrcTables<Word> t{};
    for (unsigned n = 0; n < 256; ++n) {
        Word v = static_cast<Word>(n);
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1u) ? static_cast<Word>((v >> 1) ^ reflectedPolynomial) : static_cast<Word>(v >> 1);
        t[0][n] = v;
    }
    for (std::size_t k = 1; k < kSlice; ++k)
        for (unsigned n = 0; n < 256; ++n)
            t[k][n] = static_cast<Word>((t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu]);
    return t;
}

constexpr CrcTables<std::uint16_t> kCrc16 = makeCrcTables<std::uint16_t>(0xA001u);
constexpr CrcTables<std::uint32_t> kCrc32 = makeCrcTables<std::uint32_t>(0xEDB88320u);

// The running value of a reflected CRC after `data`, without the initial or final inversion.
template <typename Word>
Word foldCrc(const CrcTables<Word>& t, Word crc, const unsigned char* data, std::size_t size)
{
    std::size_t i = 0;
    for (; i + kSlice <= size; i += kSlice) {
        const unsigned char* p = data + i;
        const std::uint32_t lo = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                        std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
        Word next = static_cast<Word>(t[kSlice - 1][lo & 0xFFu] ^ t[kSlice - 2][(lo >> 8) & 0xFFu] ^
                                      t[kSlice - 3][(lo >> 16) & 0xFFu] ^ t[kSlice - 4][lo >> 24]);
        for (std::size_t b = 4; b < kSlice; ++b)
            next ^= t[kSlice - 1 - b][p[b]];
        crc = next;
    }
    for (; i < size; ++i)
        crc = static_cast<Word>((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFFu]);
    return crc;
}

} // namespace

std::uint16_t crc16(const unsigned char* data, std::size_t size)
{
    return foldCrc(kCrc16, std::uint16_t{0}, data, size);
}

std::uint16_t crc16(const Bytes& data) { return crc16(data.data(), data.size()); }

std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t previous)
{
    return ~foldCrc(kCrc32, ~previous, data, size);
}

std::uint32_t crc32(const Bytes& data) { return crc32(data.data(), data.size(), 0); }

// Through libcrypto, which uses the processor's SHA instructions where it has them: several times the speed
// of portable code, and opening a port hashes its whole image.
std::string sha256Hex(const unsigned char* data, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    static const unsigned char none = 0;
    if (EVP_Digest(size ? data : &none, size, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("SHA-256 is not available");
    return lowerHex(digest, length);
}

std::string sha256Hex(const Bytes& data) { return sha256Hex(data.data(), data.size()); }

} // namespace mrv
