// The WAV reader: a RIFF chunk walk that tolerates truncated files, then a per-sample conversion to float.

#include "core/audio.h"
#include "core/byte_io.h"
#include "platform/riff.h"

#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace mrv {

Audio readWav(const Bytes& file)
{
    if (!isRiffWave(file))
        throw std::runtime_error("not a WAV file");
    if (file.size() < 20)
        throw std::runtime_error("WAV: no fmt/data chunk");

    WavFormat format;
    bool haveData = false;
    std::size_t dataStart = 0, dataSize = 0;
    RiffChunk chunk;
    for (RiffWalker walk(file); walk.next(chunk);) {
        // A chunk cut short by the end of the file keeps what is there; the last of each kind counts.
        if (chunk.is("fmt ") && chunk.size >= kWavFormatSize) {
            format = readWavFormat(std::span(file).subspan(chunk.body, chunk.size));
        } else if (chunk.is("data")) {
            haveData = true;
            dataStart = chunk.body;
            dataSize = chunk.size;
        }
    }
    const unsigned tag = format.sampleTag;
    const unsigned channels = format.channels;
    const unsigned bits = format.bits;
    const std::uint32_t rate = format.sampleRate;

    if (!haveData || channels == 0 || rate == 0)
        throw std::runtime_error("WAV: no fmt/data chunk");
    if (channels > kMaxChannels)
        throw std::runtime_error("WAV: too many channels");
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        throw std::runtime_error("WAV: unsupported bit depth (" + std::to_string(bits) + ")");
    if (!sampleRateFits(rate))
        throw std::runtime_error("WAV: sample rate out of range (" + std::to_string(rate) + " Hz)");

    const std::size_t bytesPerSample = bits / 8;
    const std::size_t frameBytes = channels * bytesPerSample;
    const std::size_t count = channels * (dataSize / frameBytes); // a trailing partial frame is dropped

    Audio audio;
    audio.sampleRate = static_cast<int>(rate);
    audio.channels = static_cast<int>(channels);
    if (count == 0)
        return audio; // nothing to convert, so the sample format is never questioned

    const bool supported = (tag == kWavPcm && bits <= 32) || (tag == kWavFloat && bits >= 32);
    if (!supported)
        throw std::runtime_error("WAV: unsupported sample format (" + std::to_string(tag) + ", " +
                                 std::to_string(bits) + " bit)");

    requireFits(file, dataStart, count * bytesPerSample);
    audio.samples.resize(count);
    const unsigned char* p = file.data() + dataStart;
    float* out = audio.samples.data();
    // One loop per layout, so the per-sample work is a load and a scale.
    if (tag == kWavFloat && bits == 32) {
        std::memcpy(out, p, count * 4);
    } else if (tag == kWavFloat) {
        for (std::size_t i = 0; i < count; ++i, p += 8) {
            double d;
            std::memcpy(&d, p, 8);
            out[i] = static_cast<float>(d);
        }
    } else if (bits == 8) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = (static_cast<int>(p[i]) - 128) / 128.0f;
    } else if (bits == 16) {
        for (std::size_t i = 0; i < count; ++i, p += 2)
            out[i] = static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0f;
    } else if (bits == 24) {
        for (std::size_t i = 0; i < count; ++i, p += 3) {
            const std::int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
            out[i] = static_cast<float>(s & 0x800000 ? s - 0x1000000 : s) / 8388608.0f;
        }
    } else {
        for (std::size_t i = 0; i < count; ++i, p += 4) {
            const std::uint32_t u =
                std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
            out[i] = static_cast<float>(static_cast<std::int32_t>(u)) / 2147483648.0f;
        }
    }
    return audio;
}

} // namespace mrv
