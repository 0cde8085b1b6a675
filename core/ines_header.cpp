/*
 * Decodes the fixed fields of an iNES or NES 2.0 header into an InesInfo, and turns that into the
 * offset where program data begins; a buffer without the magic gives an all-default InesInfo.
 */
#include "core/ines_header.h"

namespace mrv {

InesInfo inesInfo(std::span<const unsigned char> file)
{
    using namespace ines;
    InesInfo info;
    if (!hasInesHeader(file))
        return info;
    const unsigned char flags6 = file[kFlags6];
    const unsigned char flags7 = file[kFlags7];
    info.present = true;
    info.nes2 = (flags7 & kNes2Mask) == kNes2Mark;
    // Only an old-style header can be dirty; then flags 7 is distrusted and the mapper comes from
    // the high nibble of flags 6 alone.
    info.dirty = !info.nes2 && (file[kRipperTag] | file[kRipperTag + 1] | file[kRipperTag + 2] | file[kRipperTag + 3]) != 0;
    if (info.dirty) {
        info.mapper = flags6 >> 4;
    } else {
        info.mapper = (flags6 >> 4) | (flags7 & 0xF0);
        if (info.nes2)
            info.mapper |= (file[kMapperMsb] & 0x0F) << 8;
    }
    info.prgKb = file[kPrgBanks] * int(kPrgUnit / 1024);
    info.chrKb = file[kChrBanks] * int(kChrUnit / 1024);
    info.verticalMirroring = flags6 & kVerticalMirroring;
    info.battery = flags6 & kBattery;
    info.trainer = flags6 & kTrainer;
    info.fourScreen = flags6 & kFourScreen;
    // Worked in 64 bits: trainer, 2 PRG units and 1 CHR unit give 16 + 512 + 32768 + 8192 = 41488.
    info.expectedSize = kHeaderSize + (info.trainer ? kTrainerSize : 0) + std::uint64_t(file[kPrgBanks]) * kPrgUnit +
                        std::uint64_t(file[kChrBanks]) * kChrUnit;
    return info;
}

std::size_t prgStart(const InesInfo& info)
{
    if (!info.present)
        return 0;
    return ines::kHeaderSize + (info.trainer ? ines::kTrainerSize : 0);
}

} // namespace mrv
