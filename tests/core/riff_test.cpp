// The RIFF chunk walk and the WAVE format chunk, read in place by the WAV importer and the sound stand-in.

#include "platform/riff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void putLe(Bytes& b, std::uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A chunk with its header; `declared` overrides the length the header gives.
Bytes chunk(const char* id, std::size_t bodySize, std::int64_t declared = -1)
{
    Bytes b(id, id + 4);
    putLe(b, declared >= 0 ? std::uint32_t(declared) : std::uint32_t(bodySize), 4);
    b.resize(b.size() + bodySize, 0xAA);
    return b;
}

Bytes riff(const std::vector<Bytes>& chunks)
{
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

struct Seen {
    std::string id;
    std::size_t body;
    std::uint32_t declared;
    std::size_t size;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> walk(const Bytes& file)
{
    std::vector<Seen> seen;
    mrv::RiffChunk c;
    for (mrv::RiffWalker w(file); w.next(c);)
        seen.push_back({std::string(c.id, 4), c.body, c.declared, c.size});
    return seen;
}

} // namespace

TEST(Riff, RecognisesOnlyRiffWave)
{
    EXPECT_TRUE(mrv::isRiffWave(riff({})));
    Bytes notWave = riff({});
    notWave[11] = 'X';
    EXPECT_FALSE(mrv::isRiffWave(notWave));
    const Bytes header = riff({});
    EXPECT_FALSE(mrv::isRiffWave(Bytes(header.begin(), header.end() - 1)));
    EXPECT_FALSE(mrv::isRiffWave({}));
}

TEST(Riff, WalksChunksWithPadBytesAndStopsAtTheEnd)
{
    struct Case {
        const char* name;
        Bytes file;
        std::vector<Seen> expected;
    };
    Bytes odd = chunk("LIST", 3);
    odd.push_back(0); // the pad byte after an odd-sized chunk
    const Case cases[] = {
        {"empty", riff({}), {}},
        {"two chunks", riff({chunk("fmt ", 16), chunk("data", 4)}),
         {{"fmt ", 20, 16, 16}, {"data", 44, 4, 4}}},
        {"odd chunk padded", riff({odd, chunk("data", 2)}), {{"LIST", 20, 3, 3}, {"data", 32, 2, 2}}},
        {"cut short", riff({chunk("data", 5, 1000)}), {{"data", 20, 1000, 5}}},
        // A length near 4 GiB ends the walk instead of wrapping it back into the file.
        {"huge length", riff({chunk("LIST", 4, 0xFFFFFFF8), chunk("data", 4)}), {{"LIST", 20, 0xFFFFFFF8, 16}}},
        {"seven bytes left", [] {
             Bytes b = riff({chunk("data", 0)});
             b.insert(b.end(), 7, 'x');
             return b;
         }(), {{"data", 20, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.file), c.expected);
    }
}

TEST(Riff, ReadsTheFormatChunk)
{
    Bytes body;
    putLe(body, mrv::kWavExtensible, 2);
    putLe(body, 2, 2);         // channels
    putLe(body, 48000, 4);     // rate
    putLe(body, 48000 * 8, 4); // bytes per second
    putLe(body, 8, 2);         // block align
    putLe(body, 32, 2);        // bits
    putLe(body, 22, 2);        // extension size
    putLe(body, 32, 2);        // valid bits
    putLe(body, 3, 4);         // channel mask
    putLe(body, mrv::kWavFloat, 2); // sub-format GUID, first two bytes

    const mrv::WavFormat f = mrv::readWavFormat(body);
    EXPECT_EQ(f.tag, mrv::kWavExtensible);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.sampleRate, 48000u);
    EXPECT_EQ(f.bits, 32u);
    EXPECT_EQ(f.sampleTag, mrv::kWavFloat);

    // Without the sub-format the samples are named by the tag itself; under 16 bytes nothing is read.
    EXPECT_EQ(mrv::readWavFormat(std::span(body).first(24)).sampleTag, mrv::kWavExtensible);
    EXPECT_EQ(mrv::readWavFormat(std::span(body).first(16)).bits, 32u);
    EXPECT_EQ(mrv::readWavFormat(std::span(body).first(15)).channels, 0u);
}
