#pragma once
// Little-endian reads and writes into byte buffers, and the big-endian reads of the formats that store their
// fields that way (IPS, FLAC): the one home for them. Every access is bounds-tested; a byte outside the buffer
// throws std::out_of_range, like vector::at.

#include "core/bytes.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace mrv {

// True when [offset, offset + length) lies inside a buffer of `size` bytes (no overflow).
constexpr bool fits(std::size_t size, std::size_t offset, std::size_t length)
{
    return offset <= size && length <= size - offset;
}
inline bool fits(const Bytes& b, std::size_t offset, std::size_t length) { return fits(b.size(), offset, length); }

inline void requireFits(std::size_t size, std::size_t offset, std::size_t length)
{
    if (!fits(size, offset, length))
        throw std::out_of_range("byte offset outside the image");
}
inline void requireFits(const Bytes& b, std::size_t offset, std::size_t length)
{
    requireFits(b.size(), offset, length);
}

// A little-endian field of up to four bytes, in a buffer held as a pointer and a size (a decoder's input).
inline std::uint32_t readLe(const unsigned char* data, std::size_t size, std::size_t offset, std::size_t width)
{
    requireFits(size, offset, width);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= std::uint32_t(data[offset + i]) << (8 * i);
    return v;
}

inline std::uint32_t readLe(const Bytes& b, std::size_t offset, std::size_t width)
{
    return readLe(b.data(), b.size(), offset, width);
}

// A big-endian field of up to four bytes.
inline std::uint32_t readBe(const Bytes& b, std::size_t offset, std::size_t width)
{
    requireFits(b, offset, width);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v = (v << 8) | b[offset + i];
    return v;
}

inline void writeLe(Bytes& b, std::size_t offset, std::size_t width, std::uint32_t value)
{
    requireFits(b, offset, width);
    for (std::size_t i = 0; i < width; ++i)
        b[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint8_t readU8(const Bytes& b, std::size_t offset) { return static_cast<std::uint8_t>(readLe(b, offset, 1)); }
inline std::uint16_t readU16(const Bytes& b, std::size_t offset) { return static_cast<std::uint16_t>(readLe(b, offset, 2)); }
inline std::uint32_t readU24(const Bytes& b, std::size_t offset) { return readLe(b, offset, 3); }
inline std::uint32_t readU32(const Bytes& b, std::size_t offset) { return readLe(b, offset, 4); }

inline void writeU8(Bytes& b, std::size_t offset, std::uint8_t v) { writeLe(b, offset, 1, v); }
inline void writeU16(Bytes& b, std::size_t offset, std::uint16_t v) { writeLe(b, offset, 2, v); }
inline void writeU24(Bytes& b, std::size_t offset, std::uint32_t v) { writeLe(b, offset, 3, v); }
inline void writeU32(Bytes& b, std::size_t offset, std::uint32_t v) { writeLe(b, offset, 4, v); }

} // namespace mrv
