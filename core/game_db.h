#pragma once
// The game database: the supported NES dumps listed in games.json, and where their base patches live.

#include "core/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

struct RomMatch; // core/rom_identify.h

// One supported NES dump.
struct Game {
    std::string id;
    std::string title;
    std::string port;
    std::uint64_t nesSize = 0;    // whole dump, header included
    std::uint32_t crc32 = 0;      // of the whole dump
    std::string sha256;           // hex text exactly as written in games.json
    std::string basePatch;        // relative to the directory of games.json
    std::string notes;
    std::string file;             // usual file name of the dump
    std::vector<std::string> aliases;
    std::uint32_t crc16 = 0;      // CRC-16/ARC of the whole dump (16 bits used)
    Bytes header;                 // expected iNES header; used for repairs only when exactly 16 bytes
    std::uint32_t payloadCrc32 = 0; // of the dump without its 16-byte header; 0 = not given
    std::string payloadSha256;

    // True when the file name looks like this game (aliases, title, then usual file name).
    bool nameMatches(const std::string& fileName) const;
};

struct GameDb {
    std::string dir;          // directory of games.json
    std::vector<Game> games;  // in file order; pointers to them stay valid while this object lives

    // Reads games.json. Fails whole (throws) on a read, parse or conversion error.
    static GameDb load(const std::string& path);
    // dir + "/" + basePatch, joined as is.
    std::string patchPath(const Game& g) const;

    // Identification (core/rom_identify.cpp).
    const Game* identify(const Bytes& file) const;
    RomMatch match(const Bytes& file) const;
    std::vector<const Game*> guess(const Bytes& file, const std::string& fileName) const;
    std::string mismatchReport(const Bytes& file, const std::string& fileName) const;
};

// games.json conversions, kept visible for the tests of their edge cases.
// A "size" number as a byte count: truncated toward zero; negative and NaN give 0, values past the
// range give the largest count (clamped while still a double, so the conversion is always defined).
std::uint64_t countFromNumber(double value);
// A hex checksum text with std::stoul base-16 rules, limited to 32 bits. Throws std::invalid_argument
// "invalid stoul argument" without a leading hex digit, std::out_of_range "stoul argument out of range" past 32 bits.
std::uint32_t hexToU32(const std::string& text);
// A header text cut into two-character pairs, each converted as above (low 8 bits kept); a last odd
// character is ignored.
Bytes hexToBytes(const std::string& text);

} // namespace mrv
