#pragma once
// Every offset and constant of the port file format, named once. File offsets address the LoROM image as saved
// (no copier header); numbers in the image are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>

namespace mrv::port {

// --- Manifest at $7C00 --------------------------------------------------------------------------------------
inline constexpr std::size_t kMinPortSize = 0x8000;      // a manifest needs the whole first bank
inline constexpr std::size_t kManifest = 0x7C00;         // +0   "QKMF"
inline constexpr char kManifestMagic[4] = {'Q', 'K', 'M', 'F'};
inline constexpr std::size_t kPadMap = 0x7C08;           // +8   12 bytes, one NES target per SNES button
inline constexpr int kPadButtons = 12;                   //      B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R
inline constexpr std::size_t kSwitchFlags = 0x7C14;      // +20  u32 switch flags
inline constexpr std::size_t kFreeStart = 0x7C18;        // +24  u32 start of the free space
inline constexpr std::size_t kFreeLength = 0x7C1C;       // +28  u32 length of the free space
inline constexpr std::size_t kSymbolPointer = 0x7C20;    // +32  engine symbol table pointer (never touched)
inline constexpr std::size_t kSymbolCount = 0x7C24;      // +36  engine symbol table count (never touched)
inline constexpr std::size_t kDocOffset = 0x7C26;        // +38  u32 file offset of the doc blob (unaligned)
inline constexpr std::size_t kSourceSha = 0x7C50;        // +80  SHA-256 of the NES ROM the port was built from
inline constexpr std::size_t kSourceShaLength = 32;
inline constexpr std::size_t kManifestLength = 0x70;     //      the manifest ends with the digest
static_assert(kManifest + kManifestLength == kSourceSha + kSourceShaLength);

// Free-space start is kept on a 4 KB boundary.
inline constexpr std::size_t kFreeSpaceAlign = 0x1000;

// --- Switch flags -------------------------------------------------------------------------------------------
inline constexpr int kFastRomBit = 0;
inline constexpr int kMsuSwitchBit = 12;
inline constexpr int kPaletteShift = 15;                 // bits 15-17 hold the palette table number
inline constexpr std::uint32_t kPaletteMask = 7;
inline constexpr int kPaletteTables = kPaletteMask + 1;
inline constexpr int kFirstSplashBit = 24;               // bits 24-26 turn splash slots 0-2 on
inline constexpr int kMaxSwitchBit = 31;

// NES inputs a controller-table byte can name: 0-9 (NES A, NES B, Select, Start, Up, Down, Left, Right, Turbo A,
// Turbo B), or nothing.
inline constexpr int kPadTargets = 10;
inline constexpr std::uint8_t kPadNothing = 0xFF;

// --- SNES internal header (LoROM at $7FC0, also read at $FFC0) ----------------------------------------------
inline constexpr std::size_t kHeaderLoRom = 0x7FC0;
inline constexpr std::size_t kHeaderHiRom = 0xFFC0;
inline constexpr std::size_t kHeaderLength = 32;
inline constexpr std::size_t kTitleLength = 21;
// Offsets inside a header.
inline constexpr std::size_t kHdrMapMode = 21;
inline constexpr std::size_t kHdrChipset = 22;
inline constexpr std::size_t kHdrRomSize = 23;
inline constexpr std::size_t kHdrRamSize = 24;
inline constexpr std::size_t kHdrRegion = 25;
inline constexpr std::size_t kHdrDeveloper = 26;
inline constexpr std::size_t kHdrVersion = 27;
inline constexpr std::size_t kHdrComplement = 28;
inline constexpr std::size_t kHdrChecksum = 30;
static_assert(kHdrChecksum + 2 == kHeaderLength);
// The same fields as file offsets of the header the program writes.
inline constexpr std::size_t kExpansionRam = 0x7FBD;     // extended header: expansion RAM size
inline constexpr std::size_t kMapMode = kHeaderLoRom + kHdrMapMode;        // $7FD5
inline constexpr std::size_t kChipset = kHeaderLoRom + kHdrChipset;        // $7FD6
inline constexpr std::size_t kRomSizeByte = kHeaderLoRom + kHdrRomSize;    // $7FD7
inline constexpr std::size_t kComplement = kHeaderLoRom + kHdrComplement;  // $7FDC
inline constexpr std::size_t kChecksum = kHeaderLoRom + kHdrChecksum;      // $7FDE
static_assert(kMapMode == 0x7FD5 && kRomSizeByte == 0x7FD7 && kComplement == 0x7FDC && kChecksum == 0x7FDE);
// A copier's header in front of an SNES ROM file moves every file offset up by this many bytes.
inline constexpr std::size_t kCopierHeader = 512;
// Where a title may sit in a file that is not known to be a port: LoROM and HiROM, plain and behind a copier header.
inline constexpr std::array<std::size_t, 4> kTitleProbeOffsets = {kHeaderLoRom, kHeaderHiRom,
                                                                  kHeaderLoRom + kCopierHeader,
                                                                  kHeaderHiRom + kCopierHeader};
static_assert(kTitleProbeOffsets[2] == 0x81C0 && kTitleProbeOffsets[3] == 0x101C0);

// Map mode bytes.
inline constexpr std::uint8_t kMapFastRomBit = 0x10;
inline constexpr std::uint8_t kMapLoRom = 0x20;
inline constexpr std::uint8_t kMapLoRomFast = 0x30;
inline constexpr std::uint8_t kMapSa1 = 0x23;
// Chipset bytes and the extended header's expansion RAM byte for each cartridge the program writes.
inline constexpr std::uint8_t kChipsetPlain = 0x02;      // ROM + RAM + battery
inline constexpr std::uint8_t kChipsetSuperFx = 0x15;    // ROM + SuperFX + RAM + battery
inline constexpr std::uint8_t kChipsetSa1 = 0x32;        // the cartridge type SA-1 boards carry
inline constexpr std::uint8_t kExpRamNone = 0xFF;
inline constexpr std::uint8_t kExpRamSuperFx = 0x05;
inline constexpr std::array<std::uint8_t, 4> kSuperFxChipsets = {0x13, 0x14, 0x15, 0x1A};
inline constexpr std::array<std::uint8_t, 3> kSa1Chipsets = {0x32, 0x34, 0x35};

// --- ROM sizes and chips ------------------------------------------------------------------------------------
inline constexpr std::size_t kBankSize = 0x8000;         // LoROM bank, also the smallest ROM
inline constexpr std::size_t kMegabyte = 0x100000;
inline constexpr std::size_t kTwoMegabytes = 2 * kMegabyte;
inline constexpr std::size_t kMaxLoRom = 4 * kMegabyte;
inline constexpr int kChipNone = 0;
inline constexpr int kChipGsu1 = 1;
inline constexpr int kChipGsu2 = 2;
inline constexpr int kChipGsu2Sp1 = 3;
inline constexpr int kChipSa1 = 4;
inline constexpr int kMaxChip = 4;

// --- Config block ("CFG1", at the layout's config offset) ---------------------------------------------------
inline constexpr char kConfigMagic[4] = {'C', 'F', 'G', '1'};
inline constexpr std::size_t kConfigLength = 16;         // the fixed part; a boot poke table follows
inline constexpr std::size_t kCfgTurbo = 4;
inline constexpr std::size_t kCfgChord = 5;
inline constexpr std::size_t kCfgBanks = 14;             // image size in 32 KB banks
inline constexpr std::size_t kCfgChip = 15;              // bits 0-6 chip, bit 7 = FastROM was off before the chip
inline constexpr std::uint8_t kCfgChipMask = 0x7F;
inline constexpr std::uint8_t kCfgFastRomWasOff = 0x80;
inline constexpr int kTurboDefault = 2;
inline constexpr int kTurboMin = 2;
inline constexpr int kTurboMax = 60;
inline constexpr int kChordDefault = 30;
inline constexpr int kChordMin = 1;
inline constexpr int kChordMax = 255;

// --- Tables named by the doc blob ---------------------------------------------------------------------------
// In PortLayout field order. `leastSize`: bytes that must lie between a version-1 offset and the image end.
// `fallback`: where builds of the older "GX1" engine keep the table (no "tables" member in their doc blob).
struct TableSpec {
    const char* key;
    std::size_t leastSize;
    std::size_t fallback;
};
inline constexpr std::size_t kTableCount = 12;
inline constexpr std::array<TableSpec, kTableCount> kTables = {{
    {"fonts", 0x3000, 0x10000},
    {"font_table", 256, 0x12800},
    {"symbols_a", 1024, 0x12900},
    {"symbols_a_hints", 128, 0x12D00},
    {"symbols_b", 1024, 0x12400},
    {"symbols_b_hints", 128, 0x12D80},
    {"splash_table", 48, 0x12E00},
    {"splash_sound", 24, 0x12E60},
    {"config", 32, 0x13B00},
    {"palette_luts", 1024, 0x13C00},
    {"msu_tracks", 64, 0x57E00},
    {"msu_loops", 64, 0x57E40},
}};
inline constexpr std::size_t kFallbackTablesWithoutMsu = 10;   // fonts .. palette_luts
inline constexpr std::size_t kFallbackMinSize = 0x14000;       // smaller GX1 images have no usable tables
inline constexpr std::size_t kFallbackMsuMinSize = 0x57E80;    // the MSU-1 tables only exist from here on
inline constexpr char kOlderBuildPrefix[] = "GX1";
inline constexpr int kMaxLayoutVersion = 255;

// --- Glyphs, hints, splash sounds, MSU-1 ----------------------------------------------------------------------
inline constexpr int kSymbolPageA = 1000;                // GlyphSetId of symbol page A (text codes 0-127)
inline constexpr int kSymbolPageB = 1001;                // GlyphSetId of symbol page B (text codes 128-255)
inline constexpr int kFontGlyphs = 96;                   // ASCII 32-127
inline constexpr int kFontFirstChar = 32;                // a font's glyph 0 is the space
inline constexpr int kSymbolGlyphs = 128;
inline constexpr std::size_t kGlyphBytes = 8;            // 8 x 8 pixels, one byte per row, bit 7 leftmost
inline constexpr std::size_t kFontBytes = 768;           // 96 glyphs
inline constexpr int kMaxFonts = 16;
inline constexpr std::size_t kFontEntryBytes = 16;
inline constexpr std::size_t kFontNameLength = 12;       // padded with spaces
inline constexpr std::uint8_t kHintMask = 7;
inline constexpr int kSplashSlots = 3;
inline constexpr std::size_t kSplashSlotBytes = 8;       // u24 BRR offset, u16 length, pitch, two zero bytes
inline constexpr int kMsuIds = 64;
inline constexpr std::uint8_t kMsuKeepNes = 0xFE;
inline constexpr std::uint8_t kMsuEffect = 0xFF;

// --- NES ROM carried inside a port ----------------------------------------------------------------------------
inline constexpr std::size_t kEmbedScanStart = 0x8000;
inline constexpr std::size_t kEmbedScanStep = 16;
// A crafted image full of iNES magic would otherwise make the scan hash for many minutes (every candidate can be
// sized to reach almost to the image end). Real ports hash one or two candidates; past this many bytes the scan gives up.
inline constexpr std::size_t kEmbedHashBudget = std::size_t(64) << 20;

} // namespace mrv::port
