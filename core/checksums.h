#pragma once
// The three checksums by which NES dumps are identified and patches are verified. All work over the caller's
// buffer without copying it. A length of 0 is fine with any pointer, null included, and gives the checksum of
// the empty input.

#include "core/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mrv {

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR ("123456789" -> 0xBB3D).
std::uint16_t crc16(const unsigned char* data, std::size_t size);
std::uint16_t crc16(const Bytes& data);

// IEEE CRC-32 (zip, PNG). Continuable: crc32(B, crc32(A)) == crc32(A followed by B); start with 0.
std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t previous);
std::uint32_t crc32(const Bytes& data);

// SHA-256 as exactly 64 lower-case hexadecimal digits (computed by libcrypto; throws std::runtime_error only
// when libcrypto can't run the digest at all).
std::string sha256Hex(const unsigned char* data, std::size_t size);
std::string sha256Hex(const Bytes& data);

} // namespace mrv
