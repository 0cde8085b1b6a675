// Feeds arbitrary bytes to the audio import: the format check and the WAV reader, and through it the FLAC,
// MP3 and Ogg Vorbis decoders. A failure must be a runtime_error with a message; anything decoded is then
// converted, as the save flows would. The seeds are the test files, and Ogg files made from them by
// tools/make_audio_seeds (extreme page positions, chained streams of one serial number, a chain of links).

#include "core/audio.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const mrv::Bytes file(data, data + size);
    try {
        const mrv::Audio audio = mrv::decodeAudio(file);
        // Only short results are converted; long ones would spend the time budget on arithmetic.
        const std::size_t frames = audio.channels > 0 ? audio.samples.size() / audio.channels : 0;
        if (audio.sampleRate > 0 && frames * 44100.0 / audio.sampleRate <= 4096)
            mrv::makeMsuPcm(audio, 0.5, 0);
    } catch (const std::runtime_error& e) {
        if (!*e.what())
            __builtin_trap();
    }
    return 0;
}
