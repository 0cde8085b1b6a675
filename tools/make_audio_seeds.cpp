// make_audio_seeds: writes the Ogg seeds of the audio fuzz target that are made from the test files rather than
// encoded: pages stating extreme positions, chained streams that share one serial number, and a chain of links
// of one shape ended by one of another.
//   make_audio_seeds tests/data/audio tests/fuzz/seeds/audio_fuzz

#include "core/byte_io.h"
#include "core/file_io.h"
#include "tests/fixtures/ogg_fixture.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace mrv::fixture;

constexpr std::uint64_t kLeast = 0x8000000000000000ull;
constexpr std::uint64_t kGreatest = 0x7FFFFFFFFFFFFFFFull;
constexpr std::uint64_t kNone = ~0ull; // no packet ends on the page

void put(const std::string& path, const mrv::Bytes& data)
{
    mrv::writeFile(path, data);
    std::printf("%s (%zu bytes)\n", path.c_str(), data.size());
}

// The file with its first audio page and its last page stating `first` and `last`.
mrv::Bytes withPositions(mrv::Bytes ogg, std::uint64_t first, std::uint64_t last)
{
    const std::vector<std::size_t> pages = oggPages(ogg);
    setOggGranule(ogg, pages.at(2), first);
    setOggGranule(ogg, pages.back(), last);
    return ogg;
}

mrv::Bytes joined(mrv::Bytes a, const mrv::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <audio test files> <seed folder>\n", argc > 0 ? argv[0] : "make_audio_seeds");
        return 2;
    }
    try {
        const std::string in = std::string(argv[1]) + "/";
        const std::string out = std::string(argv[2]) + "/";
        const mrv::Bytes noise = mrv::readFile(in + "noise8k_mono.ogg"); // two audio pages
        const mrv::Bytes tone = mrv::readFile(in + "tone8k_mono.ogg");   // one audio page, the last
        put(out + "ogg_first_least.ogg", withPositions(noise, kLeast, oggGranule(noise, oggPages(noise).back())));
        put(out + "ogg_both_greatest.ogg", withPositions(noise, kGreatest, kGreatest));
        put(out + "ogg_last_least.ogg", withPositions(noise, oggGranule(noise, oggPages(noise).at(2)), kLeast));
        put(out + "ogg_none_then_greatest.ogg", withPositions(noise, kNone, kGreatest));
        put(out + "ogg_one_page_least.ogg", withPositions(tone, kLeast, kLeast));

        // Chained streams of one serial number: after an end page, and after a last page that isn't one.
        const std::uint32_t serial = mrv::readU32(tone, 14);
        const mrv::Bytes stereo = withOggSerial(mrv::readFile(in + "tone.ogg"), serial);
        mrv::Bytes unended = tone;
        setOggFlags(unended, oggPages(tone).back(), oggFlags(tone, oggPages(tone).back()) & ~kOggEnd);
        put(out + "ogg_chained_one_serial.ogg", joined(tone, stereo));
        put(out + "ogg_chained_one_serial_unended.ogg", joined(unended, stereo));

        // Links of one shape, the third numbered as the first, then a stereo link of another rate.
        const mrv::Bytes links = joined(joined(tone, withOggSerial(noise, serial + 1)), tone);
        put(out + "ogg_chained_links.ogg", joined(links, mrv::readFile(in + "tone.ogg")));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_audio_seeds: %s\n", e.what());
        return 1;
    }
}
