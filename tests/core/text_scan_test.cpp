#include "core/text_scan.h"

#include <gtest/gtest.h>

#include <string>

// Every byte against the C locale's classes, written out without the helper: a byte above $7F (a no-break space
// or NEL in Latin-1, a UTF-8 lead or trail byte) is never white space, a digit or a letter to upper-case.
TEST(TextScan, EveryByteIsClassedAsInTheCLocale)
{
    const std::string spaces = " \t\n\v\f\r";
    const std::string hex = "0123456789abcdefABCDEF";
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto c = static_cast<unsigned char>(b);
        const char ch = static_cast<char>(b);
        EXPECT_EQ(mrv::isCSpace(c), spaces.find(ch) != std::string::npos);
        const std::size_t h = hex.find(ch);
        EXPECT_EQ(mrv::hexDigit(ch), h == std::string::npos ? -1 : int(h < 16 ? h : h - 6));
        EXPECT_EQ(mrv::decimalDigit(ch), h == std::string::npos || h > 9 ? -1 : int(h));
        EXPECT_EQ(mrv::toCUpper(c), b >= 'a' && b <= 'z' ? b - 32 : b);
    }
}

TEST(TextScan, SpaceAndOneSignBeforeANumber)
{
    struct Case {
        std::string text;
        std::size_t end;
        bool negative;
    };
    const Case cases[] = {{"", 0, false},        {"12", 0, false},    {" \t\n+7", 4, false}, {"\v\f\r-0x1", 4, true},
                          {"--1", 1, true},      {"+-1", 1, false},   {"   ", 3, false},     {"\xA0" "5", 0, false},
                          {"- 1", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool negative = !c.negative;
        EXPECT_EQ(mrv::skipSpaceAndSign(c.text, negative), c.end);
        EXPECT_EQ(negative, c.negative);
    }
}
