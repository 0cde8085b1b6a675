#pragma once
// Identifying a user's NES ROM against the game database: header facts, exact and repaired matches,
// guesses by name and cartridge shape, and the report shown when nothing matches.

#include "core/bytes.h"
#include "core/game_db.h"

#include <cstdint>
#include <string>

namespace mrv {

// Facts of an iNES / NES 2.0 header; all zero when the buffer has none.
struct InesInfo {
    bool present = false;
    bool nes2 = false;
    bool dirty = false;       // old header with a ripper's tag in bytes 12-15: byte 7 is ignored
    int mapper = 0;
    int prgKb = 0;
    int chrKb = 0;
    bool verticalMirroring = false;
    bool battery = false;
    bool trainer = false;
    bool fourScreen = false;
    std::uint64_t expectedSize = 0;
};

// Outcome of GameDb::match.
struct RomMatch {
    const Game* game = nullptr; // null when nothing matched
    Bytes rom;                  // the ROM to build from; empty when nothing matched
    std::string note;           // empty, or what was done to the header
};

InesInfo inesInfo(const Bytes& rom);

// The key file names, titles and aliases are compared by: bare name without extension and bracketed tags,
// ASCII letters and digits only, lower case.
std::string normalizeName(std::string name);

} // namespace mrv
