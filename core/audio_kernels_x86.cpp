// The vector loops of the MSU-1 conversion, for AVX2 (with FMA) and AVX-512. Each function carries its own
// target attribute, so the rest of the program stays built for the baseline processor and these run only when
// conversionPaths() found the unit at run time.
//
// Both resample the same way: a block of output frames at a time, the input frames that block reads are turned
// once into double-precision left and right rows, and four output frames are summed side by side so the adders
// never wait on one chain. The sums are normalised, rounded and clamped on the vector unit with the exact
// single-precision steps of toPcm16.

#include "core/audio_kernels.h"

#if defined(MRV_X86_KERNELS)

// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined" vector, which -Wuninitialized and
// -Wmaybe-uninitialized report at every use (fixed in GCC 13); the warning is about the header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#define MRV_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define MRV_TARGET_AVX512 __attribute__((target("avx2,fma,avx512f")))

namespace mrv::kernels {

namespace {

constexpr std::uint64_t kBlockFrames = 256; // output frames per block of converted input

// toPcm16 on eight values: ((value * gain) * 32767) in single precision, rounded half away from zero (the
// fraction of |v| is exact below 2^23 and 0 above), NaN to 0, clamped, packed to eight int16.
MRV_TARGET_AVX2 __m128i pcm16x8(__m256 value, float gain)
{
    const __m256 v = _mm256_mul_ps(_mm256_mul_ps(value, _mm256_set1_ps(gain)), _mm256_set1_ps(32767.0f));
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 magnitude = _mm256_andnot_ps(sign, v);
    __m256 whole = _mm256_round_ps(magnitude, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(magnitude, whole), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    whole = _mm256_add_ps(whole, _mm256_and_ps(up, _mm256_set1_ps(1.0f)));
    __m256 r = _mm256_or_ps(whole, _mm256_and_ps(v, sign));
    r = _mm256_and_ps(r, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    r = _mm256_min_ps(_mm256_max_ps(r, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    const __m256i i = _mm256_cvttps_epi32(r);
    return _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
}

MRV_TARGET_AVX2 void copyAvx2(const float* lr, std::size_t frames, float gain, unsigned char* out)
{
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pcm16x8(_mm256_loadu_ps(lr + 2 * i), gain));
    for (; i < frames; ++i)
        putFrame(out, toPcm16(lr[2 * i], gain), toPcm16(lr[2 * i + 1], gain));
}

// Sums divided by their weight sums (0 where a weight sum is 0), as single precision.
MRV_TARGET_AVX2 __m128 normalised(__m256d sums, __m256d weightSums)
{
    const __m256d nonzero = _mm256_cmp_pd(weightSums, _mm256_setzero_pd(), _CMP_NEQ_OQ);
    return _mm256_cvtpd_ps(_mm256_and_pd(_mm256_div_pd(sums, weightSums), nonzero));
}

// The frames a block of output frames [j, j + n) reads, from the centre of its first frame to the last tap of
// its last.
struct BlockInput {
    std::uint64_t first, count;
};

// A block's input frames [first, first + count) as double-precision left and right rows.
struct Rows {
    std::vector<double> left, right;
    std::uint64_t first = 0;

    void prepare(BlockInput in)
    {
        first = in.first;
        if (left.size() < in.count) {
            left.resize(in.count);
            right.resize(in.count);
        }
    }
};

BlockInput blockInput(const Resampling& job, const FrameCursor& at, std::uint64_t j, std::uint64_t n)
{
    const std::uint64_t first = at.centre() - kTapsBefore;
    const std::uint64_t last = FrameCursor(job, j + n - 1).centre() + (kTaps - kTapsBefore - 1);
    return {first, last - first + 1};
}

MRV_TARGET_AVX2 void splitAvx2(const float* lr, BlockInput in, Rows& rows)
{
    rows.prepare(in);
    double* left = rows.left.data();
    double* right = rows.right.data();
    const float* p = lr + 2 * in.first;
    const __m256i evensThenOdds = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    std::uint64_t k = 0;
    for (; k + 4 <= in.count; k += 4) {
        const __m256 pairs = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + 2 * k), evensThenOdds);
        _mm256_storeu_pd(left + k, _mm256_cvtps_pd(_mm256_castps256_ps128(pairs)));
        _mm256_storeu_pd(right + k, _mm256_cvtps_pd(_mm256_extractf128_ps(pairs, 1)));
    }
    for (; k < in.count; ++k) {
        left[k] = p[2 * k];
        right[k] = p[2 * k + 1];
    }
}

// Four output frames from the cursor on (fewer at the end of a block: the missing ones repeat the last and
// are not written).
struct Quad {
    const double* left[4];
    const double* right[4];
    const double* weights[4];
    double weightSums[4];
};

[[gnu::always_inline]] inline Quad quadAt(FrameCursor& at, const Rows& rows, std::uint64_t count)
{
    Quad q;
    for (std::uint64_t f = 0; f < 4; ++f) {
        const std::uint64_t offset = at.centre() - kTapsBefore - rows.first;
        q.left[f] = &rows.left[offset];
        q.right[f] = &rows.right[offset];
        q.weights[f] = at.weights();
        q.weightSums[f] = at.weightSum();
        if (f + 1 < count)
            at.next();
    }
    at.next();
    return q;
}

void storeFrames(unsigned char*& out, __m128i frames, std::uint64_t count)
{
    if (count == 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), frames);
    else
        std::memcpy(out, &frames, 4 * count);
    out += 4 * count;
}

// One frame's left and right sums, tap by tap from the first (the four frames of a quad run side by side on
// the out-of-order core, so each one's chain of dependent additions doesn't hold the others up).
[[gnu::always_inline]] MRV_TARGET_AVX2 inline void frameAvx2(const Quad& q, int f, __m256d& l, __m256d& r)
{
    const __m256d w0 = _mm256_loadu_pd(q.weights[f]);
    l = _mm256_mul_pd(_mm256_loadu_pd(q.left[f]), w0);
    r = _mm256_mul_pd(_mm256_loadu_pd(q.right[f]), w0);
#pragma GCC unroll 16
    for (int i = 4; i < kTaps; i += 4) {
        const __m256d w = _mm256_loadu_pd(q.weights[f] + i);
        l = _mm256_fmadd_pd(_mm256_loadu_pd(q.left[f] + i), w, l);
        r = _mm256_fmadd_pd(_mm256_loadu_pd(q.right[f] + i), w, r);
    }
}

MRV_TARGET_AVX2 __m128i quadAvx2(const Quad& q, float gain)
{
    __m256d l[4], r[4];
    frameAvx2(q, 0, l[0], r[0]);
    frameAvx2(q, 1, l[1], r[1]);
    frameAvx2(q, 2, l[2], r[2]);
    frameAvx2(q, 3, l[3], r[3]);
    // [l0 r0 l1 r1] and [l2 r2 l3 r3]: pairwise sums within each half, then the two halves added.
    __m256d h[4];
    for (int f = 0; f < 4; ++f)
        h[f] = _mm256_hadd_pd(l[f], r[f]);
    const __m256d f01 =
        _mm256_add_pd(_mm256_permute2f128_pd(h[0], h[1], 0x20), _mm256_permute2f128_pd(h[0], h[1], 0x31));
    const __m256d f23 =
        _mm256_add_pd(_mm256_permute2f128_pd(h[2], h[3], 0x20), _mm256_permute2f128_pd(h[2], h[3], 0x31));
    const __m256d sums01 = _mm256_setr_pd(q.weightSums[0], q.weightSums[0], q.weightSums[1], q.weightSums[1]);
    const __m256d sums23 = _mm256_setr_pd(q.weightSums[2], q.weightSums[2], q.weightSums[3], q.weightSums[3]);
    const __m128 lo = normalised(f01, sums01);
    const __m128 hi = normalised(f23, sums23);
    return pcm16x8(_mm256_set_m128(hi, lo), gain);
}

MRV_TARGET_AVX512 void splitAvx512(const float* lr, BlockInput in, Rows& rows)
{
    rows.prepare(in);
    double* left = rows.left.data();
    double* right = rows.right.data();
    const float* p = lr + 2 * in.first;
    const __m512i evensThenOdds = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    std::uint64_t k = 0;
    for (; k + 8 <= in.count; k += 8) {
        const __m512 pairs = _mm512_permutexvar_ps(evensThenOdds, _mm512_loadu_ps(p + 2 * k));
        _mm512_storeu_pd(left + k, _mm512_cvtps_pd(_mm512_castps512_ps256(pairs)));
        _mm512_storeu_pd(right + k,
                         _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(pairs), 1))));
    }
    for (; k < in.count; ++k) {
        left[k] = p[2 * k];
        right[k] = p[2 * k + 1];
    }
}

[[gnu::always_inline]] MRV_TARGET_AVX512 inline void frameAvx512(const Quad& q, int f, __m512d& l, __m512d& r)
{
    const __m512d w0 = _mm512_loadu_pd(q.weights[f]);
    l = _mm512_mul_pd(_mm512_loadu_pd(q.left[f]), w0);
    r = _mm512_mul_pd(_mm512_loadu_pd(q.right[f]), w0);
#pragma GCC unroll 8
    for (int i = 8; i < kTaps; i += 8) {
        const __m512d w = _mm512_loadu_pd(q.weights[f] + i);
        l = _mm512_fmadd_pd(_mm512_loadu_pd(q.left[f] + i), w, l);
        r = _mm512_fmadd_pd(_mm512_loadu_pd(q.right[f] + i), w, r);
    }
}

MRV_TARGET_AVX512 __m128i quadAvx512(const Quad& q, float gain)
{
    __m512d l[4], r[4];
    frameAvx512(q, 0, l[0], r[0]);
    frameAvx512(q, 1, l[1], r[1]);
    frameAvx512(q, 2, l[2], r[2]);
    frameAvx512(q, 3, l[3], r[3]);
    // Per frame, left and right side by side in each 128-bit lane, then the four lanes of each frame added
    // until one [l r] pair per frame remains: [l0 r0 l1 r1 l2 r2 l3 r3].
    __m512d s[4];
    for (int f = 0; f < 4; ++f)
        s[f] = _mm512_add_pd(_mm512_unpacklo_pd(l[f], r[f]), _mm512_unpackhi_pd(l[f], r[f]));
    const __m512d s01 =
        _mm512_add_pd(_mm512_shuffle_f64x2(s[0], s[1], 0x44), _mm512_shuffle_f64x2(s[0], s[1], 0xEE));
    const __m512d s23 =
        _mm512_add_pd(_mm512_shuffle_f64x2(s[2], s[3], 0x44), _mm512_shuffle_f64x2(s[2], s[3], 0xEE));
    const __m512d sums = _mm512_add_pd(_mm512_shuffle_f64x2(s01, s23, 0x88), _mm512_shuffle_f64x2(s01, s23, 0xDD));
    const __m512d weightSums = _mm512_setr_pd(q.weightSums[0], q.weightSums[0], q.weightSums[1], q.weightSums[1],
                                              q.weightSums[2], q.weightSums[2], q.weightSums[3], q.weightSums[3]);
    const __mmask8 nonzero = _mm512_cmp_pd_mask(weightSums, _mm512_setzero_pd(), _CMP_NEQ_OQ);
    return pcm16x8(_mm512_cvtpd_ps(_mm512_maskz_div_pd(nonzero, sums, weightSums)), gain);
}

// The interior frames, a block at a time: the block's input rows, then its frames four at a time. `split` and
// `sum` are the vector unit's own; this walk around them is plain code.
using SplitRows = void (*)(const float* lr, BlockInput in, Rows& rows);
using SumQuad = __m128i (*)(const Quad& q, float gain);

template <SplitRows split, SumQuad sum>
void interior(const Resampling& job, std::uint64_t from, std::uint64_t to, unsigned char* out)
{
    Rows rows;
    FrameCursor at(job, from);
    for (std::uint64_t j = from; j < to;) {
        const std::uint64_t n = std::min(kBlockFrames, to - j);
        split(job.lr, blockInput(job, at, j, n), rows);
        for (std::uint64_t done = 0; done < n; done += 4) {
            const std::uint64_t count = std::min<std::uint64_t>(4, n - done);
            storeFrames(out, sum(quadAt(at, rows, count), job.gain), count);
        }
        j += n;
    }
}

} // namespace

// The copy is bound by memory, not arithmetic: AVX-512 gains nothing over AVX2 there.
Loops avx2Loops() { return {copyAvx2, interior<splitAvx2, quadAvx2>}; }
Loops avx512Loops() { return {copyAvx2, interior<splitAvx512, quadAvx512>}; }

} // namespace mrv::kernels

#endif
