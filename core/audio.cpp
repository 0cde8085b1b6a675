// Format recognition: each file goes to the WAV reader or, once what its headers state passes, to the adapter of
// its decoder. The conversion to MSU-1 tracks is in audio_convert.cpp.

#include "core/audio.h"
#include "platform/huge_pages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace mrv {

namespace {

using Adapter = float* (*)(const unsigned char*, std::size_t, unsigned*, unsigned*, std::uint64_t*);
using Probe = AudioShape (*)(const Bytes&);

// A format: the name its messages use, and for a compressed one its decoder and the reader of its stated shape
// (WAV has neither: it is read by readWav). MP3 has no such reader: its frames can't state more than two channels
// or a rate outside 8 to 48 kHz.
struct Format {
    const char* name;
    Adapter adapter;
    Probe probe;
};

bool startsWith(const Bytes& b, const char* magic, std::size_t n)
{
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

Format formatOf(const Bytes& file)
{
    if (startsWith(file, "RIFF", 4) && file.size() >= 12)
        return {"WAV", nullptr, nullptr};
    if (startsWith(file, "fLaC", 4))
        return {"FLAC", decodeFlac, statedFlacShape};
    if (startsWith(file, "OggS", 4))
        return {"Ogg Vorbis", decodeVorbis, statedVorbisShape};
    if (startsWith(file, "ID3", 3) || (file.size() >= 2 && file[0] == 0xFF && (file[1] & 0xE0) == 0xE0))
        return {"MP3", decodeMp3, nullptr};
    throw std::runtime_error("unknown audio format (WAV, MP3, OGG or FLAC)");
}

Audio decodeWith(const Format& format, const Bytes& file)
{
    // What the headers state is refused before anything is decoded; a stream whose headers say little or lie
    // still meets the decoder's hour limit and the checks below.
    if (format.probe)
        requireTrackShape(format.probe(file));

    unsigned channels = 0, rate = 0;
    std::uint64_t frames = 0;
    float* block = format.adapter(file.data(), file.size(), &channels, &rate, &frames);
    if (!block)
        throw std::runtime_error(std::string(format.name) + ": could not decode this file");
    std::unique_ptr<float, decltype(&std::free)> owned(block, &std::free);

    // A rate that doesn't fit the int of the model can only come from a corrupt header.
    if (rate > static_cast<unsigned>(INT_MAX))
        throw std::runtime_error(std::string(format.name) + ": could not decode this file");
    if (rate == 0 || channels == 0 || frames == 0)
        throw std::runtime_error(std::string(format.name) + ": no audio in the file");
    requireTrackShape({.channels = channels});

    // Copied a stretch at a time, each stretch of the block given back as soon as it is copied: a song is not held
    // twice over.
    constexpr std::size_t kStretch = 4 * kHugePageBytes / sizeof(float);
    const std::size_t count = static_cast<std::size_t>(frames) * channels;
    Audio audio;
    audio.samples.reserve(count);
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kStretch, count - done);
        audio.samples.insert(audio.samples.end(), block + done, block + done + n);
        done += n;
        discardPages(block, done * sizeof(float));
    }
    audio.sampleRate = static_cast<int>(rate);
    audio.channels = static_cast<int>(channels);
    return audio;
}

} // namespace

Audio decodeAudio(const Bytes& file)
{
    const Format format = formatOf(file);
    try {
        return format.adapter ? decodeWith(format, file) : readWav(file);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(std::string("not enough memory to decode this ") + format.name + " file");
    }
}

} // namespace mrv
