#include "core/game_genie.h"

#include "core/ines_header.h"
#include "core/text_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mrv {

namespace {

constexpr char kLetters[] = "APZLGITYEOXUKSVN";
constexpr std::size_t kBank = ines::kPrgUnit;  // one NES program bank
constexpr std::size_t kWindowStep = 4096;
constexpr std::size_t kSampleStep = 16;               // +0, +16, +32, +48 of every 64-byte block
constexpr std::size_t kSamples = kBank / kSampleStep; // 1,024
constexpr std::size_t kSampleMisses = kSamples - 960; // more than this many differing samples: no copy
constexpr std::size_t kByteMisses = kBank - 15360;    // more than this many differing bytes: no copy

int letterValue(unsigned char c)
{
    for (int i = 0; i < 16; ++i)
        if (static_cast<unsigned char>(kLetters[i]) == c)
            return i;
    return -1;
}

// The whole UTF-8 character that starts at `i` (one byte when the bytes there aren't a valid sequence), so a message
// that names a pasted en dash names the dash and not a stray lead byte.
std::string characterAt(const std::string& s, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        len = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        len = 4;
    if (len > 1) {
        if (i + len > s.size())
            return s.substr(i, 1);
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return s.substr(i, 1);
    }
    return s.substr(i, len);
}

GgResult resultOf(const GgCode& c)
{
    GgResult r;
    r.code = c.code;
    r.ok = c.ok;
    r.error = c.error;
    r.address = c.address;
    r.value = c.value;
    r.compare = c.compare;
    return r;
}

// Where the port keeps copies of one 16 KB NES bank: the start of every matching window, ascending.
using Copies = std::vector<std::size_t>;

struct Search {
    const Bytes& port;
    Bytes portSamples;           // port[0], port[16], port[32], ...: a window's samples lie side by side here
    std::vector<std::size_t> windows;

    Search(const Bytes& image, EmbeddedNesPlace embedded) : port(image)
    {
        portSamples.reserve(port.size() / kSampleStep + 1);
        for (std::size_t i = 0; i < port.size(); i += kSampleStep)
            portSamples.push_back(port[i]);
        if (port.size() < kBank)
            return;
        const bool haveEmbedded = embedded.offset >= 0 && embedded.size > 0;
        const auto eBegin = static_cast<std::size_t>(haveEmbedded ? embedded.offset : 0);
        const std::size_t eEnd = eBegin + (haveEmbedded ? embedded.size : 0);
        for (std::size_t j = 0; j + kBank <= port.size(); j += kWindowStep) {
            // The stored NES ROM file must keep its digest, so no window touching it can be a copy.
            if (haveEmbedded && j < eEnd && j + kBank > eBegin)
                continue;
            windows.push_back(j);
        }
    }

    Copies copiesOf(const unsigned char* bank) const
    {
        unsigned char samples[kSamples];
        std::size_t blank = 0;
        for (std::size_t k = 0; k < kSamples; ++k) {
            samples[k] = bank[k * kSampleStep];
            blank += samples[k] == 0xFF;
        }
        Copies copies;
        if (blank >= kSamples - kSampleMisses)
            return copies;
        for (std::size_t j : windows) {
            if (samplesMatch(samples, &portSamples[j / kSampleStep]) && bytesMatch(bank, &port[j]))
                copies.push_back(j);
        }
        return copies;
    }

    // Differing bytes of two 64-byte blocks: a fixed-length loop without branches, which compilers vectorise.
    static std::size_t blockMisses(const unsigned char* a, const unsigned char* b)
    {
        unsigned misses = 0;
        for (std::size_t k = 0; k < 64; ++k)
            misses += a[k] != b[k];
        return misses;
    }

    static bool samplesMatch(const unsigned char* a, const unsigned char* b)
    {
        std::size_t misses = 0;
        for (std::size_t k = 0; k < kSamples; k += 64)
            if ((misses += blockMisses(a + k, b + k)) > kSampleMisses)
                return false;
        return true;
    }

    // Byte-for-byte test with an early stop: once more than 1,024 bytes differ the answer can't change. Equal blocks
    // are passed over with memcmp, which matters for ports full of uniform data where nearly every window passes the
    // sampled test.
    static bool bytesMatch(const unsigned char* a, const unsigned char* b)
    {
        std::size_t misses = 0;
        for (std::size_t k = 0; k < kBank; k += 64) {
            if (std::memcmp(a + k, b + k, 64) == 0)
                continue;
            if ((misses += blockMisses(a + k, b + k)) > kByteMisses)
                return false;
        }
        return true;
    }
};

std::string patchMessage(const GgResult& r)
{
    char buf[160];
    if (r.patched > 0) {
        char cmp[16] = "";
        if (r.compare >= 0)
            std::snprintf(cmp, sizeof cmp, " (if $%02X)", static_cast<unsigned>(r.compare));
        std::snprintf(buf, sizeof buf, "$%04X = $%02X%s: %d byte(s) patched%s", static_cast<unsigned>(r.address),
                      static_cast<unsigned>(r.value), cmp, static_cast<int>(r.patched),
                      r.skipped > 0 ? ", some copies skipped (port code there)" : "");
    } else if (r.skipped > 0) {
        std::snprintf(buf, sizeof buf, "$%04X: the port changed that spot - not applied",
                      static_cast<unsigned>(r.address));
    } else {
        std::snprintf(buf, sizeof buf, "$%04X: nothing matched%s", static_cast<unsigned>(r.address),
                      r.compare >= 0 ? " (compare byte)" : "");
    }
    return buf;
}

// Where the NES program lies in the file: after the iNES header and its trainer, or from 0 in a headerless file,
// in whole 16 KB banks.
struct PrgBanks {
    std::size_t start = 0;
    std::size_t count = 0;
};

PrgBanks prgBanks(const Bytes& nes)
{
    const InesInfo info = inesInfo(nes);
    PrgBanks prg;
    prg.start = prgStart(info);
    if (nes.size() <= prg.start)
        return prg;
    const std::size_t size = info.present ? std::size_t(info.prgKb) * 1024 : nes.size();
    prg.count = std::min(size, nes.size() - prg.start) / kBank;
    return prg;
}

// The copies of every bank, found before any code changes the port. Identical banks share one search.
std::vector<Copies> bankCopies(const PortImage& port, const Bytes& nes, PrgBanks prg)
{
    std::vector<Copies> copies(prg.count);
    if (prg.count == 0)
        return copies;
    const Search search(port.image, port.embeddedNesPlace());
    for (std::size_t i = 0; i < prg.count; ++i) {
        const unsigned char* bank = &nes[prg.start + i * kBank];
        std::size_t same = i;
        for (std::size_t k = 0; k < i; ++k)
            if (std::memcmp(bank, &nes[prg.start + k * kBank], kBank) == 0) {
                same = k;
                break;
            }
        copies[i] = same < i ? copies[same] : search.copiesOf(bank);
    }
    return copies;
}

// The banks [first, last) that can serve a CPU address: $C000-$FFFF is the last bank, fixed there by the usual
// mappers; below it any bank but the last, unless the program has only one.
std::pair<std::size_t, std::size_t> servingBanks(unsigned address, std::size_t bankCount)
{
    if (bankCount == 0)
        return {0, 0};
    if (address >= 0xC000)
        return {bankCount - 1, bankCount};
    return {0, bankCount == 1 ? 1 : bankCount - 1};
}

// Writes the codes, one after the other, into the port's copies of the NES program, and keeps who wrote where: for
// each written offset, the byte the port held there before any code, the first code that wrote there and the first
// later one whose text differs from it. The kept byte answers every "does the port still hold the NES byte" test as
// of the start, so one code's writes never hide a spot from a later code (without copying a 4 MB image); the two
// writers are all it takes to name, for any code, the earliest differing code at that offset.
class CodeWriter {
public:
    CodeWriter(Bytes& image, const Bytes& nes, PrgBanks prg, std::vector<Copies> copies, std::size_t codeCount)
        : image(image), nes(nes), prg(prg), copies(std::move(copies))
    {
        texts.reserve(codeCount);
    }

    // Fills the result's counts and message; a code that didn't decode only gets its error as the message.
    void apply(GgResult& r)
    {
        const std::size_t self = texts.size();
        texts.push_back(r.code);
        if (!r.ok) {
            r.message = r.error;
            return;
        }
        const std::size_t a = r.address & 0x3FFF;
        const auto [firstBank, lastBank] = servingBanks(r.address, prg.count);
        std::size_t replaced = SIZE_MAX;
        for (std::size_t i = firstBank; i < lastBank; ++i) {
            const unsigned char b = nes[prg.start + i * kBank + a];
            if (r.compare >= 0 && b != r.compare)
                continue;
            for (std::size_t j : copies[i]) {
                const std::size_t p = j + a;
                const auto it = writers.find(p);
                if ((it != writers.end() ? it->second.original : image[p]) != b) {
                    ++r.skipped;
                    continue;
                }
                if (it == writers.end()) {
                    writers.emplace(p, Writers{image[p], self});
                } else {
                    Writers& w = it->second;
                    const std::string& firstText = texts[w.first];
                    if (replaced == SIZE_MAX) {
                        if (firstText != r.code)
                            replaced = w.first;
                        else if (w.other != SIZE_MAX)
                            replaced = w.other;
                    }
                    if (w.other == SIZE_MAX && firstText != r.code)
                        w.other = self;
                }
                image[p] = r.value;
                ++r.patched;
            }
        }
        r.message = patchMessage(r);
        if (replaced != SIZE_MAX)
            r.message += " - replaces " + texts[replaced] + " (same address: the later code wins)";
    }

private:
    struct Writers {
        unsigned char original;
        std::size_t first;
        std::size_t other = SIZE_MAX;
    };

    Bytes& image;
    const Bytes& nes;
    PrgBanks prg;
    std::vector<Copies> copies;
    std::unordered_map<std::size_t, Writers> writers;
    std::vector<std::string> texts; // `code` of every code so far, this one included
};

} // namespace

std::vector<std::string> splitCodes(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isCSpace(c) || c == ',' || c == ';') {
            if (!cur.empty())
                out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty())
        out.push_back(std::move(cur));
    return out;
}

GgCode decodeGameGenie(const std::string& input)
{
    GgCode g;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isCSpace(c) && c != '-')
            g.code += static_cast<char>(toCUpper(c));
    }
    if (g.code.size() != 6 && g.code.size() != 8) {
        g.error = "a Game Genie code has 6 or 8 letters";
        return g;
    }
    int d[8] = {};
    for (std::size_t i = 0; i < g.code.size(); ++i) {
        d[i] = letterValue(static_cast<unsigned char>(g.code[i]));
        if (d[i] < 0) {
            g.error = "not a Game Genie letter: " + characterAt(g.code, i);
            return g;
        }
    }
    g.ok = true;
    g.address = static_cast<std::uint16_t>(0x8000 + ((d[3] & 7) << 12) + ((d[5] & 7) << 8) + ((d[4] & 8) << 8) +
                                           ((d[2] & 7) << 4) + ((d[1] & 8) << 4) + (d[4] & 7) + (d[3] & 8));
    const int high = ((d[1] & 7) << 4) + ((d[0] & 8) << 4) + (d[0] & 7);
    if (g.code.size() == 6) {
        g.value = static_cast<std::uint8_t>(high + (d[5] & 8));
        g.compare = -1;
    } else {
        g.value = static_cast<std::uint8_t>(high + (d[7] & 8));
        g.compare = ((d[7] & 7) << 4) + ((d[6] & 8) << 4) + (d[6] & 7) + (d[5] & 8);
    }
    return g;
}

std::vector<GgResult> applyGameGenie(PortImage& port, const Bytes& nes, const std::vector<std::string>& codes)
{
    std::vector<GgResult> results;
    if (codes.empty())
        return results;
    results.reserve(codes.size());

    const PrgBanks prg = prgBanks(nes);
    if (nes.size() <= prg.start) {
        for (const auto& text : codes) {
            GgResult r = resultOf(decodeGameGenie(text));
            r.message = "the NES ROM is too small";
            results.push_back(std::move(r));
        }
        return results;
    }

    CodeWriter writer(port.image, nes, prg, bankCopies(port, nes, prg), codes.size());
    for (const auto& text : codes) {
        GgResult r = resultOf(decodeGameGenie(text));
        writer.apply(r);
        results.push_back(std::move(r));
    }
    port.fixChecksum();
    return results;
}

} // namespace mrv
