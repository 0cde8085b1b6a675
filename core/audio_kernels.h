#pragma once
// The inner loops of the MSU-1 conversion, one set per vector unit, all of one shape. Private to the core:
// core/audio_convert.cpp prepares the work (filter weights, the frames near the ends) and picks the set.

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MRV_X86_KERNELS 1
#endif

namespace mrv::kernels {

constexpr int kTaps = 64;       // input frames c-31 .. c+32 around an output frame's position
constexpr int kTapsBefore = 31; // taps before the centre frame c

// One resampling. Output frame j lies at j * m / l input frames (the ratio in lowest terms), so its centre
// frame is c = (j / l) * m + centres[j % l] and its weights are row j % l of `weights` (kTaps doubles, tap i
// for input frame c - 31 + i), which sum to weightSums[j % l]. A track with fewer output frames than l has a
// row per frame and never wraps.
struct Resampling {
    const float* lr = nullptr; // input stereo pairs, interleaved
    std::uint64_t frames = 0;  // input frames
    std::uint64_t l = 1, m = 1;
    const double* weights = nullptr;
    const double* weightSums = nullptr;
    const std::uint64_t* centres = nullptr;
    float gain = 1;
};

// Walks the output frames in order without a division per frame.
struct FrameCursor {
    const Resampling& job;
    std::uint64_t base; // (j / l) * m
    std::uint64_t row;  // j % l

    FrameCursor(const Resampling& r, std::uint64_t j) : job(r), base(j / r.l * r.m), row(j % r.l) {}
    std::uint64_t centre() const { return base + job.centres[row]; }
    const double* weights() const { return job.weights + row * kTaps; }
    double weightSum() const { return job.weightSums[row]; }
    void next()
    {
        if (++row == job.l) {
            row = 0;
            base += job.m;
        }
    }
};

// 44.1 kHz input: `frames` stereo pairs to int16 pairs at `out`.
using CopyLoop = void (*)(const float* lr, std::size_t frames, float gain, unsigned char* out);
// Output frames [from, to), every one of whose taps lies inside the input, written from `out` on.
using InteriorLoop = void (*)(const Resampling& job, std::uint64_t from, std::uint64_t to, unsigned char* out);

struct Loops {
    CopyLoop copy;
    InteriorLoop interior;
};

Loops portableLoops();
#if defined(MRV_X86_KERNELS)
Loops avx2Loops();
Loops avx512Loops();
#endif

// Single-precision scaling, rounding half away from zero and clamping to int16; NaN becomes silence. Every
// loop set gives exactly this value for every sample.
std::int16_t toPcm16(float value, float gain);

// One stereo frame, little-endian, advancing `out`.
void putFrame(unsigned char*& out, std::int16_t l, std::int16_t r);

// The value of a filter sum divided by its weight sum (0 when the weights sum to 0), as written to the track.
inline std::int16_t normalisedPcm16(double sum, double weightSum, float gain)
{
    return toPcm16(weightSum != 0 ? static_cast<float>(sum / weightSum) : 0.0f, gain);
}

} // namespace mrv::kernels
