// make_sample: writes a synthetic sample set into a folder so the patcher can be tried by hand:
//   <folder>/<usual file name>.nes   one NES ROM per sample game
//   <folder>/games/games.json        the database listing them
//   <folder>/games/<id>.bps          each game's base patch (NES ROM -> port)
//   <folder>/<id>_port.sfc           the first game's port, built directly
// Everything is generated; no game data is involved.

#include "core/file_io.h"
#include "core/patch.h"
#include "tests/fixtures/games_fixture.h"
#include "tests/fixtures/nes_fixture.h"
#include "tests/fixtures/port_fixture.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void put(const std::string& path, const mrv::Bytes& data)
{
    mrv::writeFile(path, data);
    std::printf("%s (%zu bytes)\n", path.c_str(), data.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argc > 0 ? argv[0] : "make_sample");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::filesystem::create_directories(std::filesystem::path(dir) / "games");

        const auto games = mrv::fixture::sampleGames();
        const std::string json = mrv::fixture::gamesJson(games);
        put(dir + "/games/games.json", mrv::Bytes(json.begin(), json.end()));

        for (std::size_t k = 0; k < games.size(); ++k) {
            const auto& g = games[k];
            const mrv::Bytes nes = g.makeRom();
            put(dir + "/" + g.file, nes);

            mrv::fixture::PortOptions o;
            o.portName = g.port;
            o.title = upper(g.title);
            o.nes = nes;
            const mrv::Bytes port = mrv::fixture::makePort(o);
            put(dir + "/games/" + g.patchName(), mrv::createBps(nes, port, "TEAM Morvak Patcher: " + g.port));
            if (k == 0)
                put(dir + "/" + g.id + "_port.sfc", port);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample: %s\n", e.what());
        return 1;
    }
}
