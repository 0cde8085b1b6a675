/*
 * Identifies a user's ROM against the game table in three tiers. The first is an exact match by
 * size, CRC-32 and SHA-256 (identify). The second is a repaired match: the data after any iNES
 * header matches an entry's payload, and that entry's header is put in front (match). The third is
 * a scored guess by name, header shape and size (guess), used only to write the report shown when
 * nothing matched. match always tries identify first, and mismatchReport relies on guess and
 * nameMatches. Each lookup hashes SHA-256 at most once, and only after some entry agrees on size
 * and CRC-32.
 */
#include "core/rom_identify.h"

#include "core/checksums.h"

#include <algorithm>

namespace mrv {

namespace {

// Size and CRC-32 0 mean "not given" in games.json: an entry without them describes no file (a title listed
// for the supported list only), and would otherwise match every empty file.
bool identifiesAFile(const Game& g)
{
    return g.nesSize != 0 && g.crc32 != 0;
}

// A repair needs the header to put in front and a payload to recognise: without the payload's CRC-32, or with
// no payload at all, every file of the right size would be "repaired" into that entry.
bool repairsAFile(const Game& g)
{
    return g.header.size() == ines::kHeaderSize && g.payloadCrc32 != 0 && g.nesSize > ines::kHeaderSize;
}

} // namespace

const Game* GameDb::identify(const Bytes& file) const
{
    const std::uint32_t crc = crc32(file);
    std::string sha; // computed for the first candidate only, then reused
    bool haveSha = false;
    for (const Game& g : games) {
        if (!identifiesAFile(g) || g.nesSize != file.size() || g.crc32 != crc)
            continue;
        if (!haveSha) {
            sha = sha256Hex(file);
            haveSha = true;
        }
        // An entry without a SHA-256 is accepted on size and CRC-32 alone; a differing hash moves
        // on to the next entry with the same size and CRC rather than ending the search.
        if (g.sha256.empty() || g.sha256 == sha)
            return &g;
    }
    return nullptr;
}

RomMatch GameDb::match(const Bytes& file) const
{
    RomMatch m;
    if (const Game* g = identify(file)) {
        m.game = g;
        m.rom = file;
        return m;
    }
    const bool hadHeader = hasInesHeader(file);
    // A header on the file is dropped before hashing, so a payload with a wrong header and one
    // with none compare alike.
    const std::size_t skip = hadHeader ? ines::kHeaderSize : 0;
    const unsigned char* payload = file.data() + skip;
    const std::size_t payloadSize = file.size() - skip;
    const std::uint32_t crc = crc32(payload, payloadSize, 0);
    std::string sha;
    bool haveSha = false;
    for (const Game& g : games) {
        // The entry's full size must be the payload plus a header: a headerless 262,144-byte file
        // fits only an entry of 262,160 bytes.
        if (!repairsAFile(g) || g.payloadCrc32 != crc || g.nesSize != std::uint64_t(payloadSize) + ines::kHeaderSize)
            continue;
        if (!haveSha) {
            sha = sha256Hex(payload, payloadSize);
            haveSha = true;
        }
        if (!g.payloadSha256.empty() && g.payloadSha256 != sha)
            continue;
        m.game = &g;
        // The rebuilt ROM is the entry's 16-byte header followed by the payload, so its size
        // equals the entry's nesSize.
        m.rom.reserve(ines::kHeaderSize + payloadSize);
        m.rom.assign(g.header.begin(), g.header.end());
        m.rom.insert(m.rom.end(), payload, payload + payloadSize);
        m.note = hadHeader ? "same game data with a different iNES header: the expected header was used"
                           : "no iNES header: the expected header was added";
        return m;
    }
    // Nothing repaired: game stays null and rom empty.
    return m;
}

std::string normalizeName(std::string name)
{
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    std::size_t dot = name.rfind('.');
    // A dot at position 0 is kept, so a name that starts with a dot is not cut down to nothing.
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    std::string key;
    int depth = 0;
    // Everything inside brackets is dropped, at any depth, and a stray closer is ignored. For
    // example, "roms/Mega Man (USA) [!].nes" gives "megaman".
    for (char ch : name) {
        if (ch == '(' || ch == '[') {
            ++depth;
        } else if (ch == ')' || ch == ']') {
            if (depth > 0)
                --depth;
        } else if (depth == 0) {
            if (ch >= 'A' && ch <= 'Z')
                key += char(ch - 'A' + 'a');
            else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
                key += ch;
        }
    }
    return key;
}

bool Game::nameMatches(const std::string& fileName) const
{
    const std::string key = normalizeName(fileName);
    // An empty key is a substring of every name, so it is refused outright.
    if (key.empty())
        return false;
    auto hit = [&key](const std::string& candidate) {
        std::string c = normalizeName(candidate);
        if (c.empty())
            return false;
        // A match in either direction counts: "megaman" hits a title normalised to "megaman2", and
        // so does the other way round.
        return c == key || c.find(key) != std::string::npos || key.find(c) != std::string::npos;
    };
    for (const std::string& a : aliases)
        if (hit(a))
            return true;
    if (hit(title))
        return true;
    return !file.empty() && hit(file);
}

std::vector<const Game*> GameDb::guess(const Bytes& file, const std::string& fileName) const
{
    const InesInfo fileInfo = inesInfo(file);
    std::vector<std::pair<int, const Game*>> scored;
    for (const Game& g : games) {
        // The name is worth 10, the cartridge shape (bank counts and mapper) 3, and the size (with
        // or without a header) 1. The cutoff of 2 means a size match alone never makes a guess.
        int score = 0;
        if (g.nameMatches(fileName))
            score += 10;
        // The size bytes are compared as they stand: an entry's header need not carry the magic.
        if (fileInfo.present && g.header.size() == ines::kHeaderSize &&
            file[ines::kPrgBanks] == g.header[ines::kPrgBanks] && file[ines::kChrBanks] == g.header[ines::kChrBanks] &&
            fileInfo.mapper == inesInfo(g.header).mapper)
            score += 3;
        if (g.nesSize == file.size() || g.nesSize == std::uint64_t(file.size()) + ines::kHeaderSize)
            score += 1;
        if (score > 2)
            scored.emplace_back(score, &g);
    }
    // A stable sort keeps entries of equal score in table order.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Game*> out;
    out.reserve(scored.size());
    for (const auto& s : scored)
        out.push_back(s.second);
    return out;
}

std::string GameDb::mismatchReport(const Bytes& file, const std::string& fileName) const
{
    std::string r = "This file doesn't match any ROM the patcher knows.\n\nYour file:\n";
    r += "  " + withCommas(file.size()) + " bytes\n";
    r += "  CRC16  " + hex(crc16(file), 4) + "\n";
    r += "  CRC32  " + hex(crc32(file), 8) + "\n";
    r += "  SHA-256  " + sha256Hex(file) + "\n";
    if (const InesInfo info = inesInfo(file); info.present) {
        r += "  iNES header: mapper " + std::to_string(info.mapper) + ", PRG " + std::to_string(info.prgKb) +
             " KB, CHR " + std::to_string(info.chrKb) + " KB\n";
    } else {
        r += "  no iNES header\n";
    }

    const std::vector<const Game*> guesses = guess(file, fileName);
    if (guesses.empty()) {
        r += "\nIt doesn't look like any supported game. Supported:\n";
        for (const Game& g : games) {
            r += "  " + g.title;
            if (!g.file.empty())
                r += "  (" + g.file + ")";
            r += "\n";
        }
        return r;
    }
    // Only the three best guesses are described.
    for (std::size_t i = 0; i < guesses.size() && i < 3; ++i) {
        const Game& g = *guesses[i];
        const bool named = g.nameMatches(fileName);
        // Only the first guess gets "It looks like", and only when its name matched. A guess that
        // came from shape alone is flagged as such in the text.
        const char* lead = i > 0 ? "Or maybe " : named ? "It looks like " : "It might be ";
        r += "\n";
        r += lead + g.title + (named ? "" : " (same cartridge type and size)") +
             ", but not the dump the patch was made from (a different revision, a hack, or a bad dump).\n";
        r += "Look for this file:\n";
        if (!g.file.empty())
            r += "  name   " + g.file + "\n";
        r += "  size   " + withCommas(g.nesSize) + " bytes\n";
        // The entry's CRC-16 is masked to 16 bits so that it prints as exactly four hex digits.
        r += "  CRC16  " + hex(g.crc16 & 0xFFFF, 4) + "\n";
        r += "  CRC32  " + hex(g.crc32, 8) + "\n";
        r += "  SHA-256  " + g.sha256 + "\n";
        if (g.payloadCrc32 != 0) {
            r += "Without its 16-byte header (how No-Intro lists it; any header is accepted):\n";
            r += "  CRC32  " + hex(g.payloadCrc32, 8) + "\n";
            r += "  SHA-256  " + g.payloadSha256 + "\n";
        }
    }
    return r;
}

} // namespace mrv
