// The conversion to MSU-1 tracks: 44.1 kHz 16-bit stereo, resampled through a 64-tap Blackman-windowed sinc
// when the input has another rate. This file prepares the work and holds the portable inner loops; the vector
// ones are in audio_kernels_x86.cpp.

#include "core/audio_convert.h"
#include "core/audio_kernels.h"
#include "core/byte_io.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>

namespace mrv {

namespace kernels {

std::int16_t toPcm16(float value, float gain)
{
    const float v = std::round(value * gain * 32767.0f);
    if (!(v == v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<std::int16_t>(v);
}

void putFrame(unsigned char*& out, std::int16_t l, std::int16_t r)
{
    const auto ul = static_cast<std::uint16_t>(l), ur = static_cast<std::uint16_t>(r);
    out[0] = static_cast<unsigned char>(ul);
    out[1] = static_cast<unsigned char>(ul >> 8);
    out[2] = static_cast<unsigned char>(ur);
    out[3] = static_cast<unsigned char>(ur >> 8);
    out += 4;
}

namespace {

void copyPortable(const float* lr, std::size_t frames, float gain, unsigned char* out)
{
    for (std::size_t i = 0; i < frames; ++i)
        putFrame(out, toPcm16(lr[2 * i], gain), toPcm16(lr[2 * i + 1], gain));
}

void interiorPortable(const Resampling& job, std::uint64_t from, std::uint64_t to, unsigned char* out)
{
    for (FrameCursor at(job, from); from < to; ++from, at.next()) {
        const float* p = job.lr + 2 * (at.centre() - kTapsBefore);
        const double* w = at.weights();
        double sumL = 0, sumR = 0;
        for (int i = 0; i < kTaps; ++i) {
            sumL += p[2 * i] * w[i];
            sumR += p[2 * i + 1] * w[i];
        }
        putFrame(out, normalisedPcm16(sumL, at.weightSum(), job.gain),
                 normalisedPcm16(sumR, at.weightSum(), job.gain));
    }
}

} // namespace

Loops portableLoops() { return {copyPortable, interiorPortable}; }

} // namespace kernels

namespace {

using kernels::kTaps;
using kernels::kTapsBefore;

constexpr double Pi = 3.14159265358979323846;

// One filter tap at distance d (input frames) from the output position: Blackman window of half-width 32
// times a sinc with cut-off fc (as a fraction of the input's Nyquist frequency).
double tapWeight(double d, double fc)
{
    const double w = 0.42 + 0.5 * std::cos(Pi * d / 32) + 0.08 * std::cos(2 * Pi * d / 32);
    const double h = d == 0 ? fc : std::sin(Pi * fc * d) / (Pi * d);
    return w * h;
}

// The weights of every output position. Written as j * m / l with the fraction in lowest terms, the position's
// fractional part is one of l phases (147 for 48 kHz), and the 64 weights depend only on that phase: computed
// once per phase instead of three trigonometric calls per tap per frame. A track with fewer output frames than
// phases gets a row per frame.
struct PhaseTable {
    std::uint64_t l = 1, m = 1;
    // A row of kTaps per phase, in the order of the output frames, from weights(): 75 KB for 48 kHz, 22 MB for a
    // rate that shares no factor with 44,100.
    std::vector<double> storage;
    std::vector<double> sums;
    std::vector<std::uint64_t> centres;

    // The rows start on 64-byte boundaries (a row is 512 bytes), so no vector load of a weight splits a cache
    // line.
    double* weights()
    {
        const auto at = reinterpret_cast<std::uintptr_t>(storage.data());
        return storage.data() + ((64 - at % 64) % 64) / sizeof(double);
    }
};

PhaseTable phaseTable(int rate, std::uint64_t outFrames)
{
    PhaseTable t;
    const std::uint64_t g = std::gcd<std::uint64_t, std::uint64_t>(44100, static_cast<std::uint64_t>(rate));
    t.l = 44100 / g;
    t.m = static_cast<std::uint64_t>(rate) / g;
    const double fc = 0.97 * std::min(44100.0 / rate, 1.0);
    const std::uint64_t rows = std::min(t.l, outFrames);
    t.storage.resize(rows * kTaps + 64 / sizeof(double));
    t.sums.resize(rows);
    t.centres.resize(rows);
    for (std::uint64_t r = 0; r < rows; ++r) {
        const double frac = static_cast<double>(r * t.m % t.l) / static_cast<double>(t.l);
        double* w = t.weights() + r * kTaps;
        double sum = 0;
        for (int i = 0; i < kTaps; ++i) {
            w[i] = tapWeight(frac + (kTapsBefore - i), fc); // d = t - k for k = c - 31 + i
            sum += w[i];
        }
        t.sums[r] = sum;
        t.centres[r] = r * t.m / t.l;
    }
    return t;
}

// The output frames whose 64 taps all lie inside the track: [first, end), empty when the track is shorter
// than the filter. The centre only grows with j, so the frames near each end are found by walking inwards.
struct Span {
    std::uint64_t first, end;
};

Span interiorSpan(const kernels::Resampling& job, std::uint64_t outFrames)
{
    auto centre = [&](std::uint64_t j) { return kernels::FrameCursor(job, j).centre(); };
    Span s{0, outFrames};
    while (s.first < outFrames && centre(s.first) < kTapsBefore)
        ++s.first;
    while (s.end > s.first && centre(s.end - 1) + (kTaps - kTapsBefore) > job.frames)
        --s.end;
    return s;
}

// A frame near either end: only the taps inside the track count, and the filter is renormalised over them.
void edgeFrame(const kernels::Resampling& job, std::uint64_t j, unsigned char* out)
{
    const kernels::FrameCursor at(job, j);
    const double* w = at.weights();
    double sumL = 0, sumR = 0, weightSum = 0;
    for (int i = 0; i < kTaps; ++i) {
        const std::int64_t k = static_cast<std::int64_t>(at.centre()) - kTapsBefore + i;
        if (k < 0 || static_cast<std::uint64_t>(k) >= job.frames)
            continue;
        sumL += job.lr[2 * k] * w[i];
        sumR += job.lr[2 * k + 1] * w[i];
        weightSum += w[i];
    }
    kernels::putFrame(out, kernels::normalisedPcm16(sumL, weightSum, job.gain),
                      kernels::normalisedPcm16(sumR, weightSum, job.gain));
}

// Resamples interleaved stereo pairs `lr` (frames of them) to outFrames frames at 44,100 Hz.
void resample(const kernels::Loops& loops, const float* lr, std::uint64_t frames, int rate, std::uint64_t outFrames,
              float gain, unsigned char* out)
{
    PhaseTable table = phaseTable(rate, outFrames);
    const kernels::Resampling job{lr,           frames, table.l, table.m, table.weights(), table.sums.data(),
                                  table.centres.data(), gain};
    const Span interior = interiorSpan(job, outFrames);
    for (std::uint64_t j = 0; j < interior.first; ++j)
        edgeFrame(job, j, out + 4 * j);
    loops.interior(job, interior.first, interior.end, out + 4 * interior.first);
    for (std::uint64_t j = std::max(interior.first, interior.end); j < outFrames; ++j)
        edgeFrame(job, j, out + 4 * j);
}

kernels::Loops loopsOf(ConversionPath path)
{
    switch (path) {
#if defined(MRV_X86_KERNELS)
    case ConversionPath::Avx2:
        return kernels::avx2Loops();
    case ConversionPath::Avx512:
        return kernels::avx512Loops();
#endif
    default:
        return kernels::portableLoops();
    }
}

} // namespace

std::vector<ConversionPath> conversionPaths()
{
    std::vector<ConversionPath> paths{ConversionPath::Portable};
#if defined(MRV_X86_KERNELS)
    // The vector loops use fused multiply-add beside the vector unit itself.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2)
        paths.push_back(ConversionPath::Avx2);
    if (avx2 && __builtin_cpu_supports("avx512f"))
        paths.push_back(ConversionPath::Avx512);
#endif
    return paths;
}

const char* conversionPathName(ConversionPath path)
{
    switch (path) {
    case ConversionPath::Avx2:
        return "AVX2";
    case ConversionPath::Avx512:
        return "AVX-512";
    default:
        return "portable";
    }
}

void requireAudio(const Audio& audio)
{
    if (audio.sampleRate == 0 || audio.channels <= 0 || audio.samples.empty())
        throw std::runtime_error("no audio");
}

void requireTrackShape(const AudioShape& shape)
{
    if (shape.channels > kMaxChannels)
        throw std::runtime_error("too many channels");
    if (shape.sampleRate != 0 && !sampleRateFits(shape.sampleRate))
        throw std::runtime_error("sample rate out of range");
    // The rate is in range here, so the product can't overflow.
    if (shape.sampleRate != 0 && shape.frames > shape.sampleRate * kLongestTrackSeconds)
        throw std::runtime_error("audio longer than an hour");
}

ConversionPath makeMsuPcmPath()
{
    static const ConversionPath widest = conversionPaths().back();
    return widest;
}

Bytes makeMsuPcm(const Audio& audio, double loopSeconds, double gainDb)
{
    return makeMsuPcmOn(makeMsuPcmPath(), audio, loopSeconds, gainDb);
}

Bytes makeMsuPcmOn(ConversionPath path, const Audio& audio, double loopSeconds, double gainDb)
try {
    requireAudio(audio);
    const int rate = audio.sampleRate;
    const std::size_t channels = static_cast<std::size_t>(audio.channels);
    const std::uint64_t frames = audio.samples.size() / channels;
    // The channel count is not checked here: channels past the second are dropped below.
    requireTrackShape({.sampleRate = rate, .frames = static_cast<std::int64_t>(frames)});

    // Stereo pairs, interleaved: stereo input is used as it is; mono goes to both sides and channels past the
    // second are dropped.
    Samples split;
    const float* lr = audio.samples.data();
    if (channels != 2) {
        split.resize(static_cast<std::size_t>(frames) * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            const float* f = &audio.samples[i * channels];
            split[2 * i] = f[0];
            split[2 * i + 1] = channels >= 2 ? f[1] : f[0];
        }
        lr = split.data();
    }

    const double ratio = 44100.0 / rate;
    const auto outFrames = static_cast<std::uint64_t>(std::floor(static_cast<double>(frames) * ratio));
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));

    Bytes pcm(8 + 4 * static_cast<std::size_t>(outFrames));
    std::memcpy(pcm.data(), "MSU1", 4);
    const kernels::Loops loops = loopsOf(path);
    if (rate == 44100)
        loops.copy(lr, static_cast<std::size_t>(outFrames), gain, pcm.data() + 8);
    else
        resample(loops, lr, frames, rate, outFrames, gain, pcm.data() + 8);

    if (loopSeconds >= 0) {
        const double limit = outFrames ? static_cast<double>(outFrames - 1) : 0.0;
        writeU32(pcm, 4, static_cast<std::uint32_t>(std::min(limit, loopSeconds * 44100.0)));
    }
    return pcm;
} catch (const std::bad_alloc&) {
    throw std::runtime_error("not enough memory to make the MSU-1 track");
}

} // namespace mrv
