#pragma once
// Character classes and number scanning for the texts the program reads (checksums in games.json, Game Genie
// codes, library id ranges), fixed to the C locale. <cctype> and strtoul answer by the process locale, which a
// Qt program takes from the user, and a byte above $7F handed to them as a negative char is undefined behaviour.

#include <cstddef>
#include <string_view>

namespace mrv {

// White space as the C locale has it: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr unsigned char toCUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// The value of a decimal or hexadecimal digit (either case), -1 for anything else.
constexpr int decimalDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }
constexpr int hexDigit(char c)
{
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return decimalDigit(c);
}

// The start of a number as strtol and strtoul read it: leading white space, then an optional '+' or '-'.
// Returns the position after them; `negative` tells whether the sign was '-'.
constexpr std::size_t skipSpaceAndSign(std::string_view text, bool& negative)
{
    std::size_t i = 0;
    while (i < text.size() && isCSpace(static_cast<unsigned char>(text[i])))
        ++i;
    negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return i;
}

} // namespace mrv
