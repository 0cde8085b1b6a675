#pragma once
// The 16-byte iNES / NES 2.0 header in front of an NES ROM file: its fields named once, and the one reader of
// them. Identification, the Game Genie writer, the embedded-ROM lookup of a port and the window all read
// headers through here.

#include "core/bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace mrv {

namespace ines {

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr char kMagic[4] = {'N', 'E', 'S', 0x1A}; // bytes 0-3
inline constexpr std::size_t kPrgBanks = 4;     // PRG ROM size in 16 KB units
inline constexpr std::size_t kChrBanks = 5;     // CHR ROM size in 8 KB units
inline constexpr std::size_t kFlags6 = 6;       // mirroring, battery, trainer, four-screen; mapper bits 0-3 above
inline constexpr std::size_t kFlags7 = 7;       // NES 2.0 mark; mapper bits 4-7 above
inline constexpr std::size_t kMapperMsb = 8;    // NES 2.0: mapper bits 8-11 in the low nibble
inline constexpr std::size_t kRipperTag = 12;   // bytes 12-15: zero in a clean old header
inline constexpr std::uint8_t kVerticalMirroring = 0x01; // in flags 6
inline constexpr std::uint8_t kBattery = 0x02;
inline constexpr std::uint8_t kTrainer = 0x04;
inline constexpr std::uint8_t kFourScreen = 0x08;
inline constexpr std::uint8_t kNes2Mask = 0x0C;  // in flags 7: these two bits read 10 in a NES 2.0 header
inline constexpr std::uint8_t kNes2Mark = 0x08;
inline constexpr std::size_t kTrainerSize = 512; // follows the header when flags 6 says so
inline constexpr std::size_t kPrgUnit = 16384;
inline constexpr std::size_t kChrUnit = 8192;
static_assert(kRipperTag + 4 == kHeaderSize);

} // namespace ines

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

// True when the bytes hold a whole header (more than 15 bytes) that starts with "NES" and $1A.
inline bool hasInesHeader(std::span<const unsigned char> file)
{
    return file.size() >= ines::kHeaderSize && std::memcmp(file.data(), ines::kMagic, sizeof ines::kMagic) == 0;
}

// The header facts of the file that starts at the first byte.
InesInfo inesInfo(std::span<const unsigned char> file);
inline InesInfo inesInfo(const Bytes& rom) { return inesInfo(std::span<const unsigned char>(rom)); }

// Where the NES program starts: after the header and its trainer, or at 0 in a file without a header.
std::size_t prgStart(const InesInfo& info);

} // namespace mrv
