// Switch flags, palette table choice, controller map and the "CFG1" config block of a port.

#include "core/port_image.h"

#include "core/byte_io.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mrv {

namespace {

// Message for the exception setSwitch throws when FastROM would be turned on while chip() reports
// a chip other than kChipNone.
constexpr const char* kFastRomWithChip = "FastROM can't be on with a SuperFX chip (SlowROM boards)";

// File offset of a controller-table byte; a button that lands before the image start is outside it too.
std::size_t padOffset(int button)
{
    // The sum is taken as signed so a negative button gives a negative offset and is refused
    // below; for example, button 3 maps to 0x7C0B. Only the lower bound is tested here.
    const long long offset = static_cast<long long>(port::kPadMap) + button;
    if (offset < 0)
        throw std::out_of_range("byte offset outside the image");
    return static_cast<std::size_t>(offset);
}

} // namespace

const std::vector<SwitchInfo>& switchTable()
{
    // Built once, on the first call, and returned by reference. Entries are in display order, not
    // bit order, and the first field of each is the switch's bit number.
    static const std::vector<SwitchInfo> table = {
        {9, "soft_reset", "Soft reset (L+R+Select+Start)", "Controls",
         "Hold L+R+Select+Start on pad 1 to return to the title (warm reboot)."},
        {20, "freeze", "Freeze / frame step (L+R+Select)", "Controls",
         "Hold L+R+Select to freeze the game; tap Select alone to step one frame."},
        {29, "speed_control", "Speed control (L+R+Start+X/Y)", "Controls",
         "L+R+Start+X = faster, +Y = slower: 1/10, 1/4, 1/2, 3/4, 1x, 1.5x, 2x, MAX."},
        {21, "save_combo", "Save / load (L+R+X / L+R+Y)", "Controls",
         "Save the game's progress with L+R+X and load it with L+R+Y (not a save state). It goes into the "
         "cartridge's battery save: the .srm file your emulator or FXPak Pro keeps for the ROM (FXPak: "
         "/sd2snes/saves/). Copy the .srm to back up or move saves."},
        {24, "splash1", "Splash 1 (game clip)", "Splash", "The opening movie / image."},
        {25, "splash2", "Splash 2 (TEAM MORVAK banner)", "Splash", "The banner with the stamp."},
        {26, "splash3", "Splash 3", "Splash", "The third splash slot."},
        {30, "debug_easter_egg", "Debug stage select (Y+Start on the title)", "Extras",
         "Easter egg: the debug stage select."},
        {31, "symbol_viewer", "Symbol / font viewer (X+Start on the title)", "Extras",
         "Browse the embedded symbols and fonts."},
        {27, "library", "Utility library (for romhacks)", "Extras",
         "Exposes the engine's library calls to hacks (lib_call)."},
        {19, "sprite_limit", "NES sprite limit (8 per line)", "Accuracy",
         "Authentic NES sprite flicker; off = no flicker."},
        {11, "tile_4bpp", "4bpp tiles (Mode 1)", "Accuracy",
         "Hack-friendly 4bpp graphics mode (two spare colour planes per tile)."},
        {1, "pal_authentic", "PAL: run 1:1 at 50 Hz", "Accuracy",
         "Off = speed-corrected to 60 game frames per second on PAL consoles."},
        {8, "deterministic_boot", "Deterministic boot", "Accuracy",
         "A cold boot clears all WRAM (identical start, for TAS / replays)."},
        {10, "silence", "Silence (no audio)", "Accuracy", "Mutes the sound chip."},
        {14, "diag_overlay", "Diagnostics overlay", "Extras", "Shows engine counters on the top band."},
        {12, "msu1", "MSU-1 music (your own tracks)", "Extras",
         "Plays the songs you add on the Music tab through MSU-1 (FXPak Pro, bsnes, snes9x). Without MSU-1 the NES "
         "music plays."},
        {0, "fastrom", "FastROM", "System", "3.58 MHz ROM access (needs 120 ns ROM; every flash cart is)."},
    };
    return table;
}

// An image too short for the word reads as 0, so every switchOn is false and paletteTable is 0.
std::uint32_t PortImage::switchFlags() const
{
    // Read even without the manifest magic: the report shows the word of any image long enough.
    return fits(image, port::kSwitchFlags, 4) ? readU32(image, port::kSwitchFlags) : 0;
}

bool PortImage::switchOn(int bit) const
{
    // The bit number is masked to 0-31, so bit 33 reads bit 1.
    return (switchFlags() >> (bit & port::kMaxSwitchBit)) & 1u;
}

bool PortImage::switchOffered(int bit)
{
    const std::vector<std::int32_t>& offered = layout().switches;
    // An empty list means every switch is offered. Otherwise the bit must match a listed value
    // exactly, without the masking that setSwitch and switchOn apply.
    return offered.empty() || std::find(offered.begin(), offered.end(), bit) != offered.end();
}

void PortImage::setSwitch(int bit, bool on)
{
    // Bit numbers count modulo 32, so 32, 64, ... are the FastROM switch as much as 0 is.
    const int flag = bit & port::kMaxSwitchBit;
    // The test comes before any write, so a refused call leaves both the flags and the header
    // unchanged.
    if (flag == port::kFastRomBit && on && chip() != port::kChipNone)
        throw std::runtime_error(kFastRomWithChip);
    // This is a read-modify-write, so every other switch and the palette field in bits 15-17 keep
    // their values.
    std::uint32_t w = switchFlags();
    const std::uint32_t mask = 1u << flag;
    w = on ? (w | mask) : (w & ~mask);
    writeU32(image, port::kSwitchFlags, w);

    // Keep the header's FastROM bit in step with the switch, but only on a plain LoROM header.
    if (flag == port::kFastRomBit && image.size() >= port::kMinPortSize && chip() == port::kChipNone) {
        const std::uint8_t map = image[port::kMapMode];
        // Clearing the FastROM bit lets both 0x20 and 0x30 match. Other map modes, such as 0x23,
        // are left alone.
        if ((map & ~port::kMapFastRomBit) == port::kMapLoRom)
            image[port::kMapMode] = on ? port::kMapLoRomFast : port::kMapLoRom;
    }
}

int PortImage::paletteTable() const
{
    // Example: flags 0x00028000 shifted right by 15 give 0b101, so table 5.
    return static_cast<int>((switchFlags() >> port::kPaletteShift) & port::kPaletteMask);
}

void PortImage::setPaletteTable(unsigned table)
{
    const std::uint32_t field = port::kPaletteMask << port::kPaletteShift;
    // The table number is cut to three bits, so 9 stores 1. Bits outside the field are kept.
    const std::uint32_t w = (switchFlags() & ~field) | ((table & port::kPaletteMask) << port::kPaletteShift);
    writeU32(image, port::kSwitchFlags, w);
}

std::uint8_t PortImage::padMap(int button) const
{
    return readU8(image, padOffset(button));
}

void PortImage::setPadMap(int button, int target)
{
    // Only the low byte is stored, so target -1 becomes 0xFF (kPadNothing). The value is not
    // checked against the ten valid targets.
    writeU8(image, padOffset(button), static_cast<std::uint8_t>(target & 0xFF));
}

bool PortImage::hasConfig()
{
    const std::uint64_t config = layout().config;
    // A config offset of 0 means there is no block. Otherwise all 16 fixed bytes must lie in the
    // image and begin with "CFG1".
    return config != 0 && fits(image, config, port::kConfigLength) &&
           std::memcmp(image.data() + config, port::kConfigMagic, 4) == 0;
}

int PortImage::configByte(std::size_t field, int fallback)
{
    // The field index is not range-checked here. The callers in this file pass 4 and 5, which lie
    // inside the 16 bytes hasConfig tested.
    return hasConfig() ? image[cachedLayout.config + field] : fallback;
}

void PortImage::setConfigByte(std::size_t field, int value, int least, int most)
{
    // Without a config block the write is silently dropped. With one, the value is clamped first;
    // for turbo, 1 becomes 2 and 100 becomes 60.
    if (hasConfig())
        image[cachedLayout.config + field] = static_cast<std::uint8_t>(std::clamp(value, least, most));
}

int PortImage::turboPeriod()
{
    // A port without a config block reports the default of 2 frames.
    return configByte(port::kCfgTurbo, port::kTurboDefault);
}

void PortImage::setTurboPeriod(int frames)
{
    setConfigByte(port::kCfgTurbo, frames, port::kTurboMin, port::kTurboMax);
}

int PortImage::chordHold()
{
    // A port without a config block reports the default of 30 frames.
    return configByte(port::kCfgChord, port::kChordDefault);
}

void PortImage::setChordHold(int frames)
{
    // The clamp to 1-255 keeps the value within one byte, so a value of 0 is stored as 1.
    setConfigByte(port::kCfgChord, frames, port::kChordMin, port::kChordMax);
}

} // namespace mrv
