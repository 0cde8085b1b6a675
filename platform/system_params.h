#pragma once

namespace mrv {

// Reads the desktop's "animate controls and elements inside windows" setting, like
// SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION). Returns false when the setting can't be read;
// otherwise stores it in `on` and returns true.
bool readClientAreaAnimation(bool& on);

} // namespace mrv
