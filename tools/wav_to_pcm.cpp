// Converts one audio file to an MSU-1 track through the core, the way the program's save does: read the file
// whole, decode it, convert it (no loop, no gain change) and write the track safely. For timing the conversion
// against other tools (see bench/audio_bench.cpp).
//   wav_to_pcm IN OUT.pcm

#include "core/audio.h"
#include "core/file_io.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT.pcm\n", argv[0]);
        return 2;
    }
    try {
        // The file's bytes go once it is decoded, as they do in the program.
        const mrv::Audio audio = mrv::decodeAudio(mrv::readFile(argv[1]));
        mrv::writeFile(argv[2], mrv::makeMsuPcm(audio, -1, 0));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
