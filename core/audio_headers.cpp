// What the headers of a FLAC or Ogg Vorbis file state about its audio, read without decoding any of it. A file
// of a few kilobytes can state nine channels or hours of audio, and decoding it whole to find out would take
// gigabytes: decodeAudio checks these facts first.

#include "core/audio.h"
#include "core/byte_io.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace mrv {

namespace {

// ---- FLAC ------------------------------------------------------------------------------------------------

// A FLAC file opens with "fLaC" and its STREAMINFO block: a block header (last-block flag and type 0, then a
// 24-bit length), then 34 bytes whose bytes 10-17 pack, big-endian, the sample rate (20 bits), channels - 1
// (3 bits), bits per sample - 1 (5 bits) and the total frames (36 bits, 0 = not known).
constexpr std::size_t kFlacBlockHeader = 4;
constexpr std::size_t kStreamInfo = 8;
constexpr std::size_t kStreamInfoSize = 34;
constexpr std::size_t kStreamInfoPacked = kStreamInfo + 10; // rate, channels, bits and the top of the total
constexpr std::size_t kStreamInfoTotalLow = kStreamInfo + 14;

// ---- Ogg -------------------------------------------------------------------------------------------------

// An Ogg page header: "OggS", version, flags, granule position (8 bytes), serial number (4), sequence number
// (4), checksum (4), segment count, then one lacing value per segment giving the body's length.
constexpr std::size_t kOggGranule = 6;
constexpr std::size_t kOggSerial = 14;
constexpr std::size_t kOggSegments = 26;
constexpr std::size_t kOggHeaderSize = 27;
constexpr std::size_t kOggFeedStep = 4096; // the headers come in a few kilobytes; no need to hand libogg more

// libogg's page finder: it steps over garbage and over pages whose checksum fails.
class OggSync {
public:
    OggSync() { ogg_sync_init(&sync_); }
    OggSync(const OggSync&) = delete;
    OggSync& operator=(const OggSync&) = delete;
    ~OggSync() { ogg_sync_clear(&sync_); }

    // Hands libogg `n` more bytes; false when it can't take them.
    bool feed(const unsigned char* data, std::size_t n)
    {
        char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(n));
        if (!buffer)
            return false;
        std::memcpy(buffer, data, n);
        return ogg_sync_wrote(&sync_, static_cast<long>(n)) == 0;
    }
    // The next intact page of what was fed, garbage skipped; false when more bytes are needed.
    bool nextPage(ogg_page& page)
    {
        int got;
        while ((got = ogg_sync_pageout(&sync_, &page)) < 0) {
        }
        return got == 1;
    }
    // True when what was fed begins with an intact page.
    bool startsWithPage(ogg_page& page) { return ogg_sync_pageseek(&sync_, &page) > 0; }

private:
    ogg_sync_state sync_{};
};

// The pages of a file in memory, front to back.
class OggPages {
public:
    explicit OggPages(const Bytes& file) : file_(file) {}

    bool next(ogg_page& page)
    {
        while (!sync_.nextPage(page)) {
            if (fed_ >= file_.size())
                return false;
            const std::size_t n = std::min(kOggFeedStep, file_.size() - fed_);
            if (!sync_.feed(file_.data() + fed_, n))
                return false;
            fed_ += n;
        }
        return true;
    }

private:
    const Bytes& file_;
    std::size_t fed_ = 0;
    OggSync sync_;
};

// One logical stream's packets, put together from its pages.
class OggStream {
public:
    explicit OggStream(int serial) : serial_(serial) { ogg_stream_init(&state_, serial); }
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;
    ~OggStream() { ogg_stream_clear(&state_); } // safe after a failed init too: it clears what it has

    int serial() const { return serial_; }
    bool owns(ogg_page& page) const { return ogg_page_serialno(&page) == serial_; }
    void add(ogg_page& page) { ogg_stream_pagein(&state_, &page); }
    // 1: a packet; 0: more pages needed; -1: packets were lost before this point.
    int packet(ogg_packet& packet) { return ogg_stream_packetout(&state_, &packet); }

private:
    ogg_stream_state state_{};
    int serial_;
};

// The three Vorbis headers as libvorbis reads them: the identification header (channels, rate), the comments,
// and the setup header (the block sizes of the packets).
class VorbisHeaders {
public:
    VorbisHeaders()
    {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    VorbisHeaders(const VorbisHeaders&) = delete;
    VorbisHeaders& operator=(const VorbisHeaders&) = delete;
    ~VorbisHeaders()
    {
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }

    // Reads the next header; false when the packet isn't the header that comes next.
    bool read(ogg_packet& packet)
    {
        if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0)
            return false;
        ++count_;
        return true;
    }
    bool complete() const { return count_ == 3; }
    const vorbis_info& info() const { return info_; }
    // The samples of an audio packet's block (twice what it adds to the stream, as blocks overlap by half).
    long blockSize(ogg_packet& packet) { return vorbis_packet_blocksize(&info_, &packet); }

private:
    vorbis_info info_{};
    vorbis_comment comment_{};
    int count_ = 0;
};

// The stream of the first link that carries Vorbis: each stream of a link opens with a page of its own, and
// another kind (a video, say) may come first. Its identification header is then the next packet out of it.
std::unique_ptr<OggStream> firstVorbisStream(OggPages& pages, ogg_packet& identification)
{
    ogg_page page;
    while (pages.next(page) && ogg_page_bos(&page)) {
        auto stream = std::make_unique<OggStream>(ogg_page_serialno(&page));
        stream->add(page);
        if (stream->packet(identification) == 1 && vorbis_synthesis_idheader(&identification))
            return stream;
    }
    return nullptr;
}

// Reads the comment and setup headers; false when the stream ends or breaks first.
bool readRemainingHeaders(OggPages& pages, OggStream& stream, VorbisHeaders& headers)
{
    ogg_page page;
    ogg_packet packet;
    while (!headers.complete()) {
        const int got = stream.packet(packet);
        if (got < 0 || (got == 1 && !headers.read(packet)))
            return false;
        if (got == 0) {
            // The other streams of the link are stepped over; the stream itself starting again is a new link.
            if (!pages.next(page) || (ogg_page_bos(&page) && stream.owns(page)))
                return false;
            if (stream.owns(page))
                stream.add(page);
        }
    }
    return true;
}

// The stream's position before its first sample, counted as libvorbisfile counts it: the first page on which
// a packet ends states the position after it, and the packets up to there give how much audio that is. It is
// not 0 in a file cut out of a live broadcast, so the last page's position alone would overstate the length.
// -1 when no such page comes.
std::int64_t startPosition(OggPages& pages, OggStream& stream, VorbisHeaders& headers)
{
    std::int64_t decoded = 0;
    long previousBlock = -1;
    ogg_page page;
    ogg_packet packet;
    while (pages.next(page) && !ogg_page_bos(&page)) {
        if (!stream.owns(page))
            continue;
        stream.add(page);
        for (int got; (got = stream.packet(packet)) != 0;) {
            const long block = got == 1 ? headers.blockSize(packet) : -1; // lost packets count for nothing
            if (block < 0)
                continue;
            if (previousBlock >= 0)
                decoded += (previousBlock + block) / 4;
            previousBlock = block;
        }
        const std::int64_t position = ogg_page_granulepos(&page);
        if (position != -1)
            return std::max<std::int64_t>(0, position - decoded);
    }
    return -1;
}

// True when the `length` bytes at `at` are one whole page with a correct checksum.
bool intactPage(const Bytes& file, std::size_t at, std::size_t length)
{
    OggSync sync;
    ogg_page page;
    return sync.feed(file.data() + at, length) && sync.startsWithPage(page);
}

// The position stated by the last intact page of stream `serial` that states one, found from the end of the
// file: the pages of later links of a chained file and garbage after the stream are stepped over, and only a
// page that names the stream has its checksum checked. -1 when there is none.
std::int64_t lastPosition(const Bytes& file, int serial)
{
    static constexpr unsigned char kCapture[] = {'O', 'g', 'g', 'S'};
    for (auto end = file.end();;) {
        const auto found = std::find_end(file.begin(), end, std::begin(kCapture), std::end(kCapture));
        if (found == end)
            return -1;
        end = found + (sizeof kCapture - 1); // the next search finds only a page that starts before this one
        const std::size_t at = static_cast<std::size_t>(found - file.begin());
        if (!fits(file, at, kOggHeaderSize))
            continue;
        const std::size_t segments = file[at + kOggSegments];
        if (!fits(file, at + kOggHeaderSize, segments))
            continue;
        std::size_t length = kOggHeaderSize + segments;
        for (std::size_t i = 0; i < segments; ++i)
            length += file[at + kOggHeaderSize + i];
        if (!fits(file, at, length) || static_cast<int>(readU32(file, at + kOggSerial)) != serial)
            continue;
        const auto position = static_cast<std::int64_t>(readU32(file, at + kOggGranule) |
                                                        std::uint64_t(readU32(file, at + kOggGranule + 4)) << 32);
        if (position >= 0 && intactPage(file, at, length))
            return position;
    }
}

} // namespace

AudioShape statedFlacShape(const Bytes& file)
{
    AudioShape stated;
    // libFLAC refuses a file that doesn't open with a whole STREAMINFO block; such a file states nothing.
    if (!fits(file, kStreamInfo, kStreamInfoSize) || (file[kFlacBlockHeader] & 0x7F) != 0 ||
        readBe(file, kFlacBlockHeader + 1, 3) < kStreamInfoSize)
        return stated;
    const std::uint32_t packed = readBe(file, kStreamInfoPacked, 4);
    stated.sampleRate = packed >> 12;
    stated.channels = ((packed >> 9) & 0x7) + 1;
    const std::uint64_t total = std::uint64_t(packed & 0xF) << 32 | readBe(file, kStreamInfoTotalLow, 4);
    stated.frames = static_cast<std::int64_t>(total);
    return stated;
}

AudioShape statedVorbisShape(const Bytes& file)
{
    AudioShape stated;
    OggPages pages(file);
    ogg_packet identification;
    const std::unique_ptr<OggStream> stream = firstVorbisStream(pages, identification);
    VorbisHeaders headers;
    if (!stream || !headers.read(identification))
        return stated;
    stated.channels = headers.info().channels;
    stated.sampleRate = headers.info().rate;

    // The length: from the start position to the position the stream's last page states. A later link of a
    // chained file decodes only when it has the same shape, so the first link's length is the least that decodes.
    if (!readRemainingHeaders(pages, *stream, headers))
        return stated;
    const std::int64_t start = startPosition(pages, *stream, headers);
    const std::int64_t end = start < 0 ? -1 : lastPosition(file, stream->serial());
    if (end > start)
        stated.frames = end - start;
    return stated;
}

} // namespace mrv
