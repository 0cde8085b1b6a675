// How long the window takes to open a built 4 MB port, and to build one from an NES ROM (identify, read and apply
// the base patch, load): both must feel instant, well under 150 ms. And crafted ports: one whose song list names one
// sound id under 20,000 keys ("1g0", "1g1", ...), ones whose name is 100,000 letters long, or words joined by no-break
// spaces, or one letter under 100,000 combining marks, or hundreds of thousands of Hangul syllables without a space:
// each must open, and show its Info page, about as fast as any other.

#include "tests/app/app_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct OpenBench {
    appfix::SampleSet set;
    appfix::SampleSet::Cwd cwd;
    std::unique_ptr<MainWindow> window;
    QString portPath;
    QString manySongsPath;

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
        manySongsPath = set.put(QStringLiteral("Many songs.sfc"), manySongsPort());
    }

    // Every key reads as sound id 1 ("1", then a letter that is no hex digit). The doc blob is too long for its
    // usual place, so it goes to the second megabyte.
    static mrv::Bytes manySongsPort()
    {
        mrv::fixture::PortOptions o;
        o.romSize = 0x200000;
        o.docOffset = 0x100000;
        o.songs.clear();
        for (int i = 0; i < kManySongKeys; ++i)
            o.songs.emplace_back("1g" + std::to_string(i), "Song " + std::to_string(i));
        return mrv::fixture::makePort(o);
    }
    static constexpr int kManySongKeys = 20000;

    // A 2 MB port with that name, its doc blob in the second megabyte, a megabyte more for each megabyte of a name
    // that doesn't fit there with the rest of the blob; made on first use.
    QString namedPortPath(const std::string& name)
    {
        QString& path = namedPaths[name];
        if (path.isEmpty()) {
            mrv::fixture::PortOptions o;
            o.romSize = 0x200000;
            o.docOffset = 0x100000;
            while (o.romSize - o.docOffset < name.size() + kRestOfDocBlob)
                o.romSize += 0x100000;
            o.portName = name;
            path = set.put(QStringLiteral("Named %1.sfc").arg(namedPaths.size()), mrv::fixture::makePort(o));
        }
        return path;
    }
    std::map<std::string, QString> namedPaths;
    static constexpr std::size_t kRestOfDocBlob = 0x4000;

    // A second window, shown, for the benchmarks that look at a page; made on first use.
    MainWindow& shownWindow()
    {
        if (!shown) {
            shown = std::make_unique<MainWindow>();
            shown->show();
            QCoreApplication::processEvents();
        }
        return *shown;
    }
    std::unique_ptr<MainWindow> shown;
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

// Opened in a window on screen, and then the user looks at the Music page: its rows are laid out and painted.
void BM_OpenPortWith20000SongKeysForOneId(benchmark::State& state)
{
    OpenBench& b = bench();
    MainWindow& w = b.shownWindow();
    QTabWidget* tabs = appfix::Access::tabs(w);
    QWidget* music = nullptr;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Music"))
            music = tabs->widget(i);
    for (auto _ : state) {
        appfix::invoke(w, "openPortFile", b.manySongsPath);
        tabs->setCurrentWidget(music);
        // The old rows go at this turn of the event loop, as they would for a user.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    if (appfix::Access::port(w).image.size() != 0x200000 || tabs->currentWidget() != music)
        state.SkipWithError("the port was not loaded");
    state.counters["songs"] = static_cast<double>(appfix::Access::port(w).msuSongs().size());
}
BENCHMARK(BM_OpenPortWith20000SongKeysForOneId)->Unit(benchmark::kMillisecond);

// Names of a given length in UTF-16 units that no label can break: letters, words of four letters joined by no-break
// spaces, one letter under combining marks (one character of that length), and Hangul syllables, which Korean
// breaks only at spaces.
enum class NameKind { Letters, NoBreakWords, Marks, Hangul };

std::string nameOf(NameKind kind, std::int64_t length)
{
    const auto n = static_cast<std::size_t>(length);
    switch (kind) {
    case NameKind::Letters:
        return std::string(n, 'A');
    case NameKind::NoBreakWords: {
        std::string name = "abcd";
        for (std::size_t words = (n + 1) / 5; words > 1; --words)
            name += "\u00A0abcd";
        return name;
    }
    case NameKind::Marks: {
        std::string name = "a";
        for (std::size_t i = 1; i < n; ++i)
            name += "\u0301";
        return name;
    }
    case NameKind::Hangul: {
        std::string name;
        for (std::size_t i = 0; i < n; ++i)
            name += "\uD55C";
        return name;
    }
    }
    return {};
}

// Opened in a window on screen, which lays out and paints the line under the buttons with the name.
void BM_OpenPortNamed(benchmark::State& state, NameKind kind)
{
    OpenBench& b = bench();
    MainWindow& w = b.shownWindow();
    const std::string name = nameOf(kind, state.range(0));
    const QString path = b.namedPortPath(name);
    for (auto _ : state) {
        appfix::invoke(w, "openPortFile", path);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    if (appfix::Access::port(w).portName() != name)
        state.SkipWithError("the port was not loaded");
    state.counters["width"] = w.width();
}

// Such a port opened, the user turns to the Info page: the report is built again, laid out and painted.
void BM_ShowInfoPageOfPortNamed(benchmark::State& state, NameKind kind)
{
    OpenBench& b = bench();
    MainWindow& w = b.shownWindow();
    const std::string name = nameOf(kind, state.range(0));
    appfix::invoke(w, "openPortFile", b.namedPortPath(name));
    QCoreApplication::processEvents();
    QTabWidget* tabs = appfix::Access::tabs(w);
    for (auto _ : state) {
        state.PauseTiming();
        tabs->setCurrentWidget(appfix::Access::outputPage(w));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        tabs->setCurrentWidget(appfix::Access::reportPage(w));
        QCoreApplication::processEvents();
    }
    if (appfix::Access::port(w).portName() != name || tabs->currentWidget() != appfix::Access::reportPage(w))
        state.SkipWithError("the port was not loaded");
}

// The names each benchmark of a named port runs with: a kind and its lengths.
struct NamedCase {
    const char* label;
    NameKind kind;
    std::vector<std::int64_t> lengths;
};
const NamedCase kNamedCases[] = {
    {"letters", NameKind::Letters, {8, 100000}},
    {"nbsp_words", NameKind::NoBreakWords, {499, 99999}},
    {"marks", NameKind::Marks, {100001, 500001}},
    {"hangul", NameKind::Hangul, {200000, 300000, 600000}},
};

// Registers `run` once for each named case and length, as "<base>/<label>/<length>".
bool registerNamedCases(const std::string& base, void (*run)(benchmark::State&, NameKind))
{
    for (const NamedCase& c : kNamedCases) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark((base + "/" + c.label).c_str(), run, c.kind);
        for (const std::int64_t length : c.lengths)
            b->Arg(length);
        b->Unit(benchmark::kMillisecond);
    }
    return true;
}
const bool kNamedCasesRegistered = registerNamedCases("BM_OpenPortNamed", BM_OpenPortNamed) &&
                                   registerNamedCases("BM_ShowInfoPageOfPortNamed", BM_ShowInfoPageOfPortNamed);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench().shown.reset();
    bench().window.reset();
    benchmark::Shutdown();
    return 0;
}
