// Audio import and MSU-1 conversion: the WAV reader, the three decoders against the same tones as WAV, the
// format messages, and the conversion against a straightforward implementation of the resampling formula.

#include "core/audio.h"
#include "core/audio_convert.h"
#include "core/byte_io.h"
#include "tests/fixtures/mp3_fixture.h"
#include "tests/fixtures/ogg_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mrv::Audio;
using mrv::Bytes;
using namespace mrv::fixture;

Bytes readData(const std::string& name)
{
    std::ifstream in(std::string(MRV_TEST_DATA) + "/audio/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void put16(Bytes& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// One RIFF chunk; `declared` overrides the size field (for hostile sizes).
Bytes chunk(const char* id, const Bytes& body, std::int64_t declared = -1)
{
    Bytes c;
    putTag(c, id);
    put32(c, declared < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(declared));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() & 1)
        c.push_back(0);
    return c;
}

Bytes fmtBody(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, int subTag = -1)
{
    Bytes f;
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, channels * bits / 8);
    put16(f, bits);
    if (subTag >= 0) {
        put16(f, 22);
        put16(f, bits);
        put32(f, 0);
        put16(f, static_cast<unsigned>(subTag));
        const unsigned char rest[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        f.insert(f.end(), rest, rest + 14);
    }
    return f;
}

Bytes riff(const std::vector<Bytes>& chunks)
{
    Bytes b;
    putTag(b, "RIFF");
    put32(b, 0);
    putTag(b, "WAVE");
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes wav(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, const Bytes& data)
{
    return riff({chunk("fmt ", fmtBody(tag, channels, rate, bits)), chunk("data", data)});
}

std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string decodeError(const Bytes& b)
{
    return errorOf([&] { mrv::decodeAudio(b); });
}

// RMS difference of a against b moved by `shift` frames (only the overlap counts).
double rmsDifference(std::span<const float> a, std::span<const float> b, int channels = 1, int shift = 0)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::int64_t j = static_cast<std::int64_t>(i) + std::int64_t(shift) * channels;
        if (j < 0 || j >= static_cast<std::int64_t>(b.size()))
            continue;
        sum += (a[i] - b[j]) * double(a[i] - b[j]);
        ++n;
    }
    return std::sqrt(sum / n);
}

// ---- WAV -----------------------------------------------------------------------------------------------

TEST(ReadWav, ConvertsEveryIntegerAndFloatLayout)
{
    struct Case {
        const char* name;
        Bytes file;
        mrv::Samples expected;
    };
    Bytes f32, f64;
    for (float v : {0.25f, -1.5f}) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        put32(f32, u);
    }
    for (double v : {0.125, -3.0}) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        put32(f64, static_cast<std::uint32_t>(u));
        put32(f64, static_cast<std::uint32_t>(u >> 32));
    }
    const Case cases[] = {
        {"8-bit", wav(1, 1, 8000, 8, {0, 128, 255}), {-1.0f, 0.0f, 0.9921875f}},
        {"16-bit", wav(1, 1, 8000, 16, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00}), {-1.0f, 32767 / 32768.0f, 1 / 32768.0f}},
        {"24-bit", wav(1, 1, 8000, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF}), {-1.0f, -1 / 8388608.0f}},
        {"32-bit", wav(1, 1, 8000, 32, {0, 0, 0, 0x80, 0, 0, 0, 0x40}), {-1.0f, 0.5f}},
        {"float", wav(3, 2, 8000, 32, f32), {0.25f, -1.5f}},
        {"double", wav(3, 2, 8000, 64, f64), {0.125f, -3.0f}},
        {"extensible float", riff({chunk("fmt ", fmtBody(0xFFFE, 2, 8000, 32, 3)), chunk("data", f32)}), {0.25f, -1.5f}},
        {"extensible pcm", riff({chunk("fmt ", fmtBody(0xFFFE, 1, 8000, 8, 1)), chunk("data", {0, 255})}),
         {-1.0f, 0.9921875f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Audio a = mrv::decodeAudio(c.file);
        EXPECT_EQ(a.sampleRate, 8000);
        EXPECT_EQ(a.samples, c.expected);
    }
}

TEST(ReadWav, WalksChunksAndToleratesTruncation)
{
    const Bytes fmt = chunk("fmt ", fmtBody(1, 2, 22050, 8));
    // Data declared longer than the file: read up to the end, whole frames only (the fifth byte is dropped).
    Bytes cut = riff({fmt, chunk("data", {10, 20, 30, 40, 50}, 1000)});
    cut.pop_back(); // the builder's pad byte; the file now ends inside the data
    Audio a = mrv::readWav(cut);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.sampleRate, 22050);
    ASSERT_EQ(a.samples.size(), 4u);
    EXPECT_EQ(a.samples[3], (40 - 128) / 128.0f);

    // An odd-sized chunk before the data is padded; the last data chunk wins; a later fmt replaces the first.
    a = mrv::readWav(riff({chunk("fmt ", fmtBody(1, 1, 8000, 16)), chunk("LIST", {1, 2, 3}), chunk("data", {0, 0}),
                           fmt, chunk("data", {0, 255})}));
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.samples, (mrv::Samples{-1.0f, 0.9921875f}));

    // Not even one whole frame: no samples, and the unsupported 64-bit integer format is never questioned.
    a = mrv::readWav(wav(1, 2, 8000, 64, Bytes(15, 0)));
    EXPECT_TRUE(a.samples.empty());
    EXPECT_EQ(a.channels, 2);
}

TEST(ReadWav, RejectsBadFilesWithTheirMessages)
{
    const Bytes fmt16 = chunk("fmt ", fmtBody(1, 1, 8000, 16));
    Bytes notWave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    Bytes shortRiff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'};
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"not WAVE", notWave, "not a WAV file"},
        {"under 20 bytes", shortRiff, "WAV: no fmt/data chunk"},
        {"no data", riff({fmt16}), "WAV: no fmt/data chunk"},
        {"no fmt", riff({chunk("data", {1, 2})}), "WAV: no fmt/data chunk"},
        {"fmt too short", riff({chunk("fmt ", Bytes(14, 1)), chunk("data", {1, 2})}), "WAV: no fmt/data chunk"},
        {"zero channels", wav(1, 0, 8000, 16, {1, 2}), "WAV: no fmt/data chunk"},
        {"zero rate", wav(1, 1, 0, 16, {1, 2}), "WAV: no fmt/data chunk"},
        {"huge chunk hides data", riff({fmt16, chunk("LIST", {1, 2}, 0xFFFFFFFF), chunk("data", {1, 2})}),
         "WAV: no fmt/data chunk"},
        {"nine channels", wav(1, 9, 8000, 16, Bytes(18, 0)), "WAV: too many channels"},
        {"12 bits", wav(1, 1, 8000, 12, {1, 2}), "WAV: unsupported bit depth (12)"},
        {"3999 Hz", wav(1, 1, 3999, 16, {1, 2}), "WAV: sample rate out of range (3999 Hz)"},
        {"absurd rate", wav(1, 1, 4000000000u, 16, {1, 2}), "WAV: sample rate out of range (4000000000 Hz)"},
        {"64-bit integer", wav(1, 1, 8000, 64, Bytes(8, 0)), "WAV: unsupported sample format (1, 64 bit)"},
        {"16-bit float", wav(3, 1, 8000, 16, {1, 2}), "WAV: unsupported sample format (3, 16 bit)"},
        {"mp3 in wav", wav(0x55, 1, 8000, 16, {1, 2}), "WAV: unsupported sample format (85, 16 bit)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.file), c.message);
    }
    EXPECT_EQ(errorOf([] { mrv::readWav(Bytes{'R', 'I', 'F', 'F'}); }), "not a WAV file");
}

// ---- format recognition and the decoders ---------------------------------------------------------------

TEST(DecodeAudio, RecognisesFormatsByFirstBytes)
{
    auto with = [](std::initializer_list<unsigned char> head) {
        Bytes b(head);
        b.resize(600, 0x55); // junk after the magic
        return b;
    };
    const Bytes riff11 = {'R', 'I', 'F', 'F', 'x', 'x', 'x', 'x', 'W', 'A', 'V'};
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"empty", {}, "unknown audio format (WAV, MP3, OGG or FLAC)"},
        {"RIFF under 12 bytes", riff11, "unknown audio format (WAV, MP3, OGG or FLAC)"},
        {"text", with({'h', 'e', 'l', 'l', 'o'}), "unknown audio format (WAV, MP3, OGG or FLAC)"},
        {"no frame sync", with({0xFF, 0xDF}), "unknown audio format (WAV, MP3, OGG or FLAC)"},
        {"lone sync", {0xFF}, "unknown audio format (WAV, MP3, OGG or FLAC)"},
        {"FLAC junk", with({'f', 'L', 'a', 'C'}), "FLAC: could not decode this file"},
        {"bare FLAC magic", {'f', 'L', 'a', 'C'}, "FLAC: could not decode this file"},
        {"Ogg junk", with({'O', 'g', 'g', 'S'}), "Ogg Vorbis: could not decode this file"},
        {"frame sync junk", with({0xFF, 0xE0}), "MP3: could not decode this file"},
        {"ID3 junk", with({'I', 'D', '3'}), "MP3: could not decode this file"},
        {"bare ID3", {'I', 'D', '3'}, "MP3: could not decode this file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.file), c.message);
    }
}

TEST(DecodeAudio, DecodersMatchTheSameToneAsWav)
{
    const Audio stereo = mrv::decodeAudio(readData("tone.wav"));
    const Audio mono24 = mrv::decodeAudio(readData("tone24.wav")); // an extensible 24-bit file from sox
    ASSERT_EQ(stereo.samples.size(), 2205u * 2);
    ASSERT_EQ(mono24.samples.size(), 2400u);
    EXPECT_EQ(mono24.sampleRate, 48000);

    struct Case {
        const char* file;
        const Audio& reference;
        double maxRms; // 0: bit-exact
    } cases[] = {
        {"tone.flac", stereo, 0},
        {"tone24.flac", mono24, 0},
        {"tone.mp3", stereo, 0.04}, // encoder delay and padding removed: same length, aligned
        {"tone.ogg", stereo, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Audio a = mrv::decodeAudio(readData(c.file));
        EXPECT_EQ(a.channels, c.reference.channels);
        EXPECT_EQ(a.sampleRate, c.reference.sampleRate);
        ASSERT_EQ(a.samples.size(), c.reference.samples.size());
        if (c.maxRms == 0)
            EXPECT_EQ(a.samples, c.reference.samples);
        else {
            const double rms = rmsDifference(a.samples, c.reference.samples);
            EXPECT_LT(rms, c.maxRms);
            // Aligned to the frame: a one-frame shift either way fits worse.
            EXPECT_LT(rms, rmsDifference(a.samples, c.reference.samples, a.channels, 1));
            EXPECT_LT(rms, rmsDifference(a.samples, c.reference.samples, a.channels, -1));
        }
    }

    // A mono MPEG-2 file at 22,050 Hz: 0.1 s of a 500 Hz sine at -3 dB.
    const Audio mp3 = mrv::decodeAudio(readData("tone22_mono.mp3"));
    EXPECT_EQ(mp3.channels, 1);
    EXPECT_EQ(mp3.sampleRate, 22050);
    ASSERT_EQ(mp3.samples.size(), 2205u);
    std::vector<float> sine(2205);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::pow(10.0, -3 / 20.0) * std::sin(2 * M_PI * 500 * i / 22050.0));
    EXPECT_LT(rmsDifference(mp3.samples, sine), 0.03);
}

TEST(DecodeAudio, AdaptersHandBackAMallocBlockAndTheShape)
{
    const Bytes ogg = readData("nine_channels.ogg");
    unsigned channels = 0, rate = 0;
    std::uint64_t frames = 0;
    float* block = mrv::decodeVorbis(ogg.data(), ogg.size(), &channels, &rate, &frames);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(channels, 9u);
    EXPECT_EQ(rate, 8000u);
    EXPECT_EQ(frames, 400u);
    std::free(block);
    // Nine channels decode; the import refuses them, from the stream's header already.
    EXPECT_EQ(decodeError(ogg), "too many channels");

    // Failure leaves the outputs untouched.
    channels = rate = 7;
    frames = 7;
    const unsigned char junk[] = {'f', 'L', 'a', 'C', 0, 0, 0, 0};
    EXPECT_EQ(mrv::decodeFlac(junk, sizeof junk, &channels, &rate, &frames), nullptr);
    EXPECT_EQ(mrv::decodeMp3(junk, sizeof junk, &channels, &rate, &frames), nullptr);
    EXPECT_EQ(mrv::decodeVorbis(junk, sizeof junk, &channels, &rate, &frames), nullptr);
    EXPECT_EQ(channels + rate + frames, 21u);
}

TEST(DecodeAudio, TruncatedFilesFailOrKeepWhatIsWhole)
{
    // A FLAC file cut after its header has a stream description but no audio.
    Bytes flac = readData("tone.flac");
    std::size_t audioStart = 4;
    for (bool last = false; !last; audioStart += 4 + (flac[audioStart + 1] << 16 | flac[audioStart + 2] << 8 |
                                                      flac[audioStart + 3])) {
        ASSERT_LT(audioStart + 4, flac.size());
        last = flac[audioStart] & 0x80;
    }
    EXPECT_EQ(decodeError(Bytes(flac.begin(), flac.begin() + audioStart)), "FLAC: no audio in the file");
    // Cut inside the stream description.
    EXPECT_EQ(decodeError(Bytes(flac.begin(), flac.begin() + 30)), "FLAC: could not decode this file");
    // Cut inside the audio, which is one frame here: nothing decodes, and that must not pass as "no audio".
    EXPECT_EQ(decodeError(Bytes(flac.begin(), flac.begin() + flac.size() / 2)), "FLAC: could not decode this file");

    const Bytes ogg = readData("tone.ogg");
    EXPECT_EQ(decodeError(Bytes(ogg.begin(), ogg.begin() + 40)), "Ogg Vorbis: could not decode this file");

    // A cut MP3 loses only its last frames.
    const Bytes mp3 = readData("tone.mp3");
    const Audio a = mrv::decodeAudio(Bytes(mp3.begin(), mp3.begin() + mp3.size() * 3 / 4));
    EXPECT_EQ(a.channels, 2);
    EXPECT_GT(a.samples.size(), 0u);
    EXPECT_LT(a.samples.size(), 2205u * 2);
}

// The Ogg Vorbis file with another sample rate in its identification header, which fills the first page alone.
Bytes withVorbisRate(Bytes ogg, std::uint32_t rate)
{
    EXPECT_EQ(std::memcmp(&ogg[29], "vorbis", 6), 0);
    for (int i = 0; i < 4; ++i)
        ogg[40 + i] = static_cast<unsigned char>(rate >> (8 * i));
    fixOggPageCrc(ogg, 0);
    return ogg;
}

TEST(DecodeAudio, HostileVorbisCommentLengthsAreRefused)
{
    // The comment header opens the second page (the first holds only the 30-byte identification header).
    const Bytes ogg = readData("tone.ogg");
    const std::size_t page2 = 27 + ogg[26] + ogg[27];
    ASSERT_EQ(std::memcmp(&ogg[page2], "OggS", 4), 0);
    const std::size_t packet = page2 + 27 + ogg[page2 + 26];
    ASSERT_EQ(std::memcmp(&ogg[packet], "\x03vorbis", 7), 0);
    const std::size_t vendor = packet + 7;
    const std::size_t count = vendor + 4 + (ogg[vendor] | ogg[vendor + 1] << 8);

    struct Case {
        const char* name;
        std::size_t offset;
    } cases[] = {{"vendor length", vendor}, {"comment count", count}, {"first comment length", count + 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t value : {0xFFFFFFFFu, 0x40000000u, 0x00100000u}) {
            Bytes bad = ogg;
            for (int i = 0; i < 4; ++i)
                bad[c.offset + i] = static_cast<unsigned char>(value >> (8 * i));
            fixOggPageCrc(bad, page2);
            EXPECT_EQ(decodeError(bad), "Ogg Vorbis: could not decode this file");
        }
    }
}

TEST(DecodeAudio, ChainedOggVorbisEndsWhereALinkCantFollowTheFirst)
{
    // Ogg files joined end to end are one chained file, as players play it; a track is its first stream and the
    // streams after it of the same shape, in the length their pages state and in what decodes alike. Each stream
    // should have a serial number of its own, but some encoders give every one the same: the next stream then
    // shows only by the first stream's end page or by its own first page, which begins a stream, and the
    // decoder would take it for more of the first one. The track ends there.
    const Bytes mono = readData("tone8k_mono.ogg"); // 4,000 frames at 8 kHz on one audio page, its last
    const std::uint32_t serial = mrv::readU32(mono, 14);
    const std::size_t monoEnd = oggPages(mono).back();
    ASSERT_NE(oggFlags(mono, monoEnd) & kOggEnd, 0u);
    Bytes unended = mono; // an encoder that never marks the end
    setOggFlags(unended, monoEnd, oggFlags(mono, monoEnd) & ~kOggEnd);
    // A second stream stating more than an hour: 16,000 frames at 8 kHz whose last page states an hour and one.
    Bytes long8k = withOggSerial(readData("noise8k_mono.ogg"), serial);
    setOggGranule(long8k, oggPages(long8k).back(), 8000ull * 3600 + 1);

    struct Case {
        const char* name;
        const Bytes& first;
        Bytes second;
        bool secondToo; // the second stream is part of the track
    } cases[] = {
        {"same shape, another serial", mono, withOggSerial(mono, serial ^ 1), true},
        {"stereo 44.1 kHz after mono 8 kHz", mono, readData("tone.ogg"), false},
        {"same serial, stereo 44.1 kHz", mono, withOggSerial(readData("tone.ogg"), serial), false},
        {"same serial, same shape", mono, mono, false},
        {"same serial, more than an hour", mono, long8k, false},
        {"same serial, no end page", unended, withOggSerial(readData("tone.ogg"), serial), false},
        {"same serial, no end page, more than an hour", unended, long8k, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Audio alone = mrv::decodeAudio(c.first);
        ASSERT_GE(alone.samples.size(), 4000u);
        mrv::Samples want = alone.samples;
        if (c.secondToo) {
            const Audio next = mrv::decodeAudio(c.second);
            want.insert(want.end(), next.samples.begin(), next.samples.end());
        }
        Bytes chained = c.first;
        chained.insert(chained.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(mrv::statedVorbisShape(chained).frames, c.secondToo ? 8000 : 4000);
        Audio a;
        ASSERT_EQ(errorOf([&] { a = mrv::decodeAudio(chained); }), "(no error)");
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(a.sampleRate, 8000);
        EXPECT_EQ(a.samples, want);
    }

    // Its header page marked as beginning a stream, which libvorbisfile lets pass: the pages can't be followed
    // to the track's end, and decoding stops where the decoder goes on to the next stream.
    Bytes remarked = mono;
    setOggFlags(remarked, oggPages(mono)[1], oggFlags(mono, oggPages(mono)[1]) | kOggBeginning);
    const Bytes next = withOggSerial(mono, serial ^ 1);
    remarked.insert(remarked.end(), next.begin(), next.end());
    EXPECT_EQ(mrv::decodeAudio(remarked).samples, mrv::decodeAudio(mono).samples);
}

TEST(DecodeAudio, ChainedOggVorbisGivesEveryLinkOfItsShape)
{
    // A chained file's links are played one after another; a track is its links as long as they keep the
    // first one's channels and rate, each link as it decodes alone, and the length their pages state is what
    // decodes. A link of another shape ends it, and so does one whose headers can't be read, or one that the
    // decoder would take for more of the stream before it (its first page has that stream's serial number).
    const Bytes tone = readData("tone8k_mono.ogg");   // 4,000 frames, mono 8 kHz
    const Bytes noise = readData("noise8k_mono.ogg"); // 16,000 frames, mono 8 kHz: pages of identification,
                                                      // comment and setup, then two of audio
    const std::uint32_t s = 0x5E1A1;                  // the first link's serial number
    Bytes unended = tone; // an encoder that never marks the end: the next link's first page ends it
    setOggFlags(unended, oggPages(tone).back(), oggFlags(tone, oggPages(tone).back()) & ~kOggEnd);
    // A link cut out of a live broadcast: every position two hours on, the same two seconds of audio.
    Bytes late = noise;
    for (const std::size_t page : {oggPages(noise)[2], oggPages(noise)[3]})
        setOggGranule(late, page, oggGranule(noise, page) + 2 * 8000ull * 3600);
    // Links whose headers can't be read: "vorbis" misspelt in the setup header, its page then lost (its
    // checksum fails) or intact, or in the identification header.
    auto misspelt = [&](std::size_t page, const char* header, bool fixChecksum) {
        Bytes b = noise;
        const auto at = std::search(b.begin(), b.end(), header, header + std::strlen(header));
        EXPECT_TRUE(at != b.end()) << header + 1;
        at[1] = 'w';
        if (fixChecksum)
            fixOggPageCrc(b, oggPages(noise)[page]);
        return b;
    };
    const Bytes setupLost = misspelt(1, "\x05vorbis", false);
    const Bytes setupNotVorbis = misspelt(1, "\x05vorbis", true);
    const Bytes notVorbis = misspelt(0, "\x01vorbis", true);

    struct Case {
        const char* name;
        std::vector<Bytes> links;
        std::size_t inTrack; // how many links, from the first, make the track
    } cases[] = {
        {"two links", {withOggSerial(tone, s), withOggSerial(noise, s + 1)}, 2},
        {"two links, no end page", {withOggSerial(unended, s), withOggSerial(noise, s + 1)}, 2},
        {"three, the third numbered as the first",
         {withOggSerial(tone, s), withOggSerial(noise, s + 1), withOggSerial(tone, s)}, 3},
        {"the second starting two hours in", {withOggSerial(noise, s), withOggSerial(late, s + 1)}, 2},
        {"the second stereo at 44.1 kHz",
         {withOggSerial(tone, s), withOggSerial(readData("tone.ogg"), s + 1), withOggSerial(noise, s + 2)}, 1},
        {"the third at 16 kHz",
         {withOggSerial(tone, s), withOggSerial(noise, s + 1), withOggSerial(withVorbisRate(tone, 16000), s + 2),
          withOggSerial(noise, s + 3)},
         2},
        {"the second of nine channels",
         {withOggSerial(tone, s), withOggSerial(readData("nine_channels.ogg"), s + 1), withOggSerial(tone, s + 2)},
         1},
        {"the second numbered as the first", {withOggSerial(tone, s), withOggSerial(noise, s)}, 1},
        {"the third numbered as the second",
         {withOggSerial(tone, s), withOggSerial(noise, s + 1), withOggSerial(noise, s + 1)}, 2},
        {"the second's setup header lost",
         {withOggSerial(tone, s), withOggSerial(setupLost, s + 1), withOggSerial(noise, s + 2)}, 1},
        {"the second's setup header not Vorbis",
         {withOggSerial(tone, s), withOggSerial(setupNotVorbis, s + 1), withOggSerial(noise, s + 2)}, 1},
        {"the third not Vorbis",
         {withOggSerial(tone, s), withOggSerial(noise, s + 1), withOggSerial(notVorbis, s + 2),
          withOggSerial(noise, s + 3)},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chained;
        mrv::Samples want;
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            chained.insert(chained.end(), c.links[i].begin(), c.links[i].end());
            if (i < c.inTrack) {
                const Audio alone = mrv::decodeAudio(c.links[i]);
                ASSERT_EQ(alone.channels, 1);
                want.insert(want.end(), alone.samples.begin(), alone.samples.end());
            }
        }
        EXPECT_EQ(mrv::statedVorbisShape(chained).frames, static_cast<std::int64_t>(want.size()));
        Audio a;
        ASSERT_EQ(errorOf([&] { a = mrv::decodeAudio(chained); }), "(no error)");
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(a.sampleRate, 8000);
        EXPECT_EQ(a.samples.size(), want.size());
        if (a.samples.size() != want.size())
            continue;
        const auto alike = std::mismatch(a.samples.begin(), a.samples.end(), want.begin()).first - a.samples.begin();
        EXPECT_EQ(static_cast<std::size_t>(alike), want.size()) << "samples alike before the first that differs";
    }
}

// The FLAC file with another sample rate and total frame count (0: not stated) in its STREAMINFO block, whose
// bytes 18-25 pack the rate (20 bits), channels and bits per sample (8 bits) and the total (36 bits).
Bytes withFlacStreamInfo(Bytes flac, std::uint32_t rate, std::uint64_t totalFrames)
{
    EXPECT_EQ(flac[4] & 0x7F, 0); // STREAMINFO first
    std::uint64_t packed = 0;
    for (int i = 0; i < 8; ++i)
        packed = packed << 8 | flac[18 + i];
    packed = std::uint64_t(rate) << 44 | (packed & (0xFFull << 36)) | totalFrames;
    for (int i = 0; i < 8; ++i)
        flac[18 + i] = static_cast<unsigned char>(packed >> (8 * (7 - i)));
    return flac;
}

// A mono 16-bit FLAC stream of blocks of `block` frames. Block n is constant at the level levels[n % levels.size()]
// (silence by default): a few bytes a block, so a tiny file can declare any length of audio. With `verbatim`
// samples, the blocks hold them as they are instead, two bytes a frame.
Bytes constantFlac(std::uint32_t rate, std::uint64_t totalFrames, const std::vector<std::int16_t>& levels = {0},
                   unsigned block = 65535, const std::vector<std::int16_t>* verbatim = nullptr)
{
    auto crc8 = [](const Bytes& b, std::size_t from) {
        unsigned crc = 0;
        for (std::size_t i = from; i < b.size(); ++i) {
            crc ^= b[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
        return static_cast<unsigned char>(crc);
    };
    auto crc16 = [](const Bytes& b, std::size_t from) {
        unsigned crc = 0;
        for (std::size_t i = from; i < b.size(); ++i) {
            crc ^= unsigned(b[i]) << 8;
            for (int k = 0; k < 8; ++k)
                crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
        return crc;
    };
    Bytes b = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    for (int i = 0; i < 2; ++i) { // least and most block size
        b.push_back(static_cast<unsigned char>(block >> 8));
        b.push_back(static_cast<unsigned char>(block));
    }
    b.insert(b.end(), {0, 0, 0, 0, 0, 0}); // frame sizes unknown
    // 20 bits rate, 3 bits channels-1 (mono), 5 bits bits-1 (16), 36 bits total frames.
    const std::uint64_t packed = (std::uint64_t(rate) << 44) | (std::uint64_t(15) << 36) | totalFrames;
    for (int i = 7; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(packed >> (8 * i)));
    b.insert(b.end(), 16, 0); // no MD5
    std::uint64_t done = 0;
    for (unsigned n = 0; done < totalFrames; ++n) {
        const unsigned size = static_cast<unsigned>(std::min<std::uint64_t>(block, totalFrames - done));
        const std::size_t start = b.size();
        b.insert(b.end(), {0xFF, 0xF8, 0x70, 0x08}); // fixed blocks, size at the end, rate from header, 16-bit
        if (n < 0x80) {
            b.push_back(static_cast<unsigned char>(n));
        } else {
            b.push_back(static_cast<unsigned char>(0xC0 | (n >> 6)));
            b.push_back(static_cast<unsigned char>(0x80 | (n & 0x3F)));
        }
        b.push_back(static_cast<unsigned char>((size - 1) >> 8));
        b.push_back(static_cast<unsigned char>(size - 1));
        b.push_back(crc8(b, start));
        if (verbatim) {
            // A verbatim subframe: its type byte, then every sample.
            b.push_back(0x02);
            for (std::uint64_t i = done; i < done + size; ++i) {
                const auto sample = static_cast<std::uint16_t>((*verbatim)[i]);
                b.insert(b.end(), {static_cast<unsigned char>(sample >> 8), static_cast<unsigned char>(sample)});
            }
        } else {
            // A constant subframe: its type byte, then the level.
            const auto level = static_cast<std::uint16_t>(levels[n % levels.size()]);
            b.insert(b.end(), {0x00, static_cast<unsigned char>(level >> 8), static_cast<unsigned char>(level)});
        }
        const unsigned crc = crc16(b, start);
        b.push_back(static_cast<unsigned char>(crc >> 8));
        b.push_back(static_cast<unsigned char>(crc));
        done += size;
    }
    return b;
}

// Offsets of the frames of a constantFlac() stream: each frame is 13 bytes here (frame numbers below 128).
std::size_t constantFlacFrame(std::size_t n)
{
    return 4 + 4 + 34 + 13 * n;
}

TEST(DecodeAudio, DamagedFlacGivesTheFramesThatDecode)
{
    // Four 1,024-frame blocks at distinct levels; a changed byte breaks a frame's checksum, as a bad copy would.
    // libFLAC drops or silences what it can't trust and goes on with the next frame it can read.
    const std::vector<std::int16_t> levels = {0x1000, 0x2000, 0x3000, 0x4000};
    const Bytes intact = constantFlac(8000, 4096, levels, 1024);
    ASSERT_EQ(intact.size(), constantFlacFrame(4));
    const Audio whole = mrv::decodeAudio(intact);
    ASSERT_EQ(whole.samples.size(), 4096u);

    struct Case {
        const char* name;
        std::vector<std::size_t> damaged; // frames whose level byte is changed
        std::size_t intactBefore;         // leading frames that must come out as they are
        std::vector<std::size_t> laterFrames; // frames after the damage whose level must still be heard
        std::string error;                // empty: decodes
    } cases[] = {
        {"first frame", {0}, 0, {1, 2, 3}, ""},
        {"second frame", {1}, 1, {3}, ""},
        {"last frame", {3}, 3, {}, ""},
        {"every frame", {0, 1, 2, 3}, 0, {}, "FLAC: could not decode this file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = intact;
        for (std::size_t n : c.damaged)
            bad[constantFlacFrame(n) + 10] ^= 0x40;
        if (!c.error.empty()) {
            EXPECT_EQ(decodeError(bad), c.error);
            continue;
        }
        Audio a;
        ASSERT_EQ(errorOf([&] { a = mrv::decodeAudio(bad); }), "(no error)");
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(a.sampleRate, 8000);
        ASSERT_GE(a.samples.size(), 1024 * c.intactBefore);
        EXPECT_LE(a.samples.size(), 4096u);
        EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.begin() + 1024 * c.intactBefore, whole.samples.begin()));
        for (std::size_t n : c.laterFrames) {
            const float level = levels[n] / 32768.0f;
            EXPECT_EQ(std::count(a.samples.begin(), a.samples.end(), level), 1024) << "frame " << n;
        }
    }
}

TEST(DecodeAudio, DecodingStopsOneFramePastAnHour)
{
    const Bytes hour = constantFlac(4000, 4000ull * 3600);
    ASSERT_LT(hour.size(), 4096u);
    Audio a = mrv::decodeAudio(hour);
    EXPECT_EQ(a.samples.size(), 4000u * 3600);
    EXPECT_EQ(a.sampleRate, 4000);

    // Two hours in two kilobytes whose header leaves the length open: memory stays at an hour plus one frame,
    // and the conversion says why.
    a = mrv::decodeAudio(withFlacStreamInfo(constantFlac(4000, 4000ull * 7200), 4000, 0));
    EXPECT_EQ(a.samples.size(), 4000u * 3600 + 1);
    EXPECT_EQ(errorOf([&] { mrv::makeMsuPcm(a, -1, 0); }), "audio longer than an hour");

    // Vorbis: the same bound, from the rate in the stream header. 4,000 frames relabelled as 1 Hz are 66
    // minutes; the Ogg page checksum is redone so the page stays valid.
    const Bytes ogg = withVorbisRate(readData("tone8k_mono.ogg"), 1);
    unsigned channels = 0, rate = 0;
    std::uint64_t frames = 0;
    float* block = mrv::decodeVorbis(ogg.data(), ogg.size(), &channels, &rate, &frames);
    ASSERT_NE(block, nullptr);
    std::free(block);
    EXPECT_EQ(rate, 1u);
    EXPECT_EQ(frames, 3601u);
}

TEST(DecodeAudio, SamplesAreTheSameWhateverLengthTheHeadersState)
{
    // Ten megabytes of samples: once the block outgrows ordinary memory the decoder takes room at once for the
    // length the headers state (the most the file can hold when they state none), and grows the block when they
    // understate it.
    constexpr std::uint64_t kFrames = 2'500'000;
    std::vector<std::int16_t> noise(kFrames);
    std::uint32_t seed = 7;
    mrv::Samples expected(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise[i] = static_cast<std::int16_t>(seed >> 16);
        expected[i] = noise[i] / 32768.0f;
    }
    const Bytes honest = constantFlac(44100, kFrames, {0}, 4096, &noise);

    const std::uint64_t stated[] = {kFrames, 0, 1000, 2 * kFrames};
    for (const std::uint64_t frames : stated) {
        SCOPED_TRACE(frames);
        const Audio a = mrv::decodeAudio(withFlacStreamInfo(honest, 44100, frames));
        EXPECT_EQ(a.channels, 1);
        EXPECT_TRUE(a.samples == expected);
    }
}

TEST(DecodeAudio, WhatTheHeadersStateIsRefusedBeforeDecoding)
{
    // Each file has little or no audio that decodes, but its headers state a shape no track can have: that is
    // the answer, whatever decoding would find.
    const Bytes nine = readData("nine_channels.ogg");
    const std::size_t nineAudio = oggPages(nine).back(); // the one audio page, after the header pages
    Bytes nineDamaged = nine;
    nineDamaged[nineAudio + 100] ^= 0x55; // its checksum fails: the page is dropped
    const Bytes flac = readData("tone.flac");
    const std::uint64_t hour = 44100ull * 3600;
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"nine channels, cut after the headers", Bytes(nine.begin(), nine.begin() + nineAudio), "too many channels"},
        {"nine channels, audio damaged", nineDamaged, "too many channels"},
        {"FLAC stating an hour and a frame", withFlacStreamInfo(flac, 44100, hour + 1), "audio longer than an hour"},
        {"FLAC stating 3,999 Hz", withFlacStreamInfo(flac, 3999, 2205), "sample rate out of range"},
        {"Ogg stating 384,001 Hz", withVorbisRate(readData("tone8k_mono.ogg"), 384001), "sample rate out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.file), c.message);
    }

    // What is in range passes: exactly an hour, or a length the header leaves open, decodes the audio there is.
    EXPECT_EQ(mrv::statedFlacShape(flac).frames, 2205);
    for (const std::uint64_t stated : {hour, std::uint64_t{0}}) {
        SCOPED_TRACE(stated);
        Audio a;
        ASSERT_EQ(errorOf([&] { a = mrv::decodeAudio(withFlacStreamInfo(flac, 44100, stated)); }), "(no error)");
        EXPECT_EQ(a.samples.size(), 2205u * 2);
    }
}

TEST(DecodeAudio, OggPositionsOfEveryValueAreCounted)
{
    // A page's position may hold any 64-bit value; -1 says that no packet ends on the page. Here the first audio
    // page of a two-page stream (14,336 as encoded) and its last page (16,000) state the extremes.
    constexpr std::uint64_t kLeast = 0x8000000000000000ull, kGreatest = 0x7FFFFFFFFFFFFFFFull, kNone = ~0ull;
    const Bytes ogg = readData("noise8k_mono.ogg");
    const std::vector<std::size_t> pages = oggPages(ogg);
    ASSERT_EQ(pages.size(), 4u);
    struct Case {
        const char* name;
        std::uint64_t first, last;
        std::int64_t stated;
        std::string message; // empty: decodes
    } cases[] = {
        {"as encoded", 14336, 16000, 16000, ""},
        // A position below the audio that ends on the page: audio was cut off the start, which is then 0.
        {"first at the least", kLeast, 16000, 16000, ""},
        {"first one above the least", kLeast + 1, 16000, 16000, ""},
        {"first at -2", kNone - 1, 16000, 16000, ""},
        {"first states none", kNone, 16000, 16000, ""},
        // The last page before the start states no length.
        {"first at the greatest", kGreatest, 16000, 0, ""},
        {"both at the greatest", kGreatest, kGreatest, 14336, ""},
        {"last at the greatest", 14336, kGreatest, static_cast<std::int64_t>(kGreatest), "audio longer than an hour"},
        // A negative position ends nothing: the page before it gives the length.
        {"last at the least", 14336, kLeast, 14336, ""},
        {"last states none", 14336, kNone, 14336, ""},
        {"both at the least", kLeast, kLeast, 0, ""},
        {"neither states one", kNone, kNone, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = ogg;
        setOggGranule(b, pages[2], c.first);
        setOggGranule(b, pages[3], c.last);
        EXPECT_EQ(mrv::statedVorbisShape(b).frames, c.stated);
        EXPECT_EQ(decodeError(b), c.message.empty() ? "(no error)" : c.message);
    }
}

TEST(DecodeAudio, OggLengthComesFromThePagesTheDecoderSees)
{
    // The decoder takes an intact page whole and looks for the next one after it, so an "OggS" in a page's body
    // is no page. Here the stream (16,000 frames on two audio pages) has the serial number that false captures
    // state, each of them the header of a page of 52 KB whose checksum fails, 16 bytes apart.
    const Bytes ended = withOggSerial(readData("noise8k_mono.ogg"), kFalseCaptureSerial);
    const std::vector<std::size_t> pages = oggPages(ended);
    ASSERT_EQ(pages.size(), 4u);
    Bytes unended = ended; // its last page not marked as the end: what follows may still be part of it
    setOggFlags(unended, pages.back(), oggFlags(ended, pages.back()) & ~kOggEnd);
    // The stream's pages with `between` before its last page, or after all of them.
    auto around = [&](const Bytes& stream, const Bytes& between, bool beforeLastPage) {
        const auto split = stream.begin() + static_cast<std::ptrdiff_t>(beforeLastPage ? pages.back() : stream.size());
        Bytes b(stream.begin(), split);
        b.insert(b.end(), between.begin(), between.end());
        b.insert(b.end(), split, stream.end());
        return b;
    };
    // Pages of another stream, their bodies all false captures...
    constexpr std::uint32_t kOther = 0x0BADCAFE;
    Bytes otherPages;
    for (std::uint32_t n = 1; n <= 4; ++n) {
        const Bytes page = oggPage(kOther, n, 0, n, falseOggCaptures(60000));
        otherPages.insert(otherPages.end(), page.begin(), page.end());
    }
    // ...and one more holding, among them, an intact page of this stream stating more than an hour.
    const Bytes hidden = oggPage(kFalseCaptureSerial, 4, 0, 8000ull * 3600 + 1, {});
    Bytes hiding = falseOggCaptures(30000);
    hiding.insert(hiding.end(), hidden.begin(), hidden.end());
    hiding.resize(60000, 0);
    hiding = oggPage(kOther, 5, 0, 5, hiding);
    hiding.insert(hiding.begin(), otherPages.begin(), otherPages.end());
    // False captures in no page: they cost so much to check that the search gives up among them, and the
    // decoder is handed no more of the file than the pages before them.
    const Bytes captures = falseOggCaptures(200000);
    struct Case {
        const char* name;
        Bytes file;
        const Bytes& stream;
        std::int64_t stated;
        std::size_t decoded; // frames, the first ones of the stream alone (a last page not marked as the end
                             // isn't cut to its position: the unended stream decodes to 16,128)
    } cases[] = {
        {"pages of another stream amid its own", around(ended, otherPages, true), ended, 16000, 16000},
        {"after its last page, one of them holding a page", around(unended, hiding, false), unended, 16000, 16128},
        {"captures after its end", around(ended, captures, false), ended, 16000, 16000},
        {"captures amid its pages", around(ended, captures, true), ended, 14336, 14336},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mrv::statedVorbisShape(c.file).frames, c.stated);
        const Audio alone = mrv::decodeAudio(c.stream);
        Audio a;
        ASSERT_EQ(errorOf([&] { a = mrv::decodeAudio(c.file); }), "(no error)");
        ASSERT_EQ(a.samples.size(), c.decoded);
        ASSERT_LE(a.samples.size(), alone.samples.size());
        EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.end(), alone.samples.begin()));
    }
}

TEST(DecodeAudio, OggLengthRunsToTheStreamsLastPage)
{
    // Two seconds of noise at 8 kHz on two audio pages. Positions count frames from the stream's start, which
    // the first audio page gives; the length runs to the position of the stream's last intact page.
    const Bytes ogg = readData("noise8k_mono.ogg");
    const std::vector<std::size_t> pages = oggPages(ogg);
    ASSERT_EQ(pages.size(), 4u);
    const std::uint64_t hour = 8000ull * 3600;
    auto withLastPosition = [&](std::uint64_t position) {
        Bytes b = ogg;
        setOggGranule(b, pages.back(), position);
        return b;
    };
    const Bytes tooLong = withLastPosition(hour + 1);
    // A copy of the last page stating 5 frames, damaged in its last byte, and text after the stream.
    Bytes thenGarbage = tooLong;
    Bytes copy = withLastPosition(5);
    copy.erase(copy.begin(), copy.begin() + pages.back());
    copy.back() ^= 1;
    thenGarbage.insert(thenGarbage.end(), copy.begin(), copy.end());
    for (const char* text : {"OggS", "junk OggS"})
        thenGarbage.insert(thenGarbage.end(), text, text + std::strlen(text));
    // Another link after it: its last page is the file's last page, but a page of another stream.
    Bytes thenLink = tooLong;
    const Bytes other = readData("tone.ogg");
    ASSERT_NE(std::memcmp(&other[14], &ogg[14], 4), 0);
    thenLink.insert(thenLink.end(), other.begin(), other.end());
    // A file cut out of a live broadcast: every position two hours on, the same two seconds of audio.
    Bytes late = ogg;
    for (std::size_t i = 2; i < pages.size(); ++i)
        setOggGranule(late, pages[i], oggGranule(ogg, pages[i]) + 2 * hour);
    // A link of its shape after it, whose last page states `position`: the length is both links'.
    auto thenNoise = [&](const Bytes& first, std::uint64_t position) {
        Bytes b = first;
        const Bytes second = withOggSerial(withLastPosition(position), mrv::readU32(ogg, 14) + 1);
        b.insert(b.end(), second.begin(), second.end());
        return b;
    };
    const std::uint64_t greatest = std::numeric_limits<std::int64_t>::max();

    struct Case {
        const char* name;
        Bytes file;
        std::int64_t stated;
        std::string message; // empty: decodes
    } cases[] = {
        {"as encoded", ogg, 16000, ""},
        {"an hour", withLastPosition(hour), static_cast<std::int64_t>(hour), ""},
        {"an hour and a frame", tooLong, static_cast<std::int64_t>(hour + 1), "audio longer than an hour"},
        {"then garbage", thenGarbage, static_cast<std::int64_t>(hour + 1), "audio longer than an hour"},
        {"then another link", thenLink, static_cast<std::int64_t>(hour + 1), "audio longer than an hour"},
        {"starting two hours in", late, 16000, ""},
        {"then a link of the rest of an hour", thenNoise(ogg, hour - 16000), static_cast<std::int64_t>(hour), ""},
        {"then a link of the rest and a frame", thenNoise(ogg, hour - 16000 + 1),
         static_cast<std::int64_t>(hour + 1), "audio longer than an hour"},
        {"at the greatest position, then a link", thenNoise(withLastPosition(greatest), 16000),
         static_cast<std::int64_t>(greatest), "audio longer than an hour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mrv::statedVorbisShape(c.file).frames, c.stated);
        if (!c.message.empty()) {
            EXPECT_EQ(decodeError(c.file), c.message);
            continue;
        }
        Audio a;
        ASSERT_EQ(errorOf([&] { a = mrv::decodeAudio(c.file); }), "(no error)");
        EXPECT_GE(a.samples.size(), 16000u);
    }
}

// Ten seconds of tone.mp3's frames.
Bytes tenSecondMp3() { return repeatedFrames(readData("tone.mp3"), kToneInfoFrame, 128); }

Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes b(n);
    for (unsigned char& x : b)
        x = static_cast<unsigned char>(random());
    return b;
}

Bytes joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ID3v2.4 tag holding `body` bytes (a picture, say): its size is stored as four 7-bit bytes.
Bytes id3v2Tag(std::size_t body)
{
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<unsigned char>((body >> shift) & 0x7F));
    return joined(tag, randomBytes(body, 7));
}

TEST(DecodeAudio, DamagedMp3GivesTheFramesThatDecode)
{
    // tone.mp3 is lame's Info frame, then three audio frames (128 kbit/s, 417 or 418 bytes, 1,152 frames of
    // audio each), the first with nothing in the bit reservoir: repeated, they make a ten-second stream.
    constexpr std::size_t kFrameBytes = kToneInfoFrame, kFrameLength = 1152, kRepeats = 128;
    const Bytes tone = readData("tone.mp3");
    ASSERT_EQ(std::memcmp(&tone[36], "Info", 4), 0);
    ASSERT_EQ(tone[kFrameBytes], 0xFF);
    const Bytes mp3 = repeatedFrames(tone, kFrameBytes, kRepeats);
    const Audio whole = mrv::decodeAudio(mp3);
    const std::size_t wholeFrames = whole.samples.size() / 2;
    ASSERT_EQ(wholeFrames, kRepeats * 3 * kFrameLength);

    // 4 KiB zeroed a third of the way in, as a bad sector would.
    constexpr std::size_t kDamageAt = 50000, kDamage = 4096;
    Bytes damaged = mp3;
    std::fill_n(damaged.begin() + kDamageAt, kDamage, 0);
    Audio a;
    ASSERT_EQ(errorOf([&] { a = mrv::decodeAudio(damaged); }), "(no error)");
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.sampleRate, 44100);
    // Lost: the frames the damage covers, one cut at each edge and one after it whose bit reservoir lay in them.
    const std::size_t frames = a.samples.size() / 2;
    EXPECT_LT(frames, wholeFrames);
    EXPECT_GE(frames, wholeFrames - (kDamage / kFrameBytes + 4) * kFrameLength);
    // Past the damage the decoder is back in step: the rest is the same audio, to rounding (its synthesis
    // filter has been through other frames).
    const std::size_t afterDamage = wholeFrames - (kDamageAt + kDamage) / kFrameBytes * kFrameLength;
    const std::size_t tail = 2 * (afterDamage - 4 * kFrameLength);
    ASSERT_LT(tail, a.samples.size());
    EXPECT_LT(rmsDifference(std::span(a.samples).last(tail), std::span(whole.samples).last(tail)), 1e-6);
}

// What an MP3 decodes to: its shape and length, or the message it is refused with.
struct Mp3Outcome {
    int channels = 0;
    int sampleRate = 0;
    double seconds = 0;
    std::string error = "(no error)";
};

Mp3Outcome mp3Outcome(const Bytes& file)
{
    Mp3Outcome o;
    o.error = errorOf([&] {
        const Audio a = mrv::decodeAudio(file);
        o.channels = a.channels;
        o.sampleRate = a.sampleRate;
        o.seconds = static_cast<double>(a.samples.size()) / a.channels / a.sampleRate;
    });
    return o;
}

TEST(DecodeAudio, Mp3IsRefusedUnlessItsFramesAreMostOfTheFile)
{
    const Bytes ten = tenSecondMp3();
    const double tenSeconds = mp3Outcome(ten).seconds;
    ASSERT_GT(tenSeconds, 10.0);
    auto zeroed = [&](std::size_t at, std::size_t n) {
        Bytes b = ten;
        std::fill_n(b.begin() + at, n, 0);
        return b;
    };
    Bytes changed = ten;
    const Bytes noise = randomBytes(200, 1);
    std::copy(noise.begin(), noise.end(), changed.begin() + ten.size() / 3);
    Bytes apeTag = randomBytes(200000 + 64, 2); // header, items and footer; the footer says how long it is
    for (std::size_t at : {std::size_t(0), apeTag.size() - 32})
        std::memcpy(&apeTag[at], "APETAGEX", 8);
    const std::uint32_t apeItemsAndFooter = 200000 + 32, apeHasHeader = 0x80000000u;
    std::memcpy(&apeTag[apeTag.size() - 32 + 12], &apeItemsAndFooter, 4);
    std::memcpy(&apeTag[apeTag.size() - 32 + 20], &apeHasHeader, 4);
    Bytes id3v1(128, ' ');
    std::memcpy(id3v1.data(), "TAG", 3);

    struct Case {
        const char* name;
        Bytes file;
        double least, most; // seconds that decode; none: the file is refused
    } cases[] = {
        // libmpg123 finds frames in each of these random files (ID3v2 header and 1 MiB): seconds of noise.
        {"random bytes, seed 20", joined(id3v2Tag(0), randomBytes(1 << 20, 20)), 0, 0},
        {"random bytes, seed 136", joined(id3v2Tag(0), randomBytes(1 << 20, 136)), 0, 0},
        {"random bytes, seed 206", joined(id3v2Tag(0), randomBytes(1 << 20, 206)), 0, 0},
        {"more junk after the audio than audio", joined(ten, randomBytes(200000, 3)), 0, 0},
        {"more than half zeroed", zeroed(30000, 90000), 0, 0},
        // Damage in less than half: what decodes around it.
        {"less than half zeroed", zeroed(30000, 70000), 5.5, tenSeconds},
        {"200 bytes changed a third of the way in", changed, 8, tenSeconds},
        // Tags are no part of the stream, however large.
        {"a picture in an ID3v2 tag first", joined(id3v2Tag(300000), ten), tenSeconds, tenSeconds},
        {"APEv2 and ID3v1 tags last", joined(joined(ten, apeTag), id3v1), tenSeconds, tenSeconds},
        {"two tagged files of one shape joined",
         joined(joined(id3v2Tag(200000), ten), joined(id3v2Tag(400000), ten)), 2 * tenSeconds, 2 * tenSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mp3Outcome o = mp3Outcome(c.file);
        if (c.most == 0) {
            EXPECT_EQ(o.error, "MP3: could not decode this file");
            continue;
        }
        ASSERT_EQ(o.error, "(no error)");
        EXPECT_EQ(o.channels, 2);
        EXPECT_EQ(o.sampleRate, 44100);
        EXPECT_GE(o.seconds, c.least);
        EXPECT_LE(o.seconds, c.most);
    }
}

TEST(DecodeAudio, Mp3ThatChangesShapePartWayIsRefused)
{
    const Bytes tone = readData("tone.mp3"), mono = readData("tone22_mono.mp3");
    const Bytes ten = tenSecondMp3();
    const Bytes monoSecond = repeatedFrames(mono, kMonoInfoFrame, 7); // 1.1 s at 22,050 Hz
    // Junk before the stream in which libmpg123 finds a frame of 48,000 Hz first.
    const Bytes tag = id3v2Tag(0), junk = randomBytes(40000, 1217);
    Bytes junkFirst = joined(tag, ten);
    std::copy(junk.begin(), junk.end(), junkFirst.begin() + tag.size());

    struct Case {
        const char* name;
        Bytes file;
        Mp3Outcome expected; // seconds: at least
    } cases[] = {
        {"a second of mono, then ten seconds of stereo", joined(monoSecond, ten), {}},
        {"ten seconds of stereo, then a second of mono", joined(ten, monoSecond), {}},
        {"the two fixtures joined as they are", joined(mono, tone), {}},
        // One shape throughout, or another shape only in stray frames: the stream decodes.
        {"one fixture joined to itself", joined(tone, tone), {2, 44100, 0.15}},
        {"a stray frame of another shape in the junk before the stream", junkFirst, {2, 44100, 7.5}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected.channels == 0)
            c.expected.error = "MP3: could not decode this file";
        const Mp3Outcome o = mp3Outcome(c.file);
        EXPECT_EQ(o.error, c.expected.error);
        EXPECT_EQ(o.channels, c.expected.channels);
        EXPECT_EQ(o.sampleRate, c.expected.sampleRate);
        EXPECT_GE(o.seconds, c.expected.seconds);
    }
}

// ---- makeMsuPcm ----------------------------------------------------------------------------------------

Audio audioOf(int rate, int channels, mrv::Samples samples)
{
    Audio a;
    a.sampleRate = rate;
    a.channels = channels;
    a.samples = std::move(samples);
    return a;
}

std::uint32_t loopOf(const Bytes& pcm)
{
    return pcm[4] | pcm[5] << 8 | pcm[6] << 16 | std::uint32_t(pcm[7]) << 24;
}

std::vector<int> samplesOf(const Bytes& pcm)
{
    std::vector<int> s;
    for (std::size_t i = 8; i + 1 < pcm.size(); i += 2)
        s.push_back(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8));
    return s;
}

// The conversion written out plainly, three trigonometric calls per tap, as the reference.
std::vector<int> referenceConversion(const Audio& a, double gainDb)
{
    const std::size_t frames = a.samples.size() / a.channels;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = a.samples[i * a.channels];
        right[i] = a.samples[i * a.channels + (a.channels >= 2 ? 1 : 0)];
    }
    const double ratio = 44100.0 / a.sampleRate;
    const auto outFrames = static_cast<std::uint64_t>(std::floor(frames * ratio));
    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20));
    auto pcm = [&](float v) {
        const float x = std::round(v * gain * 32767.0f);
        return static_cast<int>(std::max(-32768.0f, std::min(32767.0f, x)));
    };
    std::vector<int> out;
    if (a.sampleRate == 44100) {
        for (std::size_t i = 0; i < frames; ++i) {
            out.push_back(pcm(left[i]));
            out.push_back(pcm(right[i]));
        }
        return out;
    }
    const double fc = 0.97 * std::min(ratio, 1.0);
    for (std::uint64_t j = 0; j < outFrames; ++j) {
        const double t = j / ratio;
        const int c = static_cast<int>(std::floor(t));
        double sumL = 0, sumR = 0, weightSum = 0;
        for (int k = c - 31; k <= c + 32; ++k) {
            if (k < 0 || k >= static_cast<int>(frames))
                continue;
            const double d = t - k;
            const double w = 0.42 + 0.5 * std::cos(M_PI * d / 32) + 0.08 * std::cos(2 * M_PI * d / 32);
            const double h = d == 0 ? fc : std::sin(M_PI * fc * d) / (M_PI * d);
            sumL += left[k] * w * h;
            sumR += right[k] * w * h;
            weightSum += w * h;
        }
        if (weightSum != 0) {
            sumL /= weightSum;
            sumR /= weightSum;
        }
        out.push_back(pcm(static_cast<float>(sumL)));
        out.push_back(pcm(static_cast<float>(sumR)));
    }
    return out;
}

// Two tones, a little noise and a few clipping peaks, so rounding and clamping both get exercised.
Audio testSignal(int rate, int channels, std::size_t frames)
{
    Audio a = audioOf(rate, channels, {});
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = ((seed >> 8) / 16777216.0 - 0.5) * 0.05;
            double v = 0.6 * std::sin(2 * M_PI * 440 * (c + 1) * i / rate) + 0.3 * std::sin(2 * M_PI * 5000 * i / rate);
            if (i % 997 == 0)
                v = c ? -1.4 : 1.3;
            a.samples.push_back(static_cast<float>(v + noise));
        }
    return a;
}

TEST(MakeMsuPcm, EveryPathMatchesTheFormulaWithinOneStep)
{
    struct Case {
        int rate, channels;
        std::size_t frames;
        double gainDb;
    } cases[] = {
        {44100, 2, 3000, 0},   // the copy path: identical
        {44100, 1, 1001, -6},  // mono to both sides, with gain; a frame count that no vector width divides
        {48000, 2, 9000, 0},   // 147 phases, many blocks of output frames
        {22050, 1, 2000, 0},   // upsampling by two
        {8000, 3, 1500, 0},    // third channel dropped
        {96000, 2, 12000, 3},
        {384000, 1, 20000, 0}, // the highest rate
        {44101, 2, 44200, 0},  // 44,100 phases: weights from a table...
        {44101, 2, 3000, 0},   // ...or per frame when the track is shorter than the phase count
        {4000, 1, 40, 0},      // shorter than the filter: every frame is an edge
        {48000, 2, 97, 0},     // a few interior frames, fewer than one group of four
    };
    for (const Case& c : cases) {
        const Audio a = testSignal(c.rate, c.channels, c.frames);
        const std::vector<int> want = referenceConversion(a, c.gainDb);
        for (const mrv::ConversionPath path : mrv::conversionPaths()) {
            SCOPED_TRACE(std::string(mrv::conversionPathName(path)) + ": " + std::to_string(c.rate) + " Hz, " +
                         std::to_string(c.channels) + " channels, " + std::to_string(c.frames) + " frames");
            const std::vector<int> got = samplesOf(mrv::makeMsuPcmOn(path, a, -1, c.gainDb));
            ASSERT_EQ(got.size(), want.size());
            std::size_t off = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_LE(std::abs(got[i] - want[i]), 1) << "sample " << i;
                off += got[i] != want[i];
            }
            if (c.rate == 44100)
                EXPECT_EQ(off, 0u);
            else
                EXPECT_LE(off, got.size() / 1000); // off by one only where the exact value sits on a rounding edge
        }
    }
}

TEST(MakeMsuPcm, CopyPathRoundsClampsAndSplitsChannels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const mrv::ConversionPath path : mrv::conversionPaths()) {
        SCOPED_TRACE(mrv::conversionPathName(path));
        const Bytes pcm = mrv::makeMsuPcmOn(
            path, audioOf(44100, 1, {1.0f, 2.0f, -2.0f, 0.5f, -0.5f, 0.0f, nan, -1.0f}), -1, 0);
        ASSERT_EQ(pcm.size(), 8u + 8 * 4);
        EXPECT_EQ(std::memcmp(pcm.data(), "MSU1", 4), 0);
        EXPECT_EQ(loopOf(pcm), 0u);
        // 0.5 x 32767 = 16383.5 rounds away from zero; NaN (possible in float WAVs) becomes silence.
        EXPECT_EQ(samplesOf(pcm), (std::vector<int>{32767, 32767, 32767, 32767, -32768, -32768, 16384, 16384,
                                                    -16384, -16384, 0, 0, 0, 0, -32767, -32767}));

        const Bytes stereo = mrv::makeMsuPcmOn(path, audioOf(44100, 3, {0.25f, -0.25f, 0.9f}), -1, 0);
        EXPECT_EQ(samplesOf(stereo), (std::vector<int>{8192, -8192}));
        // +6.0206 dB doubles the level.
        EXPECT_EQ(samplesOf(mrv::makeMsuPcmOn(path, audioOf(44100, 1, {0.25f}), -1, 20 * std::log10(2.0))),
                  (std::vector<int>{16384, 16384}));
    }
}

TEST(MakeMsuPcm, EveryPathRoundsEveryValueLikeTheFormula)
{
    // Values on and beside each rounding edge (k + 0.5 steps, one float step either side), beyond the clamp
    // limits, infinities, NaN, signed zeros and denormals: the vector paths round on their own, so each value
    // must come out as single-precision std::round and a clamp give it.
    mrv::Samples values = {0.0f,
                           -0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::lowest(),
                           1e9f,
                           -1e9f};
    for (const float step : {0.5f, 1.5f, 2.5f, 100.5f, 16383.5f, 32766.5f, 32767.5f, 32768.5f, 8388607.5f}) {
        for (const float sign : {1.0f, -1.0f}) {
            const float edge = sign * step / 32767.0f;
            values.push_back(edge);
            values.push_back(std::nextafter(edge, 0.0f));
            values.push_back(std::nextafter(edge, sign * 2.0f));
        }
    }
    std::uint32_t seed = 99;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        values.push_back(static_cast<float>((seed >> 8) / 16777216.0 * 2.4 - 1.2));
    }
    for (const double gainDb : {0.0, -3.0, 6.0}) {
        const float gain = static_cast<float>(std::pow(10.0, gainDb / 20));
        std::vector<int> want;
        for (const float v : values) {
            const float x = std::round(v * gain * 32767.0f);
            want.push_back(x != x ? 0 : static_cast<int>(std::max(-32768.0f, std::min(32767.0f, x))));
        }
        for (const mrv::ConversionPath path : mrv::conversionPaths()) {
            SCOPED_TRACE(std::string(mrv::conversionPathName(path)) + ", " + std::to_string(gainDb) + " dB");
            const std::vector<int> got = samplesOf(mrv::makeMsuPcmOn(path, audioOf(44100, 2, values), -1, gainDb));
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i], want[i]) << "value " << values[i];
        }
    }
}

TEST(MakeMsuPcm, TakesTheWidestPathThisProcessorHas)
{
    const std::vector<mrv::ConversionPath> paths = mrv::conversionPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), mrv::ConversionPath::Portable);
    // Every path writes the same bytes, so only the path makeMsuPcm names can show which one it takes.
    EXPECT_EQ(mrv::makeMsuPcmPath(), paths.back()) << "takes " << mrv::conversionPathName(mrv::makeMsuPcmPath())
                                                   << ", widest " << mrv::conversionPathName(paths.back());
    const Audio a = testSignal(48000, 2, 5000);
    EXPECT_EQ(mrv::makeMsuPcm(a, 1, 0), mrv::makeMsuPcmOn(paths.back(), a, 1, 0));
}

TEST(MakeMsuPcm, FrameCountsAndLoopPoints)
{
    EXPECT_EQ(mrv::makeMsuPcm(audioOf(22050, 1, mrv::Samples(1000)), -1, 0).size(), 8u + 4 * 2000);
    EXPECT_EQ(mrv::makeMsuPcm(audioOf(48000, 1, mrv::Samples(48000)), -1, 0).size(), 8u + 4 * 44100);

    struct Case {
        int rate;
        std::size_t frames;
        double loopSeconds;
        std::uint32_t expected;
    } cases[] = {
        {44100, 88200, -1, 0},
        {44100, 88200, 1.5, 66150},
        {22050, 44100, 1.5, 66150}, // counted in 44.1 kHz frames whatever the input rate
        {48000, 96000, 1.5, 66150},
        {44100, 88200, 0, 0},
        {44100, 88200, 1.0 / 44100 * 2.5, 2},  // truncated toward zero
        {44100, 88200, 5, 88199},                // past the end: the last frame
        {48000, 96000, std::numeric_limits<double>::infinity(), 88199},
        {44100, 88200, std::numeric_limits<double>::quiet_NaN(), 0}, // not a loop start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, loop " + std::to_string(c.loopSeconds));
        EXPECT_EQ(loopOf(mrv::makeMsuPcm(audioOf(c.rate, 1, mrv::Samples(c.frames)), c.loopSeconds, 0)),
                  c.expected);
    }

    // Fewer samples than channels: no frames, only the header, and a loop start can only be 0.
    const Bytes empty = mrv::makeMsuPcm(audioOf(44100, 2, {0.5f}), 3, 0);
    EXPECT_EQ(empty, (Bytes{'M', 'S', 'U', '1', 0, 0, 0, 0}));
}

TEST(MakeMsuPcm, RefusesWhatItCannotConvert)
{
    struct Case {
        const char* name;
        Audio audio;
        std::string message;
    } cases[] = {
        {"no samples", audioOf(44100, 2, {}), "no audio"},
        {"no channels", audioOf(44100, 0, {1}), "no audio"},
        {"no rate", audioOf(0, 1, {1}), "no audio"},
        {"3999 Hz", audioOf(3999, 1, {1}), "sample rate out of range"},
        {"384001 Hz", audioOf(384001, 1, {1}), "sample rate out of range"},
        {"negative rate", audioOf(-44100, 1, {1}), "sample rate out of range"},
        {"an hour and a frame", audioOf(4000, 1, mrv::Samples(4000 * 3600 + 1)), "audio longer than an hour"},
        {"stereo, an hour and a frame", audioOf(4000, 2, mrv::Samples(2 * (4000 * 3600 + 1))),
         "audio longer than an hour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { mrv::makeMsuPcm(c.audio, -1, 0); }), c.message);
    }
}

} // namespace
