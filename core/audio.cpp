// Format recognition and the conversion to MSU-1 tracks: 44.1 kHz 16-bit stereo, resampled through a 64-tap
// Blackman-windowed sinc when the input has another rate.

#include "core/audio.h"
#include "core/byte_io.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mrv {

namespace {

using Adapter = float* (*)(const unsigned char*, std::size_t, unsigned*, unsigned*, std::uint64_t*);

bool startsWith(const Bytes& b, const char* magic, std::size_t n)
{
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

constexpr double Pi = 3.14159265358979323846;
constexpr int Taps = 64;     // input frames c-31 .. c+32 around the output position
constexpr int HalfTaps = 31; // taps before the centre frame

// One filter tap at distance d (input frames) from the output position: Blackman window of half-width 32
// times a sinc with cut-off fc (as a fraction of the input's Nyquist frequency).
double tapWeight(double d, double fc)
{
    const double w = 0.42 + 0.5 * std::cos(Pi * d / 32) + 0.08 * std::cos(2 * Pi * d / 32);
    const double h = d == 0 ? fc : std::sin(Pi * fc * d) / (Pi * d);
    return w * h;
}

// Single-precision scaling, rounding half away from zero and clamping to int16. NaN (possible in float WAV
// data) would make the integer conversion undefined; it becomes silence.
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

// The filter sums of four neighbouring output frames: p[f] points at the first of 64 stereo input pairs,
// w[f] at its weights. Each frame's sums are formed tap by tap in order, exactly as one at a time would;
// four independent sums just keep the adder busy instead of waiting on one chain.
void dot4(const float* const p[4], const double* const w[4], double sums[4][2])
{
#if defined(__SSE2__)
    __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int i = 0; i < Taps; ++i)
        for (int f = 0; f < 4; ++f) {
            const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[f] + 2 * i)));
            acc[f] = _mm_add_pd(acc[f], _mm_mul_pd(_mm_cvtps_pd(pair), _mm_set1_pd(w[f][i])));
        }
    for (int f = 0; f < 4; ++f)
        _mm_storeu_pd(sums[f], acc[f]);
#else
    for (int f = 0; f < 4; ++f) {
        double l = 0, r = 0;
        for (int i = 0; i < Taps; ++i) {
            l += p[f][2 * i] * w[f][i];
            r += p[f][2 * i + 1] * w[f][i];
        }
        sums[f][0] = l;
        sums[f][1] = r;
    }
#endif
}

// Resamples interleaved stereo pairs `lr` (frames of them) to outFrames frames at 44,100 Hz.
//
// The output position of frame j is j * rate / 44100 input frames. Written as j * m / l with the fraction in
// lowest terms, its fractional part is one of l phases (147 for 48 kHz), and the 64 weights depend only on
// that phase. So they are computed once per phase instead of three trigonometric calls per tap per frame;
// when the track has fewer output frames than there are phases, each frame's weights are computed directly.
void resample(const float* lr, std::uint64_t frames, int rate, std::uint64_t outFrames, float gain,
              unsigned char* out)
{
    const double ratio = 44100.0 / rate;
    const double fc = 0.97 * std::min(ratio, 1.0);
    const std::uint64_t g = std::gcd<std::uint64_t, std::uint64_t>(44100, static_cast<std::uint64_t>(rate));
    const std::uint64_t l = 44100 / g, m = static_cast<std::uint64_t>(rate) / g;

    const bool tabled = l <= outFrames;
    std::unique_ptr<double[]> table, tableSums;
    auto fill = [&](double* w, std::uint64_t phase) {
        const double frac = static_cast<double>(phase) / static_cast<double>(l);
        double sum = 0;
        for (int i = 0; i < Taps; ++i) {
            w[i] = tapWeight(frac + (HalfTaps - i), fc); // d = t - k for k = c - 31 + i
            sum += w[i];
        }
        return sum;
    };
    if (tabled) {
        table.reset(new double[l * Taps]);
        tableSums.reset(new double[l]);
        for (std::uint64_t p = 0; p < l; ++p)
            tableSums[p] = fill(&table[p * Taps], p);
    }
    double scratch[Taps];

    auto interior = [&](std::uint64_t c) { return c >= HalfTaps && c + (Taps - 1 - HalfTaps) < frames; };
    auto emit = [&](double sumL, double sumR, double weightSum) {
        if (weightSum != 0) {
            sumL /= weightSum;
            sumR /= weightSum;
        } else {
            sumL = sumR = 0;
        }
        putFrame(out, toPcm16(static_cast<float>(sumL), gain), toPcm16(static_cast<float>(sumR), gain));
    };

    for (std::uint64_t j = 0; j < outFrames;) {
        if (tabled && outFrames - j >= 4) {
            std::uint64_t c[4], phase[4];
            for (int f = 0; f < 4; ++f) {
                c[f] = (j + f) * m / l;
                phase[f] = (j + f) * m % l;
            }
            if (interior(c[0]) && interior(c[3])) {
                const float* p[4];
                const double* w[4];
                for (int f = 0; f < 4; ++f) {
                    p[f] = lr + 2 * (c[f] - HalfTaps);
                    w[f] = &table[phase[f] * Taps];
                }
                double sums[4][2];
                dot4(p, w, sums);
                for (int f = 0; f < 4; ++f)
                    emit(sums[f][0], sums[f][1], tableSums[phase[f]]);
                j += 4;
                continue;
            }
        }

        const std::uint64_t c = j * m / l, phase = j * m % l;
        const double* w;
        double weightSum;
        if (tabled) {
            w = &table[phase * Taps];
            weightSum = tableSums[phase];
        } else {
            weightSum = fill(scratch, phase);
            w = scratch;
        }
        double sumL = 0, sumR = 0;
        if (interior(c)) {
            const float* p = lr + 2 * (c - HalfTaps);
            for (int i = 0; i < Taps; ++i) {
                sumL += p[2 * i] * w[i];
                sumR += p[2 * i + 1] * w[i];
            }
        } else {
            // Near the ends only the taps inside the track count, and the filter is renormalised over them.
            weightSum = 0;
            for (int i = 0; i < Taps; ++i) {
                const std::int64_t k = static_cast<std::int64_t>(c) - HalfTaps + i;
                if (k < 0 || static_cast<std::uint64_t>(k) >= frames)
                    continue;
                sumL += lr[2 * k] * w[i];
                sumR += lr[2 * k + 1] * w[i];
                weightSum += w[i];
            }
        }
        emit(sumL, sumR, weightSum);
        ++j;
    }
}

} // namespace

Audio decodeAudio(const Bytes& file)
{
    if (startsWith(file, "RIFF", 4) && file.size() >= 12)
        return readWav(file);

    const char* name = nullptr;
    Adapter adapter = nullptr;
    if (startsWith(file, "fLaC", 4)) {
        name = "FLAC";
        adapter = decodeFlac;
    } else if (startsWith(file, "OggS", 4)) {
        name = "Ogg Vorbis";
        adapter = decodeVorbis;
    } else if (startsWith(file, "ID3", 3) || (file.size() >= 2 && file[0] == 0xFF && (file[1] & 0xE0) == 0xE0)) {
        name = "MP3";
        adapter = decodeMp3;
    } else {
        throw std::runtime_error("unknown audio format (WAV, MP3, OGG or FLAC)");
    }

    unsigned channels = 0, rate = 0;
    std::uint64_t frames = 0;
    float* block = adapter(file.data(), file.size(), &channels, &rate, &frames);
    if (!block)
        throw std::runtime_error(std::string(name) + ": could not decode this file");
    std::unique_ptr<float, decltype(&std::free)> owned(block, &std::free);

    // A rate that doesn't fit the int of the model can only come from a corrupt header.
    if (rate > static_cast<unsigned>(INT_MAX))
        throw std::runtime_error(std::string(name) + ": could not decode this file");
    if (rate == 0 || channels == 0 || frames == 0)
        throw std::runtime_error(std::string(name) + ": no audio in the file");

    Audio audio;
    audio.samples.assign(block, block + static_cast<std::size_t>(frames) * channels);
    owned.reset();
    if (channels > 8)
        throw std::runtime_error("too many channels");
    audio.sampleRate = static_cast<int>(rate);
    audio.channels = static_cast<int>(channels);
    return audio;
}

Bytes makeMsuPcm(const Audio& audio, double loopSeconds, double gainDb)
{
    if (audio.sampleRate == 0 || audio.channels <= 0 || audio.samples.empty())
        throw std::runtime_error("no audio");
    if (audio.sampleRate < 4000 || audio.sampleRate > 384000)
        throw std::runtime_error("sample rate out of range");
    const int rate = audio.sampleRate;
    const std::size_t channels = static_cast<std::size_t>(audio.channels);
    const std::uint64_t frames = audio.samples.size() / channels;
    if (frames > static_cast<std::uint64_t>(rate) * 3600)
        throw std::runtime_error("audio longer than an hour");

    // Stereo pairs, interleaved: stereo input is used as it is; mono goes to both sides and channels past the
    // second are dropped.
    std::vector<float> split;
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
    unsigned char* out = pcm.data() + 8;
    if (rate == 44100) {
        for (std::size_t i = 0; i < outFrames; ++i)
            putFrame(out, toPcm16(lr[2 * i], gain), toPcm16(lr[2 * i + 1], gain));
    } else {
        resample(lr, frames, rate, outFrames, gain, out);
    }

    if (loopSeconds >= 0) {
        const double limit = outFrames ? static_cast<double>(outFrames - 1) : 0.0;
        writeU32(pcm, 4, static_cast<std::uint32_t>(std::min(limit, loopSeconds * 44100.0)));
    }
    return pcm;
}

} // namespace mrv
