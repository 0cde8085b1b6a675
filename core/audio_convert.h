#pragma once
// The code paths of the MSU-1 conversion. makeMsuPcm (core/audio.h) takes the widest one this processor can
// run (makeMsuPcmPath); the tests and the benchmark run each of them, because every path must write the same track.

#include "core/audio.h"

#include <vector>

namespace mrv {

// A path, named by the vector unit its inner loops use. Portable is plain C++ and runs on any processor.
enum class ConversionPath { Portable, Avx2, Avx512 };

// The paths this processor can run: portable first, the widest last.
std::vector<ConversionPath> conversionPaths();

// "portable", "AVX2" or "AVX-512", for test and benchmark output.
const char* conversionPathName(ConversionPath path);

// The path makeMsuPcm takes: the widest one this processor can run, the last of conversionPaths().
ConversionPath makeMsuPcmPath();

// makeMsuPcm on the given path, which must be one of conversionPaths().
Bytes makeMsuPcmOn(ConversionPath path, const Audio& audio, double loopSeconds, double gainDb);

} // namespace mrv
