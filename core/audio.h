#pragma once
// Audio import: WAV, FLAC, Ogg Vorbis and MP3 files decoded to float samples, and their conversion to MSU-1
// ".pcm" tracks (44.1 kHz 16-bit stereo). Nothing here keeps state; every failure throws std::runtime_error with
// a sentence the window shows as it is.

#include "core/bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrv {

// What a track can be made of: at most eight channels at 4,000 to 384,000 Hz, and at most an hour. The one home
// of these limits: the import checks them on what a file states, the conversion on what decoded.
constexpr std::int64_t kMaxChannels = 8;
constexpr std::int64_t kLowestSampleRate = 4000;
constexpr std::int64_t kHighestSampleRate = 384000;
constexpr std::int64_t kLongestTrackSeconds = 3600;

constexpr bool sampleRateFits(std::int64_t rate) { return rate >= kLowestSampleRate && rate <= kHighestSampleRate; }

// What is known of a stream's shape; 0 where nothing is known.
struct AudioShape {
    std::int64_t channels = 0;
    std::int64_t sampleRate = 0;
    std::int64_t frames = 0;
};

// The samples of a song: an hour of stereo is over a gigabyte.
using Samples = std::vector<float>;

// Decoded audio: interleaved frame by frame, channel 0 first, nominally -1..1 (never clamped here).
struct Audio {
    int sampleRate = 0;
    int channels = 0;
    Samples samples;
};

// Recognises the format by its first bytes and decodes the whole file. A file whose headers state a shape no
// track can have is refused before any of it is decoded. Running out of memory throws "not enough memory to decode
// this <format> file".
Audio decodeAudio(const Bytes& file);

// The WAV reader: integer PCM of 8, 16, 24 or 32 bits and IEEE float of 32 or 64 bits, extensible tag included.
Audio readWav(const Bytes& file);

// Decoder adapters, one shape for all three: the decoded frames as one malloc'ed block of channels x frames
// interleaved floats (release it with free), or null on failure. The outputs are written only on success. When
// the block can't grow they throw std::bad_alloc, so that running out of memory is not taken for a broken file.
// A damaged file gives the audio that still decodes; only a file of which nothing decodes fails.
// Decoding stops one frame past an hour of audio, so a hostile file can't grow without bound and the
// conversion still sees that the track is too long.
float* decodeFlac(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                  std::uint64_t* frames);
float* decodeMp3(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                 std::uint64_t* frames);
float* decodeVorbis(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                    std::uint64_t* frames);

// What a file's headers state, read without decoding any audio: FLAC's STREAMINFO block (its total length when
// not 0), and the identification header of an Ogg file's first Vorbis stream with the length the pages of its
// track state: that stream and, in a chained file, the links after it while they keep its channels and rate
// (decodeVorbis decodes no more). Headers that can't be read state nothing; the decoder then finds out what it
// can.
AudioShape statedFlacShape(const Bytes& file);
AudioShape statedVorbisShape(const Bytes& file);

// Throws "too many channels", "sample rate out of range" or "audio longer than an hour" for a shape that can't
// become a track; what is not known passes.
void requireTrackShape(const AudioShape& shape);

// Throws "no audio" unless the audio has a sample rate, channels and samples: nothing else can become a track.
void requireAudio(const Audio& audio);

// The complete MSU-1 track file: "MSU1", the u32 loop point (44.1 kHz frames; 0 = no loop), then 16-bit stereo
// frames at 44,100 Hz. A negative loopSeconds means no loop; gainDb changes the level (callers pass 0). Running out
// of memory throws "not enough memory to make the MSU-1 track".
Bytes makeMsuPcm(const Audio& audio, double loopSeconds, double gainDb);

} // namespace mrv
