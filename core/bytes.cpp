/*
 * Formats numbers as report text: zero-padded upper-case hex, a byte run as lower-case hex pairs,
 * and decimal with thousands commas.
 */
#include "core/bytes.h"

#include <cstdio>

namespace mrv {

std::string hex(std::uint32_t value, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(value));
    return buf;
}

std::string lowerHex(const unsigned char* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(2 * size, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, so byte 0x3C becomes "3c".
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0xFu];
    }
    return out;
}

std::string withCommas(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits remains: for 1048576 (seven digits),
        // commas land before i = 1 and i = 4.
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace mrv
