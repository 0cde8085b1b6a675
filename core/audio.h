#pragma once
// Audio import: WAV, FLAC, Ogg Vorbis and MP3 files decoded to float samples, and their conversion to MSU-1
// ".pcm" tracks (44.1 kHz 16-bit stereo). Nothing here keeps state; every failure throws std::runtime_error with
// a sentence the window shows as it is.

#include "core/bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrv {

// Decoded audio: interleaved frame by frame, channel 0 first, nominally -1..1 (never clamped here).
struct Audio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;
};

// Recognises the format by its first bytes and decodes the whole file.
Audio decodeAudio(const Bytes& file);

// The WAV reader: integer PCM of 8, 16, 24 or 32 bits and IEEE float of 32 or 64 bits, extensible tag included.
Audio readWav(const Bytes& file);

// Decoder adapters, one shape for all three: the decoded frames as one malloc'ed block of channels x frames
// interleaved floats (release it with free), or null on failure. The outputs are written only on success.
// A damaged file gives the audio that still decodes; only a file of which nothing decodes fails.
// Decoding stops one frame past an hour of audio, so a hostile file can't grow without bound and the
// conversion still sees that the track is too long.
float* decodeFlac(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                  std::uint64_t* frames);
float* decodeMp3(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                 std::uint64_t* frames);
float* decodeVorbis(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                    std::uint64_t* frames);

// Throws "no audio" unless the audio has a sample rate, channels and samples: nothing else can become a track.
void requireAudio(const Audio& audio);

// The complete MSU-1 track file: "MSU1", the u32 loop point (44.1 kHz frames; 0 = no loop), then 16-bit stereo
// frames at 44,100 Hz. A negative loopSeconds means no loop; gainDb changes the level (callers pass 0).
Bytes makeMsuPcm(const Audio& audio, double loopSeconds, double gainDb);

} // namespace mrv
