// Cost of the embedded NES lookup: a normal port, and a crafted 4 MB image with the iNES magic on every 16-byte step,
// each header sized to reach as close to the image end as the header's units allow (the worst case).

#include "core/checksums.h"
#include "core/port_image.h"
#include "tests/fixtures/nes_fixture.h"
#include "tests/fixtures/port_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kCraftedSize = 0x400000;

mrv::Bytes craftedImage(std::size_t* wouldHash)
{
    mrv::fixture::PortOptions o;
    o.romSize = kCraftedSize;
    o.digest = mrv::Bytes(32, 0x5A);
    mrv::Bytes b = mrv::fixture::makePort(o);
    std::size_t total = 0;
    for (std::size_t p = 0x8000; p + 16 <= kCraftedSize; p += 16) {
        std::memcpy(b.data() + p, "NES\x1A", 4);
        const std::size_t room = kCraftedSize - p - 16;
        const std::size_t trainer = room >= 512 ? 1 : 0;
        const std::size_t afterTrainer = room - trainer * 512;
        const std::size_t prg = std::min<std::size_t>(afterTrainer / 16384, 255);
        const std::size_t chr = std::min<std::size_t>((afterTrainer - prg * 16384) / 8192, 255);
        b[p + 4] = static_cast<unsigned char>(prg);
        b[p + 5] = static_cast<unsigned char>(chr);
        b[p + 6] = trainer ? 0x04 : 0x00;
        total += 16 + trainer * 512 + prg * 16384 + chr * 8192;
    }
    if (wouldHash)
        *wouldHash = total;
    return b;
}

void BM_EmbeddedLookupCrafted4MB(benchmark::State& state)
{
    std::size_t wouldHash = 0;
    const mrv::PortImage port(craftedImage(&wouldHash));
    for (auto _ : state)
        benchmark::DoNotOptimize(port.embeddedNesOffset());
    // Bytes an unbounded scan would hash on this image; divide by the SHA-256 rate below for its cost.
    state.counters["unbounded_MB"] = static_cast<double>(wouldHash) / (1 << 20);
}
BENCHMARK(BM_EmbeddedLookupCrafted4MB)->Unit(benchmark::kMillisecond);

void BM_EmbeddedLookupFixturePort(benchmark::State& state)
{
    mrv::fixture::PortOptions o;
    o.romSize = 0x200000;
    o.nes = mrv::fixture::makeNesRom({.prgBanks = 16, .chrBanks = 16});
    const mrv::PortImage port(mrv::fixture::makePort(o));
    for (auto _ : state)
        benchmark::DoNotOptimize(port.embeddedNesOffset());
}
BENCHMARK(BM_EmbeddedLookupFixturePort)->Unit(benchmark::kMillisecond);

void BM_Sha256Rate(benchmark::State& state)
{
    const mrv::Bytes data(kCraftedSize, 0xA5);
    for (auto _ : state)
        benchmark::DoNotOptimize(mrv::sha256Hex(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Sha256Rate)->Unit(benchmark::kMillisecond);

void BM_LayoutOfAFreshPort(benchmark::State& state)
{
    const mrv::Bytes image = mrv::fixture::makePort();
    for (auto _ : state) {
        mrv::PortImage port{mrv::Bytes(image)};
        benchmark::DoNotOptimize(port.layout().version);
    }
}
BENCHMARK(BM_LayoutOfAFreshPort)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
