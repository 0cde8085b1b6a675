#pragma once
// NES Game Genie codes: splitting a text into codes, decoding them, and writing them into every copy of the NES
// program that a port keeps. Problems with a code are reported in its result, never thrown.

#include "core/bytes.h"
#include "core/port_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

// One decoded code.
struct GgCode {
    std::string code;           // the input without white space and '-', letters in upper case
    bool ok = false;            // the code decoded
    std::string error;          // why it did not decode; empty when ok
    std::uint16_t address = 0;  // NES CPU address, $8000-$FFFF
    std::uint8_t value = 0;     // the byte to write
    std::int32_t compare = -1;  // compare byte of an 8-letter code, -1 for a 6-letter code
};

// What applying one code did.
struct GgResult {
    std::string code;
    bool ok = false;
    std::string error;
    std::uint16_t address = 0;
    std::uint8_t value = 0;
    std::int32_t compare = -1;
    std::int32_t patched = 0;   // bytes written
    std::int32_t skipped = 0;   // copies left alone because the port had changed that byte
    std::string message;        // the line shown to the user
};

// The tokens of `text` separated by white space, ',' or ';', in order; empty tokens are dropped.
std::vector<std::string> splitCodes(const std::string& text);

// Decodes one 6- or 8-letter code ("SXIOPO", "sx-iopo" alike). White space and case follow the C locale whatever
// locale the program runs in.
GgCode decodeGameGenie(const std::string& code);

// Writes `codes` into every copy of the NES program banks of `nesFile` found in `port` (the NES ROM stored inside the
// port is never touched), only where the port still holds the NES byte. One result per code, in order. Fixes the
// SNES checksum when there were codes and the NES ROM had program data.
std::vector<GgResult> applyGameGenie(PortImage& port, const Bytes& nesFile, const std::vector<std::string>& codes);

} // namespace mrv
