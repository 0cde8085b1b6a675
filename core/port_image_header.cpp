// SNES internal header, checksum, ROM size and coprocessor chip of a port.

#include "core/port_image.h"

#include "core/byte_io.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace mrv {

namespace {

// Texts of the std::runtime_error exceptions below; the header promises they reach the user as
// they are.
constexpr const char* kNotAValidSize = "not a valid SNES ROM size (use min, 2m or 4m)";
constexpr const char* kCutsContent = "that size would cut off content";
constexpr const char* kLoRomLimit = "LoROM tops out at 4 MB";
constexpr const char* kUnknownChip = "unknown chip";
constexpr const char* kNoConfigForChip = "this port's config block is unknown: the chip can't be set";

// A header counts as present only when all of it lies in the image and checksum XOR complement is
// $FFFF, e.g. checksum $1234 with complement $EDCB.
bool headerValid(const Bytes& image, std::size_t at)
{
    if (!fits(image, at, port::kHeaderLength))
        return false;
    return (readU16(image, at + port::kHdrChecksum) ^ readU16(image, at + port::kHdrComplement)) == 0xFFFF;
}

// The sum of bytes [begin, end), kept in 64 bits; computeChecksum masks it to 16 bits only at the
// end.
std::uint64_t sumBytes(const Bytes& image, std::size_t begin, std::size_t end)
{
    std::uint64_t s = 0;
    for (std::size_t i = begin; i < end; ++i)
        s += image[i];
    return s;
}

// The header checksum of a LoROM image, as if the complement and checksum fields held $FFFF and $0000.
// A size that is not a power of two is summed as the console sees it: the part above the largest power of two
// is mirrored until it fills the next one.
std::uint16_t computeChecksum(const Bytes& image)
{
    const std::size_t size = image.size();
    // The largest power of two not above the size is summed once; only the rest is mirrored.
    const std::size_t n = std::bit_floor(size);
    std::uint64_t s = sumBytes(image, 0, n);
    // Take the four checksum bytes out again and count them as $FF $FF $00 $00.
    s -= sumBytes(image, port::kComplement, port::kComplement + 4);
    s += 0xFF + 0xFF;
    // Example: a $48000-byte image has n = $40000 and a $8000 rest, which is counted $40000 /
    // $8000 = 8 times. The test also keeps the division away from a zero rest.
    if (size > n)
        s += (n / (size - n)) * sumBytes(image, n, size);
    return static_cast<std::uint16_t>(s & 0xFFFF);
}

// Any container of bytes will do; used for the SuperFX and SA-1 chipset lists.
bool contains(const auto& values, std::uint8_t v)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

} // namespace

// --- Header names -----------------------------------------------------------------------------------------------

std::string SnesHeader::mapModeName() const
{
    std::string text;
    // The low nibble picks the mapping; values without a name read as "map $N", e.g. 4 gives "map
    // $4".
    const int mapping = mapMode & 0x0F;
    switch (mapping) {
    case 0: text = "LoROM"; break;
    case 1: text = "HiROM"; break;
    case 2: text = "LoROM (S-DD1)"; break;
    case 3: text = "LoROM (SA-1)"; break;
    case 5: text = "ExHiROM"; break;
    default: text = "map $" + hex(static_cast<std::uint32_t>(mapping), 1); break;
    }
    // The SuperFX tag needs the whole byte to equal kMapLoRom, so a map byte with any other bit
    // set never gets it.
    if (mapMode == port::kMapLoRom && (chipset >> 4) == 1)
        text += " (SuperFX)";
    text += (mapMode & port::kMapFastRomBit) ? ", FastROM" : ", SlowROM";
    return text;
}

std::string SnesHeader::regionName() const
{
    static const char* const names[] = {"Japan",   "USA / Canada", "Europe",      "Sweden",    "Finland",
                                        "Denmark", "France",       "Netherlands", "Spain",     "Germany",
                                        "Italy",   "China",        "Indonesia",   "Korea",     "International",
                                        "Canada",  "Brazil",       "Australia"};
    // The 18 names cover region bytes 0-17; any higher byte is shown in hex, e.g. $C8 gives
    // "region $C8".
    if (region < std::size(names))
        return names[region];
    return "region $" + hex(region, 2);
}

std::string SnesHeader::chipsetName() const
{
    static const char* const coprocessors[] = {"DSP", "SuperFX (GSU)", "OBC1", "SA-1", "S-DD1", "S-RTC",
                                               "?",   "?",             "?",    "?",    "?",     "?",
                                               "?",   "?",             "other", "custom"};
    // The low nibble gives the ROM, RAM and battery makeup; the high nibble indexes the 16
    // coprocessor names, so it always stays in range. Example: $15 gives "ROM + SuperFX (GSU) +
    // RAM + battery".
    const int t = chipset & 0x0F;
    if (t == 0)
        return "ROM only";
    std::string text = "ROM";
    if (t >= 3)
        text += std::string(" + ") + coprocessors[chipset >> 4];
    if (t == 1 || t == 2 || t == 4 || t == 5)
        text += " + RAM";
    if (t == 2 || t == 5 || t == 6)
        text += " + battery";
    return text;
}

// --- Free functions ---------------------------------------------------------------------------------------------

SnesTitle readSnesTitle(const Bytes& image, std::size_t headerAt)
{
    SnesTitle title;
    // A field past the end leaves found and printable false and the text empty.
    if (!fits(image, headerAt, port::kTitleLength))
        return title;
    title.found = true;
    title.printable = true;
    title.text.reserve(port::kTitleLength);
    for (std::size_t i = 0; i < port::kTitleLength; ++i) {
        const unsigned char c = image[headerAt + i];
        const bool printable = c >= 0x20 && c <= 0x7E;
        // printable stays true only when all 21 bytes are in $20-$7E, but every byte is still
        // copied.
        title.printable = title.printable && printable;
        title.text += printable ? static_cast<char>(c) : '.';
    }
    return title;
}

std::string probeSnesTitle(const Bytes& image)
{
    // Places are tried in table order. A title made only of blanks is skipped like an unprintable
    // one, so the next place can still answer.
    for (std::size_t at : port::kTitleProbeOffsets) {
        const SnesTitle title = readSnesTitle(image, at);
        if (!title.found || !title.printable)
            continue;
        // Printable bytes hold no white space but the blank, so trimming blanks is trimming white space.
        const std::size_t first = title.text.find_first_not_of(' ');
        if (first != std::string::npos)
            return title.text.substr(first, title.text.find_last_not_of(' ') + 1 - first);
    }
    return {};
}

std::size_t validRomSize(std::size_t wanted)
{
    constexpr std::size_t bank = port::kBankSize;
    // wanted + bank - 1 could overflow near the top of size_t, so such requests are clamped to the
    // largest bank multiple instead.
    constexpr std::size_t largestBankMultiple = ~std::size_t(0) & ~(bank - 1);
    std::size_t r = wanted > largestBankMultiple ? largestBankMultiple : (wanted + bank - 1) & ~(bank - 1);
    // 0 rounds up to 0, then becomes one bank ($8000).
    r = std::max(r, bank);
    const std::size_t p = std::bit_floor(r);
    if (r == p)
        return r;
    // Example: $70000 has p = $40000 and a $30000 rest, which rounds up to $40000, giving $80000.
    // $58000 gives $60000.
    return p + std::bit_ceil(r - p);
}

std::size_t chipMaxRom(int chip)
{
    switch (chip) {
    // Reach in bytes: 4 MB without a chip or with SA-1, 1 MB for GSU-1, 2 MB for GSU-2 and for
    // unlisted chip numbers.
    case port::kChipNone: return 0x400000;
    case port::kChipGsu1: return 0x100000;
    case port::kChipGsu2: return 0x200000;
    case port::kChipGsu2Sp1: return 0x200000;
    case port::kChipSa1: return 0x400000;
    default: return 0x200000;
    }
}

double chipMhz(int chip)
{
    switch (chip) {
    case port::kChipGsu1: return 10.7;
    case port::kChipGsu2: return 21.4;
    case port::kChipGsu2Sp1: return 21.4;
    case port::kChipSa1: return 10.7;
    default: return 0.0;
    }
}

const char* chipName(int chip)
{
    switch (chip) {
    case port::kChipGsu1: return "SuperFX (GSU-1)";
    case port::kChipGsu2: return "SuperFX 2 (GSU-2)";
    case port::kChipGsu2Sp1: return "SuperFX 2 Rev 1 (GSU-2-SP1)";
    case port::kChipSa1: return "SA-1";
    default: return "None";
    }
}

// --- Members ----------------------------------------------------------------------------------------------------

SnesHeader PortImage::snesHeader() const
{
    std::size_t at = port::kHeaderLoRom;
    // $7FC0 is kept unless it fails the checksum test and $FFC0 passes it, so an image where
    // neither passes still reads from $7FC0.
    if (!headerValid(image, port::kHeaderLoRom) && headerValid(image, port::kHeaderHiRom))
        at = port::kHeaderHiRom;
    SnesHeader h;
    if (!fits(image, at, port::kHeaderLength))
        return h;
    h.found = true;
    h.atFFC0 = at == port::kHeaderHiRom;
    h.title = readSnesTitle(image, at).text;
    // find_last_not_of gives npos for an all-blank title, and npos + 1 is 0, so the whole title is
    // erased.
    h.title.erase(h.title.find_last_not_of(' ') + 1);
    h.mapMode = image[at + port::kHdrMapMode];
    h.chipset = image[at + port::kHdrChipset];
    h.romSize = image[at + port::kHdrRomSize];
    h.ramSize = image[at + port::kHdrRamSize];
    h.region = image[at + port::kHdrRegion];
    h.developer = image[at + port::kHdrDeveloper];
    h.version = image[at + port::kHdrVersion];
    h.complement = readU16(image, at + port::kHdrComplement);
    h.checksum = readU16(image, at + port::kHdrChecksum);
    return h;
}

void PortImage::fixChecksum()
{
    // Images under kMinPortSize bytes are never changed, and checksumOk reports them as correct.
    if (image.size() < port::kMinPortSize)
        return;
    const std::uint16_t c = computeChecksum(image);
    // computeChecksum counts the four stored bytes as fixed values, so writing them leaves the sum
    // unchanged and a second fix writes the same bytes.
    writeU16(image, port::kComplement, static_cast<std::uint16_t>(c ^ 0xFFFF));
    writeU16(image, port::kChecksum, c);
}

bool PortImage::checksumOk() const
{
    if (image.size() < port::kMinPortSize)
        return true;
    // Same answer as fixing a copy and comparing it, without copying a 4 MB image.
    const std::uint16_t c = computeChecksum(image);
    return readU16(image, port::kComplement) == (c ^ 0xFFFF) && readU16(image, port::kChecksum) == c;
}

std::size_t PortImage::contentSize() const
{
    // Example: a 10-byte image ending in 12 FF FF gives 8; an image that is all $FF gives 0.
    const auto last = std::find_if(image.rbegin(), image.rend(), [](unsigned char b) { return b != 0xFF; });
    return static_cast<std::size_t>(image.rend() - last);
}

void PortImage::setRomSize(std::size_t size)
{
    // All four checks run before anything is written, so a throw leaves the image as it was.
    // Example: $58000 throws here because validRomSize makes it $60000.
    if (size < port::kBankSize || validRomSize(size) != size)
        throw std::runtime_error(kNotAValidSize);
    const std::size_t content = contentSize();
    if (size < content)
        throw std::runtime_error(kCutsContent);
    if (size > port::kMaxLoRom)
        throw std::runtime_error(kLoRomLimit);
    const int current = chip();
    const std::size_t reach = chipMaxRom(current);
    if (size > reach)
        throw std::runtime_error(std::string(chipName(current)) + " reaches " + std::to_string(reach >> 20) +
                                 " MB of ROM at most");

    // Growing pads with $FF, which contentSize does not count.
    image.resize(size, 0xFF);
    // ROM size byte: the image holds at most 2^k KB.
    writeU8(image, port::kRomSizeByte, static_cast<std::uint8_t>(std::countr_zero(std::bit_ceil(size / 1024))));
    if (hasConfig())
        writeU8(image, cachedLayout.config + port::kCfgBanks, static_cast<std::uint8_t>(size / port::kBankSize));
    if (isPort()) {
        // The content end rounded up to a multiple of kFreeSpaceAlign.
        const std::size_t g = (content + port::kFreeSpaceAlign - 1) / port::kFreeSpaceAlign * port::kFreeSpaceAlign;
        // Content that runs (after rounding) to the end leaves no free space: the fields must then say so,
        // never point past the end of a shrunk image.
        const std::size_t start = g < size ? g : size;
        putU32(port::kFreeStart, static_cast<std::uint32_t>(start));
        putU32(port::kFreeLength, static_cast<std::uint32_t>(size - start));
    }
    // Comes last because every byte written above enters the sum.
    fixChecksum();
}

int PortImage::chip()
{
    if (image.size() < port::kMinPortSize)
        return port::kChipNone;
    const std::uint8_t map = image[port::kMapMode];
    const std::uint8_t chipset = image[port::kChipset];
    // The chipset alone says SuperFX. The config byte then picks GSU-1 to GSU-2-SP1, and a missing
    // block or any other stored number reads as GSU-2.
    if (map == port::kMapLoRom && contains(port::kSuperFxChipsets, chipset)) {
        if (hasConfig()) {
            const int stored = readU8(image, cachedLayout.config + port::kCfgChip) & port::kCfgChipMask;
            if (stored >= port::kChipGsu1 && stored <= port::kChipGsu2Sp1)
                return stored;
        }
        return port::kChipGsu2;
    }
    if (map == port::kMapSa1 && contains(port::kSa1Chipsets, chipset))
        return port::kChipSa1;
    return port::kChipNone;
}

void PortImage::setChip(unsigned newChip)
{
    // Unsigned, so a negative number from a caller arrives huge and is refused here.
    if (newChip > static_cast<unsigned>(port::kMaxChip))
        throw std::runtime_error(kUnknownChip);
    if (!isPort() || !hasConfig())
        throw std::runtime_error(kNoConfigForChip);
    const std::size_t config = cachedLayout.config;
    const int c = static_cast<int>(newChip);

    if (c != port::kChipNone) {
        // The same figures chipMaxRom gives for these chips.
        const std::size_t reach = c == port::kChipGsu1 ? 0x100000 : c == port::kChipSa1 ? 0x400000 : 0x200000;
        if (contentSize() > reach)
            throw std::runtime_error(std::string(chipName(c)) + ": the game needs more than the chip's ROM reach");
        // Runs before any header or config byte is written, so a throw from setRomSize leaves the
        // chip as it was.
        if (image.size() > reach)
            setRomSize(reach);
        // Remember whether FastROM was off, so taking the chip out again restores the player's choice.
        bool fastRomWasOff;
        // chip() is read before the header is rewritten. With a chip already set, FastROM is
        // already off, so the player's earlier choice comes from the stored flag, not the switch.
        if (chip() != port::kChipNone)
            fastRomWasOff = (readU8(image, config + port::kCfgChip) & port::kCfgFastRomWasOff) != 0;
        else
            fastRomWasOff = !switchOn(port::kFastRomBit);
        // The flags are written directly rather than through setSwitch.
        writeU32(image, port::kSwitchFlags, switchFlags() & ~(1u << port::kFastRomBit));
        if (c == port::kChipSa1) {
            image[port::kMapMode] = port::kMapSa1;
            image[port::kChipset] = port::kChipsetSa1;
            image[port::kExpansionRam] = port::kExpRamNone;
        } else {
            image[port::kMapMode] = port::kMapLoRom;
            image[port::kChipset] = port::kChipsetSuperFx;
            image[port::kExpansionRam] = port::kExpRamSuperFx;
        }
        // The chip number shares the byte with the flag; chip() masks the flag off with
        // kCfgChipMask.
        writeU8(image, config + port::kCfgChip,
                static_cast<std::uint8_t>(c | (fastRomWasOff ? port::kCfgFastRomWasOff : 0)));
    } else {
        image[port::kChipset] = port::kChipsetPlain;
        image[port::kExpansionRam] = port::kExpRamNone;
        // FastROM comes back on only when the flag says it was on before the chip went in.
        const bool on = (readU8(image, config + port::kCfgChip) & port::kCfgFastRomWasOff) == 0;
        image[port::kMapMode] = on ? port::kMapLoRomFast : port::kMapLoRom;
        writeU8(image, config + port::kCfgChip, 0);
        // This runs after the map, chipset and config bytes are rewritten; setSwitch throws when
        // FastROM would go on with a chip set.
        setSwitch(port::kFastRomBit, on);
    }
    fixChecksum();
}

} // namespace mrv
