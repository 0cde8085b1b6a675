#pragma once
// The chunks of a RIFF file held in memory, and a WAVE file's "fmt " chunk: the container reading that PlaySoundW
// does for a program on Windows. The sound stand-in and the core's WAV importer both read WAV files through here,
// in place.

#include <cstddef>
#include <cstdint>
#include <span>

namespace mrv {

// One chunk of a RIFF file.
struct RiffChunk {
    char id[4] = {};             // the four-character tag, such as "fmt " or "data"
    std::size_t body = 0;        // file offset of the chunk's data
    std::uint32_t declared = 0;  // length the chunk's header gives
    std::size_t size = 0;        // what the file holds of it: less than `declared` when the file ends first

    bool is(const char (&tag)[5]) const;
};

// True when the bytes begin with "RIFF", a length, and "WAVE".
bool isRiffWave(std::span<const unsigned char> file);

// The chunks after the 12-byte RIFF header, in file order, as long as a whole chunk header is left. A chunk of odd
// length is followed by a pad byte. Positions are 64-bit, so a declared length near 4 GiB can't wrap the walk
// back into the file.
class RiffWalker {
public:
    explicit RiffWalker(std::span<const unsigned char> file) : file(file) {}
    // Fills `chunk` with the next chunk; false at the end.
    bool next(RiffChunk& chunk);

private:
    std::span<const unsigned char> file;
    std::uint64_t at = 12;
};

// The fields of a WAVE "fmt " chunk.
struct WavFormat {
    unsigned tag = 0;            // kWavPcm, kWavFloat, kWavExtensible, ...
    unsigned channels = 0;
    std::uint32_t sampleRate = 0;
    unsigned bits = 0;           // per sample
    unsigned sampleTag = 0;      // what the samples are: an extensible chunk's sub-format tag, else `tag`
};
inline constexpr unsigned kWavPcm = 1;
inline constexpr unsigned kWavFloat = 3;
inline constexpr unsigned kWavExtensible = 0xFFFE;
inline constexpr std::size_t kWavFormatSize = 16;            // the least "fmt " chunk
inline constexpr std::size_t kWavExtensibleFormatSize = 26;  // up to the sub-format tag (the GUID's first two bytes)

// The format held in a "fmt " chunk's data of at least kWavFormatSize bytes; all zero for a shorter one.
WavFormat readWavFormat(std::span<const unsigned char> body);

} // namespace mrv
