// The WAV reader: a RIFF chunk walk that tolerates truncated files, then a per-sample conversion to float.

#include "core/audio.h"
#include "core/byte_io.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace mrv {

namespace {

bool tagIs(const Bytes& b, std::size_t offset, const char* tag)
{
    return fits(b, offset, 4) && std::memcmp(b.data() + offset, tag, 4) == 0;
}

enum : unsigned { PcmTag = 1, FloatTag = 3, ExtensibleTag = 0xFFFE };

} // namespace

Audio readWav(const Bytes& file)
{
    if (file.size() < 12 || !tagIs(file, 0, "RIFF") || !tagIs(file, 8, "WAVE"))
        throw std::runtime_error("not a WAV file");
    if (file.size() < 20)
        throw std::runtime_error("WAV: no fmt/data chunk");

    unsigned tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    bool haveData = false;
    std::size_t dataStart = 0, dataSize = 0;

    // Offsets are 64-bit so that a declared size near 4 GiB can't wrap the walk back into the file.
    for (std::uint64_t offset = 12; offset + 8 <= file.size();) {
        const std::size_t at = static_cast<std::size_t>(offset);
        std::uint64_t size = readU32(file, at + 4);
        if (offset + 8 + size > file.size())
            size = file.size() - offset - 8; // a chunk cut short by the end of the file keeps what is there
        const std::size_t body = at + 8;
        if (tagIs(file, at, "fmt ") && size >= 16) {
            tag = readU16(file, body);
            channels = readU16(file, body + 2);
            rate = readU32(file, body + 4);
            bits = readU16(file, body + 14);
            if (tag == ExtensibleTag && size >= 26)
                tag = readU16(file, body + 24); // first two bytes of the sub-format GUID
        } else if (tagIs(file, at, "data")) {
            haveData = true;
            dataStart = body;
            dataSize = static_cast<std::size_t>(size);
        }
        offset += 8 + size + (size & 1);
    }

    if (!haveData || channels == 0 || rate == 0)
        throw std::runtime_error("WAV: no fmt/data chunk");
    if (channels > 8)
        throw std::runtime_error("WAV: too many channels");
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        throw std::runtime_error("WAV: unsupported bit depth (" + std::to_string(bits) + ")");
    if (rate < 4000 || rate > 384000)
        throw std::runtime_error("WAV: sample rate out of range (" + std::to_string(rate) + " Hz)");

    const std::size_t bytesPerSample = bits / 8;
    const std::size_t frameBytes = channels * bytesPerSample;
    const std::size_t count = channels * (dataSize / frameBytes); // a trailing partial frame is dropped

    Audio audio;
    audio.sampleRate = static_cast<int>(rate);
    audio.channels = static_cast<int>(channels);
    if (count == 0)
        return audio; // nothing to convert, so the sample format is never questioned

    const bool supported = (tag == PcmTag && bits <= 32) || (tag == FloatTag && bits >= 32);
    if (!supported)
        throw std::runtime_error("WAV: unsupported sample format (" + std::to_string(tag) + ", " +
                                 std::to_string(bits) + " bit)");

    requireFits(file, dataStart, count * bytesPerSample);
    audio.samples.resize(count);
    const unsigned char* p = file.data() + dataStart;
    float* out = audio.samples.data();
    // One loop per layout, so the per-sample work is a load and a scale.
    if (tag == FloatTag && bits == 32) {
        std::memcpy(out, p, count * 4);
    } else if (tag == FloatTag) {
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
