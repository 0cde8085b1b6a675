#pragma once
// The track an Ogg Vorbis file holds, as the header check and the decoder both take it. Private to the core:
// core/audio_headers.cpp reads it, core/audio_decoders.cpp decodes no more than it.

#include "core/audio.h"

#include <cstddef>

namespace mrv {

// A track is the file's first Vorbis stream and, in a chained file, the links after it, one after another, as
// long as they have its channels and rate. A stream ends at its end-of-stream page, or at the next stream's
// beginning-of-stream page after its headers, whichever comes first. The track also ends before a link whose
// Vorbis headers can't be read, and before one whose first page has the serial number of the stream before it:
// libvorbisfile, reading the file as a stream, doesn't see such a link begin and would decode it with the setup
// of the one before.
struct OggVorbisTrack {
    AudioShape stated; // the first stream's channels and rate, and the length the pages of all its links state
    std::size_t end;   // where the track's pages end in the file: the decoder reads no further
    int links;         // how many links it has: decoding stops at the link numbered so (libvorbisfile counts
                       // them from 0)
};

// Follows the pages of the track without decoding any audio, at a cost within a few times the file's size
// whatever the bytes are. Where the pages can't be followed to a link's end, `end` is where following them
// stopped: the end of the file, or where the bytes stopped looking like an honest file.
OggVorbisTrack oggVorbisTrack(const unsigned char* data, std::size_t size);

} // namespace mrv
