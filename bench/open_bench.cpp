// How long the window takes to open a built 4 MB port, and to build one from an NES ROM (identify, read and apply
// the base patch, load): both must feel instant, well under 150 ms.

#include "tests/app/app_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace {

struct OpenBench {
    appfix::SampleSet set;
    appfix::SampleSet::Cwd cwd;
    std::unique_ptr<MainWindow> window;
    QString portPath;

    OpenBench()
        : set(mrv::fixture::sampleGames(), [] {
              mrv::fixture::PortOptions o;
              o.romSize = 0x400000;
              o.contentEnd = 0x300000;
              return o;
          }()),
          cwd(set.root())
    {
        window = std::make_unique<MainWindow>();
        portPath = set.put(QStringLiteral("TEAM Morvak - Alpha.sfc"), set.ports[0]);
    }
};

OpenBench& bench()
{
    static OpenBench b;
    return b;
}

void BM_OpenPort4MB(benchmark::State& state)
{
    OpenBench& b = bench();
    for (auto _ : state) {
        appfix::invoke(*b.window, "openPortFile", b.portPath);
        benchmark::DoNotOptimize(appfix::Access::port(*b.window).image.data());
    }
    if (appfix::Access::port(*b.window).image.size() != 0x400000)
        state.SkipWithError("the port was not loaded");
}
BENCHMARK(BM_OpenPort4MB)->Unit(benchmark::kMillisecond);

void BM_OpenNesBuilds4MBPort(benchmark::State& state)
{
    OpenBench& b = bench();
    for (auto _ : state) {
        appfix::invoke(*b.window, "openNesFile", b.set.nesPath("alpha"));
        benchmark::DoNotOptimize(appfix::Access::port(*b.window).image.data());
    }
    if (appfix::Access::nesFilePath(*b.window).isEmpty())
        state.SkipWithError("the NES ROM was not opened");
}
BENCHMARK(BM_OpenNesBuilds4MBPort)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench().window.reset();
    benchmark::Shutdown();
    return 0;
}
