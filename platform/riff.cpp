/*
 * Walks the chunks of a RIFF file held in memory and reads a WAVE "fmt " chunk, taking every
 * number as little-endian straight from the bytes. A walker keeps only its offset, so each call
 * reads one chunk header, trims the chunk to what the file holds and steps past it.
 */
#include "platform/riff.h"

#include <cstring>

namespace mrv {

namespace {

constexpr std::uint64_t kChunkHeader = 8;

// The platform layer reads the few numbers of the container itself: it sits below the core's byte helpers.
std::uint32_t littleEndian(const unsigned char* p, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

} // namespace

bool RiffChunk::is(const char (&tag)[5]) const
{
    return std::memcmp(id, tag, 4) == 0;
}

bool isRiffWave(std::span<const unsigned char> file)
{
    return file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 &&
           std::memcmp(file.data() + 8, "WAVE", 4) == 0;
}

bool RiffWalker::next(RiffChunk& chunk)
{
    // A long declared length can leave `at` past the end; then the walk stops here.
    if (at + kChunkHeader > file.size())
        return false;
    const unsigned char* header = file.data() + at;
    std::memcpy(chunk.id, header, 4);
    chunk.declared = littleEndian(header + 4, 4);
    chunk.body = static_cast<std::size_t>(at + kChunkHeader);
    const std::size_t available = file.size() - chunk.body;
    // Example: declared 100 with 40 bytes left gives size 40.
    chunk.size = chunk.declared < available ? chunk.declared : available;
    // Steps by the declared length plus the pad byte: declared 5 moves `at` on by 14.
    at += kChunkHeader + chunk.declared + (chunk.declared & 1);
    return true;
}

WavFormat readWavFormat(std::span<const unsigned char> body)
{
    WavFormat f;
    if (body.size() < kWavFormatSize)
        return f;
    const unsigned char* p = body.data();
    f.tag = littleEndian(p, 2);
    f.channels = littleEndian(p + 2, 2);
    f.sampleRate = littleEndian(p + 4, 4);
    f.bits = littleEndian(p + 14, 2);
    // With a shorter extensible chunk, sampleTag falls back to the tag itself.
    f.sampleTag = f.tag == kWavExtensible && body.size() >= kWavExtensibleFormatSize ? littleEndian(p + 24, 2) : f.tag;
    return f;
}

} // namespace mrv
