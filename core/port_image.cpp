#include "core/port_image.h"

#include "core/byte_io.h"
#include "core/checksums.h"
#include "core/ines_header.h"
#include "core/json.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

namespace mrv {

namespace {

bool bytesEqual(const Bytes& image, std::size_t offset, const char (&text)[4])
{
    return fits(image, offset, 4) && std::memcmp(image.data() + offset, text, 4) == 0;
}

// The layout fields in table order, so the key table in port_layout.h drives both computations.
std::array<std::uint64_t*, port::kTableCount> tableFields(PortLayout& l)
{
    return {&l.fonts,     &l.font_table,      &l.symbols_a,    &l.symbols_a_hints,
            &l.symbols_b, &l.symbols_b_hints, &l.splash_table, &l.splash_sound,
            &l.config,    &l.palette_luts,    &l.msu_tracks,   &l.msu_loops};
}

// Bytes [begin, end) of the image.
struct ByteRange {
    std::size_t begin;
    std::size_t end;
};

// What no table may cover: the manifest, the SNES header the program writes with the expansion RAM byte before
// it, and the doc blob with its NUL. A table over one of them would let a glyph click or a song pick overwrite
// the port's own description, and the port would stop being a port.
std::array<ByteRange, 4> reservedRanges(std::size_t docOffset, std::size_t docLength, std::size_t imageSize)
{
    return {{{port::kManifest, port::kManifest + port::kManifestLength},
             {port::kExpansionRam, port::kExpansionRam + 1},
             {port::kHeaderLoRom, port::kHeaderLoRom + port::kHeaderLength},
             {docOffset, std::min(docOffset + docLength + 1, imageSize)}}};
}

bool coversReserved(std::uint64_t offset, std::size_t length, const std::array<ByteRange, 4>& reserved)
{
    return std::any_of(reserved.begin(), reserved.end(),
                       [&](const ByteRange& r) { return offset < r.end && r.begin < offset + length; });
}

// A version-1 table offset, or 0 when the doc gives none or the table would run past the image end.
std::uint64_t tableOffset(const JsonValue& tables, const char* key, std::size_t leastSize, std::size_t imageSize)
{
    const double x = tables[key].numberOr(0.0);
    if (!(x > 0.0) || !(x < static_cast<double>(imageSize)))
        return 0;
    const auto offset = static_cast<std::uint64_t>(x);
    return imageSize - offset >= leastSize ? offset : 0;
}

} // namespace

PortImage::PortImage(Bytes&& bytes) : image(std::move(bytes)) {}

PortImage::PortImage(const PortImage& other) = default;

bool PortImage::isPort() const
{
    return image.size() >= port::kMinPortSize && bytesEqual(image, port::kManifest, port::kManifestMagic);
}

std::string PortImage::docText() const
{
    if (!isPort())
        return {};
    const std::uint32_t offset = readU32(image, port::kDocOffset);
    if (offset == 0 || offset >= image.size())
        return {};
    const auto begin = image.begin() + offset;
    const auto end = std::find(begin, image.end(), 0);
    return std::string(begin, end);
}

std::string PortImage::portName() const
{
    const std::string t = docText();
    if (t.size() < 6)
        return {};
    const std::size_t k = t.find("\"port\"");
    if (k == std::string::npos)
        return {};
    const std::size_t c = t.find(':', k);
    if (c == std::string::npos)
        return {};
    const std::size_t q1 = t.find('"', c + 1);
    if (q1 == std::string::npos)
        return {};
    const std::size_t q2 = t.find('"', q1 + 1);
    if (q2 == std::string::npos)
        return {};
    return t.substr(q1 + 1, q2 - q1 - 1);
}

std::string PortImage::sourceSha256() const
{
    if (!isPort())
        return {};
    const auto begin = image.begin() + port::kSourceSha;
    const auto end = begin + port::kSourceShaLength;
    // Builds without an NES ROM leave the digest erased ($FF) or zeroed; that is no digest at all.
    if (std::all_of(begin, end, [](unsigned char b) { return b == 0x00 || b == 0xFF; }))
        return {};
    return lowerHex(image.data() + port::kSourceSha, port::kSourceShaLength);
}

const PortLayout& PortImage::layout()
{
    if (layoutValid)
        return cachedLayout;
    layoutValid = true;
    cachedLayout = PortLayout{};
    docNamesMsu = false;
    layoutFonts = 0;
    PortLayout& l = cachedLayout;
    if (!isPort())
        return l;

    const std::string text = docText();
    docNamesMsu = text.find("\"msu1\"") != std::string::npos;
    JsonValue doc;
    try {
        doc = parseJson(text);
    } catch (...) {
        // A blob that isn't JSON simply means this port's layout is unknown (not even an older build's).
        return l;
    }

    const auto fields = tableFields(l);
    const JsonValue& tables = doc["tables"];
    if (tables.type == JsonValue::Object) {
        const double v = tables["layout"].numberOr(0.0);
        l.version = (v >= 1.0 && v <= port::kMaxLayoutVersion) ? static_cast<std::int32_t>(v) : 0;
        if (l.version != 1)
            return l; // later layouts are not understood: no offsets and no switch list either
        l.description = "this ROM (layout v1)";
        for (std::size_t i = 0; i < port::kTableCount; ++i)
            *fields[i] = tableOffset(tables, port::kTables[i].key, port::kTables[i].leastSize, image.size());
    } else if (portName().starts_with(port::kOlderBuildPrefix)) {
        // GX1 builds predate the "tables" member; their tables sit at fixed places.
        l.version = 1;
        l.description = "GX1 (older build: layout v1 assumed)";
        for (std::size_t i = 0; i < port::kFallbackTablesWithoutMsu; ++i)
            *fields[i] = port::kTables[i].fallback;
        if (image.size() < port::kFallbackMinSize) {
            l = PortLayout{};
        } else if (image.size() >= port::kFallbackMsuMinSize) {
            for (std::size_t i = port::kFallbackTablesWithoutMsu; i < port::kTableCount; ++i)
                *fields[i] = port::kTables[i].fallback;
        }
    }

    // The doc parsed, so it starts at a valid offset. A table over the manifest, the header or the doc itself is
    // treated like one that runs past the end: the port has no such table. A table is measured by the bytes it
    // uses: its least size, except for the fonts, which take 768 bytes per font the font table lists (few ports
    // have all sixteen). So the font table is checked first, and one that is dropped leaves no fonts to measure.
    const auto reserved = reservedRanges(readU32(image, port::kDocOffset), text.size(), image.size());
    const auto dropOverReserved = [&](std::uint64_t& offset, std::size_t length) {
        if (offset != 0 && coversReserved(offset, length, reserved))
            offset = 0;
    };
    static_assert(std::string_view(port::kTables[0].key) == "fonts");
    for (std::size_t i = 1; i < port::kTableCount; ++i)
        dropOverReserved(*fields[i], port::kTables[i].leastSize);
    layoutFonts = fontsInTable(l.font_table);
    dropOverReserved(l.fonts, std::size_t(layoutFonts) * port::kFontBytes);

    const JsonValue& switches = doc["switches"];
    for (const JsonValue& s : switches.array) {
        if (s.type == JsonValue::Number && s.number >= 0.0 && s.number <= port::kMaxSwitchBit)
            l.switches.push_back(static_cast<std::int32_t>(s.number));
    }
    return l;
}

namespace {

// The iNES file that starts at `p`, when its declared length fits the image: that length, else 0.
std::size_t inesLength(const Bytes& image, std::size_t p)
{
    const std::span<const unsigned char> rest = std::span(image).subspan(p);
    if (!hasInesHeader(rest))
        return 0;
    const std::uint64_t length = inesInfo(rest).expectedSize;
    return length <= rest.size() ? static_cast<std::size_t>(length) : 0;
}

EmbeddedNesPlace findEmbeddedNes(const Bytes& image, const std::string& digest)
{
    if (digest.empty())
        return {};
    std::size_t hashed = 0;
    for (std::size_t p = port::kEmbedScanStart; p + port::kEmbedScanStep <= image.size(); p += port::kEmbedScanStep) {
        const std::size_t length = inesLength(image, p);
        if (length == 0)
            continue;
        hashed += length;
        if (hashed > port::kEmbedHashBudget)
            break;
        if (sha256Hex(image.data() + p, length) == digest)
            return {static_cast<std::int32_t>(p), length};
    }
    return {};
}

} // namespace

EmbeddedNesPlace PortImage::embeddedNesPlace() const
{
    return findEmbeddedNes(image, sourceSha256());
}

std::int32_t PortImage::embeddedNesOffset() const
{
    return embeddedNesPlace().offset;
}

std::size_t PortImage::embeddedNesSize() const
{
    return embeddedNesPlace().size;
}

Bytes PortImage::embeddedNes() const
{
    const EmbeddedNesPlace found = embeddedNesPlace();
    if (found.offset < 0)
        return {};
    const auto begin = image.begin() + found.offset;
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(found.size));
}

void PortImage::putU32(std::size_t offset, std::uint32_t value)
{
    writeU32(image, offset, value);
}

} // namespace mrv
