#pragma once
// Identifying a user's NES ROM against the game database: header facts, exact and repaired matches,
// guesses by name and cartridge shape, and the report shown when nothing matches.

#include "core/bytes.h"
#include "core/game_db.h"
#include "core/ines_header.h"

#include <cstdint>
#include <string>

namespace mrv {

// Outcome of GameDb::match.
struct RomMatch {
    const Game* game = nullptr; // null when nothing matched
    Bytes rom;                  // the ROM to build from; empty when nothing matched
    std::string note;           // empty, or what was done to the header
};

// The key file names, titles and aliases are compared by: bare name without extension and bracketed tags,
// ASCII letters and digits only, lower case.
std::string normalizeName(std::string name);

} // namespace mrv
