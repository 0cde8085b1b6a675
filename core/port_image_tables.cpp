// Fonts, symbol pages and their palette hints, splash sounds and the MSU-1 tables of a port.

#include "core/port_image.h"

#include "core/byte_io.h"
#include "core/json.h"

#include <algorithm>
#include <bitset>
#include <stdexcept>

namespace mrv {

namespace {

constexpr std::size_t kSplashTableBytes = port::kSplashSlotBytes * port::kSplashSlots;

// base + index, bounds-tested like any other access: an index that reaches before the image start is outside it.
std::size_t indexed(std::uint64_t base, long long index, std::size_t stride = 1)
{
    const long long offset = static_cast<long long>(base) + index * static_cast<long long>(stride);
    if (index < 0 || offset < 0)
        throw std::out_of_range("byte offset outside the image");
    return static_cast<std::size_t>(offset);
}

bool printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

bool validMsuId(int id)
{
    return id >= 0 && id < port::kMsuIds;
}

} // namespace

// --- Fonts and symbols ------------------------------------------------------------------------------------------

int PortImage::fontsInTable(std::uint64_t table) const
{
    if (table == 0 || !fits(image, table, port::kFontEntryBytes))
        return 0;
    for (std::size_t i = 0; i < port::kFontNameLength; ++i)
        if (!printable(image[table + i]))
            return 0;
    int count = 0;
    while (count < port::kMaxFonts) {
        const std::size_t at = table + std::size_t(count) * port::kFontEntryBytes;
        if (at >= image.size() || image[at] == 0x00 || image[at] == 0xFF)
            break;
        ++count;
    }
    return count;
}

bool PortImage::hasFonts()
{
    const PortLayout& l = layout();
    return l.fonts != 0 && fontsInTable(l.font_table) > 0;
}

int PortImage::fontCount()
{
    const PortLayout& l = layout();
    if (l.fonts == 0)
        return 0;
    // Never more fonts than the layout measured: an edit that writes into the font table (a table the doc places
    // over it) could otherwise add a font that reaches the manifest, the header or the doc blob.
    return std::min(fontsInTable(l.font_table), layoutFonts);
}

std::string PortImage::fontName(int font)
{
    const std::uint64_t table = layout().font_table;
    if (table == 0)
        return {};
    const std::size_t at = indexed(table, font, port::kFontEntryBytes);
    requireFits(image, at, port::kFontNameLength);
    std::string name(image.begin() + at, image.begin() + at + port::kFontNameLength);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

int PortImage::glyphCount(int set) const
{
    return (set == port::kSymbolPageA || set == port::kSymbolPageB) ? port::kSymbolGlyphs : port::kFontGlyphs;
}

std::size_t PortImage::glyphOffset(int set, int index)
{
    if (index < 0 || index >= glyphCount(set))
        throw std::out_of_range("glyph index");
    const PortLayout& l = layout();
    if (set == port::kSymbolPageA) {
        if (l.symbols_a == 0)
            throw std::runtime_error("this port has no symbol page A");
        return indexed(l.symbols_a, index, port::kGlyphBytes);
    }
    if (set == port::kSymbolPageB) {
        if (l.symbols_b == 0)
            throw std::runtime_error("this port has no symbol page B");
        return indexed(l.symbols_b, index, port::kGlyphBytes);
    }
    if (set < 0 || set >= fontCount())
        throw std::out_of_range("font id");
    return indexed(l.fonts, static_cast<long long>(set) * port::kFontBytes + index * port::kGlyphBytes);
}

Bytes PortImage::glyph(int set, int index)
{
    const std::size_t at = glyphOffset(set, index);
    requireFits(image, at, port::kGlyphBytes);
    return Bytes(image.begin() + at, image.begin() + at + port::kGlyphBytes);
}

void PortImage::setGlyph(int set, int index, const Bytes& rows)
{
    const std::size_t at = glyphOffset(set, index);
    if (rows.size() < port::kGlyphBytes)
        throw std::out_of_range("a glyph needs 8 rows");
    requireFits(image, at, port::kGlyphBytes);
    std::copy(rows.begin(), rows.begin() + port::kGlyphBytes, image.begin() + at);
}

namespace {

std::uint64_t hintTable(const PortLayout& l, int set)
{
    if (set == port::kSymbolPageA)
        return l.symbols_a_hints;
    if (set == port::kSymbolPageB)
        return l.symbols_b_hints;
    return 0;
}

} // namespace

int PortImage::symbolHint(int set, int index)
{
    const std::uint64_t table = hintTable(layout(), set);
    if (table == 0)
        return 0;
    return readU8(image, indexed(table, index)) & port::kHintMask;
}

void PortImage::setSymbolHint(int set, int index, int paletteRow)
{
    const std::uint64_t table = hintTable(layout(), set);
    if (table == 0)
        return;
    writeU8(image, indexed(table, index), static_cast<std::uint8_t>(paletteRow & port::kHintMask));
}

// --- Splash sounds ----------------------------------------------------------------------------------------------

bool PortImage::splashSoundPresent(int slot)
{
    const std::uint64_t table = layout().splash_sound;
    if (table == 0 || !fits(image, table, kSplashTableBytes) || slot < 0 || slot >= port::kSplashSlots)
        return false;
    const std::uint32_t offset = readU24(image, table + std::size_t(slot) * port::kSplashSlotBytes);
    // Erased ($FF) and zeroed slots both mean "no sound".
    return offset != 0 && offset != 0xFFFFFF;
}

void PortImage::clearSplashSound(int slot)
{
    if (slot < 0 || slot >= port::kSplashSlots)
        throw std::runtime_error("splash sound slot must be 1-3");
    const std::uint64_t table = layout().splash_sound;
    if (table == 0 || !fits(image, table, kSplashTableBytes))
        return;
    const std::size_t at = table + std::size_t(slot) * port::kSplashSlotBytes;
    std::fill(image.begin() + at, image.begin() + at + port::kSplashSlotBytes, 0x00);
}

// --- MSU-1 ------------------------------------------------------------------------------------------------------

bool PortImage::hasMsu()
{
    const PortLayout& l = layout();
    // Both tables must lie inside the image: a shrink keeps the layout, so a table past the new end stays given.
    return l.msu_tracks != 0 && l.msu_loops != 0 && fits(image, l.msu_tracks, port::kMsuIds) &&
           fits(image, l.msu_loops, port::kMsuIds) && docNamesMsu;
}

int PortImage::msuTrack(int id)
{
    if (!validMsuId(id) || !hasMsu())
        return -1;
    const std::uint8_t v = readU8(image, cachedLayout.msu_tracks + id);
    return v < port::kMsuKeepNes ? v : -1;
}

void PortImage::setMsuTrack(int id, int track)
{
    if (!validMsuId(id) || !hasMsu())
        return;
    const std::size_t at = cachedLayout.msu_tracks + id;
    if (readU8(image, at) == port::kMsuEffect)
        return; // sound effects never get a track
    const std::uint8_t value = track < 0 ? port::kMsuKeepNes : static_cast<std::uint8_t>(track & 0xFF);
    if (value == port::kMsuEffect)
        return; // that byte would turn the song into a sound effect for good
    writeU8(image, at, value);
}

bool PortImage::msuLoop(int id)
{
    if (!validMsuId(id) || !hasMsu())
        return false;
    return (readU8(image, cachedLayout.msu_loops + id) & 1u) != 0;
}

void PortImage::setMsuLoop(int id, std::uint8_t value)
{
    if (!validMsuId(id) || !hasMsu())
        return;
    writeU8(image, cachedLayout.msu_loops + id, value);
}

std::vector<MsuSong> PortImage::msuSongs()
{
    std::vector<MsuSong> songs;
    if (!hasMsu())
        return songs;
    const JsonValue doc = parseJsonOrNull(docText());
    // Keys are sound ids in hex, read the way std::stoul reads them; the map keeps them in byte order. Several keys
    // can read as one id ("1", "01", "1g"): the first names the song, since two rows for one id would edit one
    // table entry, and a crafted list could otherwise make thousands of them.
    std::bitset<port::kMsuIds> listed;
    for (const auto& [key, value] : doc["msu1"]["songs"].object) {
        unsigned long id;
        try {
            id = std::stoul(key, nullptr, 16);
        } catch (const std::invalid_argument&) {
            continue;
        } catch (const std::out_of_range&) {
            continue;
        }
        if (id >= static_cast<unsigned long>(port::kMsuIds) || listed.test(id))
            continue;
        listed.set(id);
        songs.push_back({static_cast<std::int32_t>(id), value.type == JsonValue::String ? value.string : ""});
    }
    return songs;
}

} // namespace mrv
