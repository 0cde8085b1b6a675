#pragma once
// Shared pieces of the option-page tests: a window in a folder without games.json, a fixture port taken in through
// loadPortImage, and a Game Genie encoder so tests can aim codes at bytes they know.

#include "tests/app/app_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>

namespace optfix {

using appfix::Access;

// Builds a port image from fixture options.
inline mrv::PortImage portFrom(const mrv::fixture::PortOptions& o)
{
    return mrv::PortImage(mrv::fixture::makePort(o));
}

// A window whose working directory has no games folder (so no database is loaded), with a port loaded.
struct LoadedWindow {
    explicit LoadedWindow(const mrv::fixture::PortOptions& o = {})
        : cwd(dir.path()), window(std::make_unique<MainWindow>())
    {
        original = mrv::fixture::makePort(o);
        Access::loadPortImage(*window, mrv::PortImage(mrv::Bytes(original)), QStringLiteral("fixture.sfc"));
    }

    MainWindow& w() { return *window; }
    mrv::PortImage& port() { return Access::port(*window); }

    QTemporaryDir dir;
    appfix::SampleSet::Cwd cwd;
    std::unique_ptr<MainWindow> window;
    mrv::Bytes original; // the image as loaded
};

// The 6- or 8-letter Game Genie code that writes `value` at NES address `address` ($8000-$FFFF); with `compare`
// (0-255) an 8-letter code that patches only where that byte is found.
inline std::string encodeGameGenie(std::uint16_t address, std::uint8_t value, int compare = -1)
{
    static const char letters[] = "APZLGITYEOXUKSVN";
    const unsigned a = address & 0x7FFF;
    const unsigned v = value;
    unsigned n[8] = {};
    n[0] = (v & 7) | ((v >> 4) & 8);
    n[1] = ((v >> 4) & 7) | ((a >> 4) & 8);
    n[2] = ((a >> 4) & 7) | (compare >= 0 ? 8 : 0);
    n[3] = ((a >> 12) & 7) | (a & 8);
    n[4] = (a & 7) | ((a >> 8) & 8);
    n[5] = ((a >> 8) & 7);
    std::string code;
    if (compare < 0) {
        n[5] |= v & 8;
        for (int i = 0; i < 6; ++i)
            code += letters[n[i]];
        return code;
    }
    const unsigned c = static_cast<unsigned>(compare);
    n[5] |= c & 8;
    n[6] = (c & 7) | ((c >> 4) & 8);
    n[7] = ((c >> 4) & 7) | (v & 8);
    for (int i = 0; i < 8; ++i)
        code += letters[n[i]];
    return code;
}

} // namespace optfix
