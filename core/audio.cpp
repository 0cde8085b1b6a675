// Format recognition: each file goes to the WAV reader or to the adapter of its decoder. The conversion to
// MSU-1 tracks is in audio_convert.cpp.

#include "core/audio.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace mrv {

namespace {

using Adapter = float* (*)(const unsigned char*, std::size_t, unsigned*, unsigned*, std::uint64_t*);

bool startsWith(const Bytes& b, const char* magic, std::size_t n)
{
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

} // namespace

Audio decodeAudio(const Bytes& file)
{
    if (startsWith(file, "RIFF", 4) && file.size() >= 12)
        return readWav(file);

    const char* name = nullptr;
    Adapter adapter = nullptr;
    if (startsWith(file, "fLaC", 4)) {
        name = "FLAC";
        adapter = decodeFlac;
    } else if (startsWith(file, "OggS", 4)) {
        name = "Ogg Vorbis";
        adapter = decodeVorbis;
    } else if (startsWith(file, "ID3", 3) || (file.size() >= 2 && file[0] == 0xFF && (file[1] & 0xE0) == 0xE0)) {
        name = "MP3";
        adapter = decodeMp3;
    } else {
        throw std::runtime_error("unknown audio format (WAV, MP3, OGG or FLAC)");
    }

    unsigned channels = 0, rate = 0;
    std::uint64_t frames = 0;
    float* block = adapter(file.data(), file.size(), &channels, &rate, &frames);
    if (!block)
        throw std::runtime_error(std::string(name) + ": could not decode this file");
    std::unique_ptr<float, decltype(&std::free)> owned(block, &std::free);

    // A rate that doesn't fit the int of the model can only come from a corrupt header.
    if (rate > static_cast<unsigned>(INT_MAX))
        throw std::runtime_error(std::string(name) + ": could not decode this file");
    if (rate == 0 || channels == 0 || frames == 0)
        throw std::runtime_error(std::string(name) + ": no audio in the file");

    Audio audio;
    audio.samples.assign(block, block + static_cast<std::size_t>(frames) * channels);
    owned.reset();
    if (channels > 8)
        throw std::runtime_error("too many channels");
    audio.sampleRate = static_cast<int>(rate);
    audio.channels = static_cast<int>(channels);
    return audio;
}

} // namespace mrv
