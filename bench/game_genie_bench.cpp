// Writing Game Genie codes into a full-size port: the copy search over every 4 KB window is the cost.
#include "core/checksums.h"
#include "core/game_genie.h"
#include "core/port_image.h"
#include "tests/fixtures/nes_fixture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using mrv::Bytes;
using mrv::fixture::kPrgBankSize;

constexpr std::size_t kPortSize = 0x400000; // 4 MB, the largest LoROM

// A 4 MB port holding a 512 KB NES program the way a port does: each switchable bank once, the fixed bank in
// several SNES banks, and the NES ROM file itself stored near the end with its digest in the manifest.
struct Setup {
    Bytes nes;
    Bytes port;
    std::vector<std::string> codes;

    Setup()
    {
        mrv::fixture::NesRomOptions o;
        o.prgBanks = 32;
        o.chrBanks = 0;
        o.mapper = 2;
        nes = mrv::fixture::makeNesRom(o);
        port = mrv::fixture::seededNoise(kPortSize, 12345);
        std::memcpy(&port[0x7C00], "QKMF", 4);
        const std::string sha = mrv::sha256Hex(nes);
        for (std::size_t i = 0; i < 32; ++i)
            port[0x7C50 + i] = static_cast<unsigned char>(std::stoul(sha.substr(2 * i, 2), nullptr, 16));
        for (std::size_t bank = 0; bank < 31; ++bank)
            std::memcpy(&port[0x10000 + bank * 0x8000], &nes[16 + bank * kPrgBankSize], kPrgBankSize);
        // Switchable banks fill the first half of SNES banks 2-32; the fixed bank also sits in the second half of
        // every fourth one.
        for (std::size_t k = 0; k < 8; ++k)
            std::memcpy(&port[0x14000 + k * 0x20000], &nes[16 + 31 * kPrgBankSize], kPrgBankSize);
        std::memcpy(&port[0x300000], nes.data(), nes.size());
        codes = {"SXIOPO", "GOSSIP", "ZEXPYGLA", "AATOZE", "PENNYS", "TOPAZE", "YEAZTEGE", "NYNYNY"};
    }
};

// Times writing `codes` into a fresh copy of `base` per iteration; the copy itself is not timed.
void writeCodes(benchmark::State& state, const mrv::PortImage& base, const Bytes& nes,
                const std::vector<std::string>& codes)
{
    for (auto _ : state) {
        state.PauseTiming();
        mrv::PortImage port(base);
        state.ResumeTiming();
        auto r = mrv::applyGameGenie(port, nes, codes);
        benchmark::DoNotOptimize(r);
    }
}

void BM_CodesIntoFourMegabytePort(benchmark::State& state)
{
    const Setup s;
    writeCodes(state, mrv::PortImage{Bytes(s.port)}, s.nes, s.codes);
}
BENCHMARK(BM_CodesIntoFourMegabytePort)->Unit(benchmark::kMillisecond);

// An iNES file of 255 program banks that are all zero bytes, no character banks.
Bytes zeroBankNes()
{
    mrv::fixture::NesRomOptions o;
    o.prgBanks = 255;
    o.chrBanks = 0;
    Bytes nes = mrv::fixture::nesHeader(o);
    nes.resize(16 + 255 * kPrgBankSize, 0);
    return nes;
}

// The worst case for the sampled test: a port of zero bytes and an NES ROM of 255 zero banks. Every window passes
// the samples and every full comparison succeeds.
void BM_UniformData(benchmark::State& state)
{
    Bytes nes = zeroBankNes();
    writeCodes(state, mrv::PortImage{Bytes(kPortSize, 0)}, nes, {"SXIOPO", "GOSSIP"});
}
BENCHMARK(BM_UniformData)->Unit(benchmark::kMillisecond);

// Distinct banks that differ from zero only off the sample positions: every window passes the samples for every
// bank, and the full comparison has to run (and stops after 1,025 differing bytes).
void BM_SamplesPassBytesDiffer(benchmark::State& state)
{
    Bytes nes = zeroBankNes();
    for (std::size_t bank = 0; bank < 255; ++bank)
        for (std::size_t k = 0; k < kPrgBankSize; ++k)
            if (k % 16 != 0)
                nes[16 + bank * kPrgBankSize + k] = static_cast<unsigned char>(bank + 1);
    writeCodes(state, mrv::PortImage{Bytes(kPortSize, 0)}, nes, {"SXIOPO"});
}
BENCHMARK(BM_SamplesPassBytesDiffer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
