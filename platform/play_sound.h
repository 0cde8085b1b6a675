#pragma once

#include <cstddef>

namespace mrv {

// Starts playing a whole RIFF/WAVE file (integer PCM) held in memory and returns at once, like
// PlaySoundW(data, nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC). A new call replaces a sound
// still playing. The bytes are read while the sound plays, so they must outlive it. Nothing is heard,
// and false comes back, when the data isn't a playable WAV or the machine has no audio output;
// there is never a fallback sound. Call from the GUI thread with a QCoreApplication running.
bool playWavAsync(const char* data, std::size_t size);

} // namespace mrv
