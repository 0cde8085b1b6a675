#pragma once
// Byte buffers and the number text of reports.

#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

// Every ROM, patch, image and file travels whole in one of these.
using Bytes = std::vector<unsigned char>;

// Upper-case hex, zero-padded to `digits` ("%0*X"); the "$" prefix is the caller's.
std::string hex(std::uint32_t value, int digits);
// Decimal with a comma before every group of three digits: 1048576 -> "1,048,576".
std::string withCommas(std::uint64_t value);

} // namespace mrv
