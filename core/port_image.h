#pragma once
// The port model: an SNES LoROM image built from an NES ROM, with the manifest at $7C00, a JSON description of
// itself (the doc blob) and the engine's tables. Every read and edit of a port goes through mrv::PortImage.
// Readers give a neutral value when a table is missing or the image is too short; setters of optional tables then
// do nothing; setters with rules (switches, chip, ROM size) throw std::runtime_error with the text for the user.
// Bytes addressed outside the image throw std::out_of_range.

#include "core/bytes.h"
#include "core/port_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

// Where a port keeps the engine's tables; every offset is a file offset, 0 = no such table (the doc gives none, or
// the table would run past the image end or cover the manifest, the SNES header or the doc blob; the fonts are
// measured by the fonts the font table lists).
struct PortLayout {
    std::int32_t version = 0;              // 0 unknown, 1 layout v1, 2-255 a later version (no offsets read)
    std::string description = "unknown";   // "unknown", "this ROM (layout v1)", "GX1 (older build: layout v1 assumed)"
    std::uint64_t fonts = 0;
    std::uint64_t font_table = 0;
    std::uint64_t symbols_a = 0;
    std::uint64_t symbols_a_hints = 0;
    std::uint64_t symbols_b = 0;
    std::uint64_t symbols_b_hints = 0;
    std::uint64_t splash_table = 0;
    std::uint64_t splash_sound = 0;
    std::uint64_t config = 0;
    std::uint64_t palette_luts = 0;
    std::uint64_t msu_tracks = 0;
    std::uint64_t msu_loops = 0;
    std::vector<std::int32_t> switches;    // switch bits the port offers, in doc order; empty = all offered
};

// The SNES internal header as read from $7FC0 (or $FFC0). A header that isn't found is all zero / empty.
struct SnesHeader {
    bool found = false;
    bool atFFC0 = false;
    std::string title;                     // bytes outside $20-$7E shown as '.', trailing spaces removed
    std::uint8_t mapMode = 0;
    std::uint8_t chipset = 0;
    std::uint8_t romSize = 0;
    std::uint8_t ramSize = 0;
    std::uint8_t region = 0;
    std::uint8_t developer = 0;
    std::uint8_t version = 0;
    std::uint16_t complement = 0;
    std::uint16_t checksum = 0;

    std::string mapModeName() const;       // "LoROM, FastROM", "map $C, SlowROM", ...
    std::string regionName() const;        // "USA / Canada", "region $C8", ...
    std::string chipsetName() const;       // "ROM only", "ROM + SuperFX (GSU) + RAM + battery", ...
};

// The 21-byte title field of an SNES internal header, read where the header starts.
struct SnesTitle {
    bool found = false;                    // the field lies inside the image
    bool printable = false;                // every byte is in $20-$7E
    std::string text;                      // the bytes as they stand, those outside $20-$7E shown as '.'
};
SnesTitle readSnesTitle(const Bytes& image, std::size_t headerAt);
// The title of the first header place that holds a printable, non-blank title, trimmed of spaces at both ends;
// empty when none does. Tells users what a file that isn't a port is.
std::string probeSnesTitle(const Bytes& image);

// Where a port keeps the NES ROM it was built from. Each lookup scans and hashes the image, so a caller that needs
// both numbers takes them from one lookup.
struct EmbeddedNesPlace {
    std::int32_t offset = -1;              // file offset, -1 when the port carries none
    std::size_t size = 0;                  // 0 when it carries none
};

// One user-visible switch; texts have static lifetime.
struct SwitchInfo {
    std::int32_t bit;
    const char* key;
    const char* label;
    const char* group;
    const char* help;
};

// One song of a port's MSU-1 list.
struct MsuSong {
    std::int32_t id = 0;                   // game sound id, 0-63
    std::string name;                      // may be empty
};

// The 18 switches in the order the pages show them. Built once, lives until exit.
const std::vector<SwitchInfo>& switchTable();

// The nearest size at or above `wanted` that a cartridge can have: a multiple of 32 KB that is a power of two or
// a power of two plus a smaller one. 0 -> $8000, $70000 -> $80000, $48000 -> $48000.
std::size_t validRomSize(std::size_t wanted);
// ROM reach, clock and name of a coprocessor chip number (0 none, 1-3 SuperFX, 4 SA-1).
std::size_t chipMaxRom(int chip);
double chipMhz(int chip);
const char* chipName(int chip);

class PortImage {
public:
    explicit PortImage(Bytes&& bytes);
    PortImage(const PortImage& other);     // carries the cached layout: a copy never parses the doc blob again
    PortImage(PortImage&& other) noexcept = default;
    PortImage& operator=(const PortImage& other) = default;
    PortImage& operator=(PortImage&& other) noexcept = default;

    // --- Manifest, doc blob, layout, embedded NES ROM -----------------------------------------------------------
    bool isPort() const;                   // at least $8000 bytes and "QKMF" at $7C00
    const PortLayout& layout();            // computed on first use, then fixed for the life of the object
    std::string docText() const;           // the doc blob up to its NUL; empty without one
    std::string portName() const;          // the "port" value found by a plain text scan; empty when absent
    std::string sourceSha256() const;      // digest at $7C50 in lower-case hex; empty when unset ($00/$FF fill)
    std::int32_t embeddedNesOffset() const;  // the NES ROM this port was built from, -1 when it carries none
    std::size_t embeddedNesSize() const;
    Bytes embeddedNes() const;
    EmbeddedNesPlace embeddedNesPlace() const;  // offset and size from one scan, for callers that need both
    void putU32(std::size_t offset, std::uint32_t value);

    // --- SNES header, checksum, ROM size, coprocessor chip ------------------------------------------------------
    SnesHeader snesHeader() const;
    void fixChecksum();                    // always the header at $7FC0; images under $8000 bytes are left alone
    bool checksumOk() const;
    std::size_t contentSize() const;       // length without the trailing run of $FF
    void setRomSize(std::size_t size);     // throws when the size is not valid, cuts content or exceeds the reach
    int chip();                            // 0 none, 1-3 SuperFX, 4 SA-1
    void setChip(unsigned chip);           // throws "unknown chip", for a port without config block, or for reach

    // --- Switches, palette table, controller map, config block --------------------------------------------------
    std::uint32_t switchFlags() const;
    bool switchOn(int bit) const;
    bool switchOffered(int bit);
    void setSwitch(int bit, bool on);      // throws when FastROM would go on with a chip set
    int paletteTable() const;              // 0-7
    void setPaletteTable(unsigned table);
    std::uint8_t padMap(int button) const; // NES target of SNES button 0-11 (B, Y, Select, Start, ..., L, R)
    void setPadMap(int button, int target);
    bool hasConfig();                      // a "CFG1" block at the layout's config offset
    int turboPeriod();                     // frames, 2 without config block
    void setTurboPeriod(int frames);       // limited to 2-60
    int chordHold();                       // frames, 30 without config block
    void setChordHold(int frames);         // limited to 1-255

    // --- Fonts and symbols (GlyphSetId: 0.. fonts, 1000 symbol page A, 1001 page B) ----------------------------
    bool hasFonts();
    int fontCount();                       // at most the fonts listed when the layout was computed
    std::string fontName(int font);
    int glyphCount(int set) const;         // 128 for the symbol pages, else 96
    std::size_t glyphOffset(int set, int index);  // throws "glyph index", "font id" or "this port has no symbol page A/B"
    Bytes glyph(int set, int index);       // 8 rows, top first, bit 7 leftmost
    void setGlyph(int set, int index, const Bytes& rows);
    int symbolHint(int set, int index);    // palette row 0-7
    void setSymbolHint(int set, int index, int paletteRow);

    // --- Splash sounds and MSU-1 ----------------------------------------------------------------------------------
    bool splashSoundPresent(int slot);     // slot 0-2
    void clearSplashSound(int slot);       // throws "splash sound slot must be 1-3" for other slots
    bool hasMsu();
    int msuTrack(int id);                  // -1 = none (NES song kept, sound effect, or no MSU-1)
    void setMsuTrack(int id, int track);   // negative track = keep the NES song; effect entries never change
    bool msuLoop(int id);
    void setMsuLoop(int id, std::uint8_t value);
    std::vector<MsuSong> msuSongs();

    // The SNES ROM file exactly as saved. Members address it by file offset and test every access against its
    // current size, since setRomSize resizes it while the layout stays as computed.
    Bytes image;

private:
    // A byte of the config block, `fallback` without one; the setter clamps and does nothing without one.
    int configByte(std::size_t field, int fallback);
    void setConfigByte(std::size_t field, int value, int least, int most);
    // Fonts in use in the font table at `table`: 0 when there is none, when its first entry doesn't lie inside the
    // image or its name isn't printable; else the leading run of entries whose first byte is 1-254, at most 16.
    int fontsInTable(std::uint64_t table) const;

    bool layoutValid = false;
    PortLayout cachedLayout;
    // Fonts the font table listed when the layout was computed: the extent kept clear of the manifest, the header
    // and the doc blob, and the most fonts fontCount gives for the life of the object.
    int layoutFonts = 0;
    // Whether the doc blob names "msu1", found with the layout: every MSU-1 accessor asks, and the blob can be
    // long, so it is searched once per object, not once per call.
    bool docNamesMsu = false;
};

} // namespace mrv
