// BPS creation and application speed, patch sizes, and (with --peak-memory) the peak memory of one
// createBps call on the large case in a fresh process.
//
// Cases:
//   embed: a 512 KiB source inside a 4 MiB target (1 MiB of other code before it, padding after), with
//          2,000 scattered single-byte edits in the embedded copy.
//   shift: a 4 MiB source to a 6 MiB target: the 1 MiB block at 1 MiB moved behind the rest, 1 MiB of
//          padding, a 1 MiB random tail, and 5,000 single-byte edits over the first 4 MiB.
// Sources are random bytes: every 8-byte word is distinct, the worst case for the word index.

#include "core/checksums.h"
#include "core/patch.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

mrv::Bytes randomBytes(std::mt19937_64& rng, std::size_t n)
{
    mrv::Bytes b(n);
    for (auto& c : b)
        c = static_cast<unsigned char>(rng());
    return b;
}

void scatterEdits(std::mt19937_64& rng, mrv::Bytes& b, std::size_t from, std::size_t to, int count)
{
    for (int i = 0; i < count; ++i)
        b[from + rng() % (to - from)] ^= static_cast<unsigned char>(1 + rng() % 255);
}

struct Case {
    mrv::Bytes source;
    mrv::Bytes target;
};

const Case& embedCase()
{
    static const Case c = [] {
        std::mt19937_64 rng(1);
        Case k;
        k.source = randomBytes(rng, 512 * KiB);
        k.target = randomBytes(rng, 1 * MiB);
        k.target.insert(k.target.end(), k.source.begin(), k.source.end());
        k.target.resize(4 * MiB, 0xFF);
        scatterEdits(rng, k.target, 1 * MiB, 1 * MiB + 512 * KiB, 2000);
        return k;
    }();
    return c;
}

const Case& shiftCase()
{
    static const Case c = [] {
        std::mt19937_64 rng(2);
        Case k;
        const mrv::Bytes& s = k.source = randomBytes(rng, 4 * MiB);
        auto part = [&](std::size_t from, std::size_t to) { k.target.insert(k.target.end(), s.begin() + from, s.begin() + to); };
        part(0, 1 * MiB);
        part(2 * MiB, 4 * MiB);
        part(1 * MiB, 2 * MiB);
        k.target.resize(5 * MiB, 0xFF);
        const mrv::Bytes tail = randomBytes(rng, 1 * MiB);
        k.target.insert(k.target.end(), tail.begin(), tail.end());
        scatterEdits(rng, k.target, 0, 4 * MiB, 5000);
        return k;
    }();
    return c;
}

void createBpsBench(benchmark::State& state, const Case& (*make)())
{
    const Case& c = make();
    std::size_t patchSize = 0;
    for (auto _ : state) {
        const mrv::Bytes patch = mrv::createBps(c.source, c.target, "TEAM Morvak Patcher: bench");
        patchSize = patch.size();
        benchmark::DoNotOptimize(patch.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * c.target.size()));
    state.counters["patch_bytes"] = double(patchSize);
}

void applyBpsBench(benchmark::State& state, const Case& (*make)())
{
    const Case& c = make();
    const mrv::Bytes patch = mrv::createBps(c.source, c.target, "TEAM Morvak Patcher: bench");
    for (auto _ : state) {
        const mrv::Bytes out = mrv::applyBps(c.source, patch);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * c.target.size()));
    state.counters["patch_bytes"] = double(patch.size());
}

// The three CRC-32 checks of applyBps (patch, source, target) on their own: the part of applyBps that is
// the checksum's speed rather than the patch format's.
void applyBpsCrcShare(benchmark::State& state, const Case& (*make)())
{
    const Case& c = make();
    const mrv::Bytes patch = mrv::createBps(c.source, c.target, "TEAM Morvak Patcher: bench");
    for (auto _ : state) {
        std::uint32_t x = mrv::crc32(patch.data(), patch.size() - 4, 0);
        x ^= mrv::crc32(c.source);
        x ^= mrv::crc32(c.target);
        benchmark::DoNotOptimize(x);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * c.target.size()));
}

BENCHMARK_CAPTURE(createBpsBench, embed_512K_to_4M, embedCase)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(createBpsBench, shift_4M_to_6M, shiftCase)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(applyBpsBench, embed_512K_to_4M, embedCase)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(applyBpsBench, shift_4M_to_6M, shiftCase)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(applyBpsCrcShare, embed_512K_to_4M, embedCase)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(applyBpsCrcShare, shift_4M_to_6M, shiftCase)->Unit(benchmark::kMillisecond);

long maxRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss; // KiB on Linux
}

} // namespace

int main(int argc, char** argv)
{
    // A separate, single run: the peak of the whole process (inputs included) around one createBps call.
    if (argc > 1 && std::strcmp(argv[1], "--peak-memory") == 0) {
        const Case& c = shiftCase();
        const long before = maxRssKiB();
        const auto start = std::chrono::steady_clock::now();
        const mrv::Bytes patch = mrv::createBps(c.source, c.target, "TEAM Morvak Patcher: bench");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long after = maxRssKiB();
        std::printf("shift_4M_to_6M: inputs %.1f MB, peak RSS before createBps %.1f MB, after %.1f MB, "
                    "first call %.0f ms, patch %zu bytes\n",
                    double(c.source.size() + c.target.size()) / 1e6, before * 1024 / 1e6, after * 1024 / 1e6,
                    seconds * 1e3, patch.size());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
