// MSU-1 conversion speed: a 3-minute stereo song at 48 kHz (resampled) and at 44.1 kHz (copied), on every code
// path this processor can run (the widest one is what the program uses). Before timing, every output sample of
// each path is checked once against the plain formula (three trigonometric calls per tap, run on a few threads):
// it must stay within 1 LSB when resampling and be identical when copying.
//
// The whole process beside sox: bench/wav_to_pcm_vs_sox.sh runs wav_to_pcm (which reads, decodes, converts and
// writes the track as the program's save does), sox's rate effect and, when given, a wav_to_pcm of another build by
// turns on a 3-minute 48 kHz WAV, 3- and 5-minute MP3s, a 5-minute Ogg Vorbis file and a 25-minute MP3, and prints
// the medians of their wall, user and system times, page faults and peak memory. Most of the time is page faults,
// and what they cost depends on the host, even among 8-core virtual machines of one kind (transparent huge pages on
// "madvise", a balloon that reports free pages). On one, a 4 KiB fault cost some 11 us and huge pages made the
// conversion 2-3 times as fast (3-minute WAV 0.26 s instead of 0.68 s, 25-minute MP3 2.3 s instead of 6.2 s); on
// another, the first write of a huge page cost some 4 ms and they made it up to 2.2 times as slow. So only random
// probes take huge pages; a song, its file and its track take ordinary pages. Against the build before huge pages, what
// stays on any host is the smaller footprint: the decoded block given back as it is copied, the file's bytes read
// once, 33,259 faults and 101 MiB at the peak instead of 41,688 and 132 MiB for the WAV, 329,093 and 760 MiB
// instead of 339,543 and 1,054 MiB for the 25-minute MP3, with the same wall times within the noise.
//
// Refusing hostile audio: a nine-channel Ogg Vorbis file of silence is a few kilobytes a minute, and decoding
// it whole before seeing the channel count took 400 MB for two minutes (12 GB for an hour). Its headers say
// enough; the refusal's time and its growth of the process's peak memory are measured.
//
// Reading an Ogg stream's length among false captures: bytes that repeat "OggS" and 12 bytes of 0xFF (the 10th
// 0x7F) read, every 16 bytes, as the header of a 52 KB page of the stream whose checksum fails. Walking back from
// the end and checking each of them took 2.1 s for 1 MB and 24 s for 10.5 MB, and the import twice that when
// they were in no page (Release build, a busy 8-core machine). The pages are now followed as the decoder takes
// them, so the captures inside a page's body are never looked at, and those in no page may cost no more than
// the file's size: 0.05 ms when the stream's end page comes first, else 0.6 ms for 1 MB and 6.5 ms for 10.5 MB;
// the whole import 7 to 26 ms, most of it decoding the ten seconds. Reading the page after the end page too, to
// see whether another link of the chain follows, made the first 0.08 ms; the others stayed as they were.

#include "core/audio.h"
#include "core/audio_convert.h"
#include "tests/fixtures/ogg_fixture.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

mrv::Audio song(int rate, int seconds)
{
    mrv::Audio a;
    a.sampleRate = rate;
    a.channels = 2;
    const std::size_t frames = static_cast<std::size_t>(rate) * seconds;
    a.samples.resize(frames * 2);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = ((seed >> 8) / 16777216.0 - 0.5) * 0.1;
            a.samples[2 * i + c] = static_cast<float>(0.5 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
                                                      0.3 * std::sin(2 * M_PI * 3100 * t * (1 + t / 400)) + noise);
        }
    }
    return a;
}

// The formula, plainly: output frames [from, to) of the left and right int16 values.
void formula(const mrv::Audio& a, std::uint64_t from, std::uint64_t to, std::vector<std::int16_t>& out)
{
    const std::int64_t frames = static_cast<std::int64_t>(a.samples.size() / 2);
    const double ratio = 44100.0 / a.sampleRate;
    const double fc = 0.97 * std::min(ratio, 1.0);
    auto pcm = [](double sum) {
        const float v = std::round(static_cast<float>(sum) * 1.0f * 32767.0f);
        return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    };
    for (std::uint64_t j = from; j < to; ++j) {
        if (a.sampleRate == 44100) {
            out[2 * j] = pcm(a.samples[2 * j]);
            out[2 * j + 1] = pcm(a.samples[2 * j + 1]);
            continue;
        }
        const double t = j / ratio;
        const std::int64_t c = static_cast<std::int64_t>(std::floor(t));
        double l = 0, r = 0, ws = 0;
        for (std::int64_t k = c - 31; k <= c + 32; ++k) {
            if (k < 0 || k >= frames)
                continue;
            const double d = t - k;
            const double w = 0.42 + 0.5 * std::cos(M_PI * d / 32) + 0.08 * std::cos(2 * M_PI * d / 32);
            const double h = d == 0 ? fc : std::sin(M_PI * fc * d) / (M_PI * d);
            l += a.samples[2 * k] * (w * h);
            r += a.samples[2 * k + 1] * (w * h);
            ws += w * h;
        }
        if (ws != 0) {
            l /= ws;
            r /= ws;
        }
        out[2 * j] = pcm(l);
        out[2 * j + 1] = pcm(r);
    }
}

struct Check {
    int maxDiff = 0;
    std::uint64_t differing = 0;
};

// The formula's samples for a song, computed once per rate on a few threads: it is far slower than any path.
const std::vector<std::int16_t>& formulaSamples(const mrv::Audio& a)
{
    static std::map<int, std::vector<std::int16_t>> byRate;
    std::vector<std::int16_t>& want = byRate[a.sampleRate];
    if (want.empty()) {
        const std::uint64_t outFrames = a.samples.size() / 2 * 44100 / a.sampleRate;
        want.resize(outFrames * 2);
        std::vector<std::thread> threads;
        const unsigned n = 4;
        for (unsigned i = 0; i < n; ++i)
            threads.emplace_back(formula, std::cref(a), outFrames * i / n, outFrames * (i + 1) / n, std::ref(want));
        for (auto& t : threads)
            t.join();
    }
    return want;
}

Check checkAgainstFormula(const mrv::Audio& a, const mrv::Bytes& pcm)
{
    const std::vector<std::int16_t>& want = formulaSamples(a);
    Check c;
    if ((pcm.size() - 8) / 2 != want.size()) {
        c.maxDiff = 65535;
        return c;
    }
    for (std::uint64_t i = 0; i < want.size(); ++i) {
        const int got = static_cast<std::int16_t>(pcm[8 + 2 * i] | pcm[9 + 2 * i] << 8);
        const int diff = std::abs(got - want[i]);
        c.maxDiff = std::max(c.maxDiff, diff);
        c.differing += diff != 0;
    }
    return c;
}

const mrv::Audio& songAt(int rate)
{
    static std::map<int, mrv::Audio> songs;
    auto it = songs.find(rate);
    if (it == songs.end())
        it = songs.emplace(rate, song(rate, 180)).first;
    return it->second;
}

void BM_ConvertSong(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const std::vector<mrv::ConversionPath> paths = mrv::conversionPaths();
    if (static_cast<std::size_t>(state.range(1)) >= paths.size()) {
        state.SkipWithError("this processor has no such path");
        return;
    }
    const mrv::ConversionPath path = paths[static_cast<std::size_t>(state.range(1))];
    state.SetLabel(mrv::conversionPathName(path));
    const mrv::Audio& a = songAt(rate);
    static std::map<std::pair<int, int>, Check> checked; // the check is slow: once per rate and path
    const auto key = std::make_pair(rate, static_cast<int>(path));
    if (!checked.count(key)) {
        checked[key] = checkAgainstFormula(a, mrv::makeMsuPcmOn(path, a, -1, 0));
        const Check& c = checked[key];
        std::fprintf(stderr, "%d Hz, %s: max difference to the formula %d LSB, %llu of %zu samples differ\n", rate,
                     mrv::conversionPathName(path), c.maxDiff, static_cast<unsigned long long>(c.differing),
                     formulaSamples(a).size());
    }
    if (checked[key].maxDiff > (rate == 44100 ? 0 : 1)) {
        state.SkipWithError("output differs from the formula");
        return;
    }
    for (auto _ : state) {
        mrv::Bytes pcm = mrv::makeMsuPcmOn(path, a, 30.0, 0);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["max_lsb"] = checked[key].maxDiff;
    state.counters["differing"] = static_cast<double>(checked[key].differing);
}
// Second argument: the index into conversionPaths() (0 portable, then the vector paths this processor has).
BENCHMARK(BM_ConvertSong)
    ->ArgsProduct({{48000, 44100, 32000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Exactly an hour at the lowest rate converts (one frame more is refused before any work).
void BM_ExactlyAnHourAt4kHz(benchmark::State& state)
{
    mrv::Audio a;
    a.sampleRate = 4000;
    a.channels = 1;
    a.samples.assign(4000u * 3600, 0.25f);
    for (auto _ : state) {
        mrv::Bytes pcm = mrv::makeMsuPcm(a, 3600, 0);
        if (pcm.size() != 8 + 4ull * 44100 * 3600)
            state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_ExactlyAnHourAt4kHz)->Iterations(1)->Unit(benchmark::kMillisecond);

// Appends the pages libogg has ready (all of them when flushing).
void takePages(ogg_stream_state& stream, mrv::Bytes& out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

// An Ogg Vorbis file of `seconds` of silence at 44.1 kHz, from libvorbisenc at its lowest quality, its stream
// numbered `serial`. Silence encodes to one packet over and over, so only the first second is encoded and its
// last packet repeated after it: an hour takes milliseconds to make instead of a minute and a half.
mrv::Bytes silentOgg(int channels, int seconds, std::uint32_t serial = 1)
{
    constexpr int kRate = 44100;
    vorbis_info info;
    vorbis_info_init(&info);
    mrv::Bytes out;
    if (vorbis_encode_init_vbr(&info, channels, kRate, -0.1f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));

    ogg_packet headers[3];
    vorbis_analysis_headerout(&dsp, &comment, &headers[0], &headers[1], &headers[2]);
    for (ogg_packet& header : headers)
        ogg_stream_packetin(&stream, &header);
    takePages(stream, out, true); // audio starts on a page of its own

    // The first second, packet by packet; the last one and the step in position it makes are kept.
    float** input = vorbis_analysis_buffer(&dsp, kRate);
    for (int c = 0; c < channels; ++c)
        std::fill_n(input[c], kRate, 0.0f);
    vorbis_analysis_wrote(&dsp, kRate);
    std::vector<unsigned char> last;
    ogg_int64_t position = 0, step = 0, packetNumber = 0;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
            ogg_stream_packetin(&stream, &packet);
            takePages(stream, out, false);
            last.assign(packet.packet, packet.packet + packet.bytes);
            step = packet.granulepos - position;
            position = packet.granulepos;
            packetNumber = packet.packetno;
        }
    }
    // The rest: the same packet, the last one ending the stream exactly at the length asked for.
    const ogg_int64_t end = ogg_int64_t{kRate} * seconds;
    while (step > 0 && position < end) {
        position = std::min(position + step, end);
        ogg_packet packet{};
        packet.packet = last.data();
        packet.bytes = static_cast<long>(last.size());
        packet.granulepos = position;
        packet.packetno = ++packetNumber;
        packet.e_o_s = position == end;
        ogg_stream_packetin(&stream, &packet);
        takePages(stream, out, false);
    }
    takePages(stream, out, true);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Times the import's refusal of `file`, which must fail with `message`. The peak counter is how far the
// process's peak memory grew meanwhile.
void timeRefusal(benchmark::State& state, const mrv::Bytes& file, const std::string& message)
{
    const long peakBefore = peakKilobytes();
    for (auto _ : state) {
        try {
            mrv::decodeAudio(file);
            state.SkipWithError("decoded, not refused");
            return;
        } catch (const std::runtime_error& e) {
            if (e.what() != message) {
                state.SkipWithError(e.what());
                return;
            }
        }
    }
    state.counters["peak_growth_mb"] = static_cast<double>(peakKilobytes() - peakBefore) / 1024;
}

// Refusing random bytes that start as an MP3 may (an ID3v2 header; argument: megabytes). libmpg123 finds
// frames in them now and then: 100 MB gave 88 s of noise, decoded in 1.1 to 1.75 s (Release build, a busy
// 8-core machine). The decoder now gives up once half the file has gone by as junk: 0.48 to 0.85 s, and the
// process's peak memory grows by less than a megabyte.
void BM_RefuseRandomMp3(benchmark::State& state)
{
    mrv::Bytes file(static_cast<std::size_t>(state.range(0)) * 1000000);
    std::mt19937 random(2);
    for (unsigned char& b : file)
        b = static_cast<unsigned char>(random());
    const unsigned char id3v2[10] = {'I', 'D', '3', 4};
    std::copy_n(id3v2, 10, file.begin());
    timeRefusal(state, file, "MP3: could not decode this file");
}
BENCHMARK(BM_RefuseRandomMp3)->Arg(100)->Unit(benchmark::kMillisecond);

// Refusing a nine-channel file of silence (argument: seconds). The peak counter is how far the process's
// peak memory grew while refusing it: 0 once the file is refused on its headers.
void BM_RefuseNineChannelOgg(benchmark::State& state)
{
    const mrv::Bytes file = silentOgg(9, static_cast<int>(state.range(0)));
    timeRefusal(state, file, "too many channels");
    state.counters["file_kb"] = static_cast<double>(file.size()) / 1024;
}
BENCHMARK(BM_RefuseNineChannelOgg)->Arg(120)->Arg(3600)->Unit(benchmark::kMillisecond);

// Ten seconds of stereo silence numbered as the false captures state, then false captures up to `kilobytes`:
//   layout 0: in the bodies of pages of another stream, after the stream's last page, which marks its end;
//   layout 1: the same, but the last page doesn't mark the end, so the pages after it are followed too;
//   layout 2: in no page, after a last page that doesn't mark the end.
mrv::Bytes oggAmongFalseCaptures(std::size_t kilobytes, int layout)
{
    using namespace mrv::fixture;
    mrv::Bytes file = silentOgg(2, 10, kFalseCaptureSerial);
    if (layout != 0) {
        const std::size_t last = oggPages(file).back();
        setOggFlags(file, last, oggFlags(file, last) & ~kOggEnd);
    }
    const std::size_t size = kilobytes * 1024;
    if (layout == 2) {
        const mrv::Bytes captures = falseOggCaptures(size > file.size() ? size - file.size() : 0);
        file.insert(file.end(), captures.begin(), captures.end());
    }
    for (std::uint32_t n = 1; file.size() < size; ++n) {
        const mrv::Bytes body = falseOggCaptures(std::min<std::size_t>(60000, size - file.size()));
        const mrv::Bytes page = oggPage(0x0BADCAFE, n, 0, n, body);
        file.insert(file.end(), page.begin(), page.end());
    }
    return file;
}

// The length the headers state (arguments: kilobytes, layout): ten seconds, whatever follows.
void BM_OggLengthAmongFalseCaptures(benchmark::State& state)
{
    const mrv::Bytes file =
        oggAmongFalseCaptures(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        if (mrv::statedVorbisShape(file).frames != 441000) {
            state.SkipWithError("not the stream's ten seconds");
            return;
        }
    }
    state.counters["file_kb"] = static_cast<double>(file.size()) / 1024;
}
BENCHMARK(BM_OggLengthAmongFalseCaptures)
    ->ArgsProduct({{1024, 10752}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The whole import of such a file, as "Choose..." and the export run it: the header check and the decoding.
void BM_DecodeOggAmongFalseCaptures(benchmark::State& state)
{
    const mrv::Bytes file =
        oggAmongFalseCaptures(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const mrv::Audio a = mrv::decodeAudio(file);
        if (a.samples.size() < 441000u * 2) {
            state.SkipWithError("less than the stream's ten seconds");
            return;
        }
    }
}
BENCHMARK(BM_DecodeOggAmongFalseCaptures)
    ->ArgsProduct({{1024, 10752}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
