#pragma once
// Byte buffers and the number text of reports.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

// Every ROM, patch, image and file travels whole in one of these.
using Bytes = std::vector<unsigned char>;

// Upper-case hex, zero-padded to `digits` ("%0*X"); the "$" prefix is the caller's.
std::string hex(std::uint32_t value, int digits);
// Lower-case hex, two digits per byte in order: how digests are written ("a9f3...").
std::string lowerHex(const unsigned char* data, std::size_t size);
// Decimal with a comma before every group of three digits: 1048576 -> "1,048,576".
std::string withCommas(std::uint64_t value);

} // namespace mrv
