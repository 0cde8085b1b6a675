#pragma once
// The track an Ogg Vorbis file holds, as the header check and the decoder both take it. Private to the core:
// core/audio_headers.cpp reads it, core/audio_decoders.cpp decodes no more than it.

#include "core/audio.h"

#include <cstddef>

namespace mrv {

// A track is the file's first Vorbis stream: from its first page up to its end-of-stream page, or up to the
// next stream's beginning-of-stream page after its headers, whichever comes first.
struct OggVorbisTrack {
    AudioShape stated; // what the stream's identification header and its pages state
    std::size_t end;   // where the track's pages end in the file: the decoder reads no further
};

// Follows the pages of the track without decoding any audio, at a cost within a few times the file's size
// whatever the bytes are. Where the pages can't be followed to the track's end, `end` is where following them
// stopped: the end of the file, or where the bytes stopped looking like an honest file.
OggVorbisTrack oggVorbisTrack(const unsigned char* data, std::size_t size);

} // namespace mrv
