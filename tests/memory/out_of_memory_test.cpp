// A track conversion when memory runs short: it either converts or says in words that memory ran out, it leaves
// the file it was to replace as it was, and given more memory it never fails. Each conversion runs in a child
// process whose address space is limited. Built without the sanitizers only: they reserve terabytes of address
// space and end a process that runs out of memory instead of letting it throw.

#include "core/audio.h"
#include "core/file_io.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/mp3_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using mrv::Bytes;

Bytes readData(const std::string& name)
{
    std::ifstream in(std::string(MRV_TEST_DATA) + "/audio/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const std::string kNoMemory = "not enough memory to ";

// The conversion as a save makes it: the file read whole, decoded, converted, and written over `target`.
void convert(const std::string& from, const std::string& target)
{
    mrv::writeFile(target, mrv::makeMsuPcm(mrv::decodeAudio(mrv::readFile(from)), -1, 0));
}

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("mrv_memory_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // "ok", or the message of the conversion's failure, in a child that may take `budget` bytes of address space
    // beyond what it has.
    static std::string convertWithin(std::size_t budget, const std::string& from, const std::string& target)
    {
        return mrv::fixture::inChildProcess(
            [&]() -> std::string {
                try {
                    convert(from, target);
                    return "ok";
                } catch (const std::exception& e) {
                    return e.what();
                }
            },
            [&] { return mrv::fixture::withAddressSpaceBeyondUse(budget); });
    }

    fs::path dir;
};

TEST_F(OutOfMemory, ConversionSaysSoKeepsTheOldTrackAndNeverFailsWithMoreMemory)
{
    // Half a minute of MP3 at 128 kbit/s. An MP3 states no length, so the decoder can only grow its block as the
    // frames come; taking room for what a file of that size could hold at most is twelve times what it decodes
    // to, and that much address space then fails the conversion (the samples find no room) where doubling
    // converts.
    const std::string song = (dir / "song.mp3").string();
    const Bytes mp3 = mrv::fixture::repeatedFrames(readData("tone.mp3"), mrv::fixture::kToneInfoFrame, 383);
    mrv::writeFile(song, mp3);
    const Bytes track = mrv::makeMsuPcm(mrv::decodeAudio(mp3), -1, 0);
    const std::size_t decoded = (track.size() - 8) * 2; // two bytes of track for a float sample
    ASSERT_GT(decoded, 10'000'000u);

    const std::string target = (dir / "song.pcm").string();
    const Bytes old = {'o', 'l', 'd'};
    int failures = 0;
    // From no room at all to sixteen times the decoded samples, half of them at a time.
    for (std::size_t halves = 0; halves <= 32; ++halves) {
        const std::size_t budget = decoded / 2 * halves;
        SCOPED_TRACE("room for " + std::to_string(halves) + " halves of the samples");
        mrv::writeFile(target, old);
        const std::string outcome = convertWithin(budget, song, target);
        if (outcome == "ok") {
            EXPECT_TRUE(mrv::readFile(target) == track);
        } else {
            ++failures;
            EXPECT_EQ(outcome.rfind(kNoMemory, 0), 0u) << outcome;
            EXPECT_TRUE(mrv::readFile(target) == old);
            EXPECT_FALSE(fs::exists(target + ".tmp"));
        }
        // The samples, a block twice their size for the decoder and the track: no more is needed.
        if (halves >= 8) {
            EXPECT_EQ(outcome, "ok");
        }
    }
    EXPECT_GT(failures, 0) << "the smallest room must be too small: the test would show nothing";
}

} // namespace
