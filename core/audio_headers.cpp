// What the headers of a FLAC or Ogg Vorbis file state about its audio, read without decoding any of it. A file
// of a few kilobytes can state nine channels or hours of audio, and decoding it whole to find out would take
// gigabytes: decodeAudio checks these facts first. The pages of an Ogg file's track are followed here, and the
// Ogg decoder is handed no more of the file than they cover.

#include "core/audio_ogg.h"
#include "core/audio.h"
#include "core/byte_io.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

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
constexpr std::size_t kOggChecksum = 22;
constexpr std::size_t kOggSegments = 26;
constexpr std::size_t kOggHeaderSize = 27;
constexpr std::size_t kOggMostSegments = 255;
constexpr std::size_t kOggLargestPage = kOggHeaderSize + kOggMostSegments + kOggMostSegments * 255;

// The pages of an Ogg file in memory, front to back, as libogg's page finder hands them to the decoder: a page
// whose checksum holds is taken whole and the search goes on right after it, so nothing in its body is looked
// at; anywhere else the search moves on to the next "OggS". A page that runs past the end of the file ends the
// pages, as libogg then waits for bytes that never come.
// libogg checks the checksum of every capture it meets, however many of them overlap: bytes made so that every
// few of them look like a page header cost it a page's length each. Here the captures that turn out not to be
// pages may cost as many bytes as the file holds, plus one largest page; the search gives up at the capture that
// would cost more. Damage in a real file holds few "OggS", so only such made-up bytes ever reach that limit.
class OggPageFinder {
public:
    OggPageFinder(const unsigned char* data, std::size_t size)
        : data_(data), size_(size), budget_(size + kOggLargestPage)
    {
    }

    // The next page; false when there is none (or the search gave up).
    bool next(ogg_page& page)
    {
        if (putBack_) {
            page = *putBack_;
            putBack_.reset();
            return true;
        }
        static constexpr unsigned char kCapture[] = {'O', 'g', 'g', 'S'};
        while (!gaveUp_) {
            at_ = static_cast<std::size_t>(
                std::search(data_ + at_, data_ + size_, std::begin(kCapture), std::end(kCapture)) - data_);
            if (!fits(size_, at_, kOggHeaderSize))
                return false;
            const std::size_t headerLength = kOggHeaderSize + data_[at_ + kOggSegments];
            if (!fits(size_, at_, headerLength))
                return false;
            std::size_t length = headerLength;
            for (std::size_t i = kOggHeaderSize; i < headerLength; ++i)
                length += data_[at_ + i];
            if (!fits(size_, at_, length))
                return false;
            // Only what turns out not to be a page is paid for, but a capture that could cost more than is left
            // isn't checked at all.
            if (length > budget_) {
                gaveUp_ = true;
                return false;
            }
            if (intact(headerLength, length)) {
                // libogg reads these pointers only; the file is never written.
                page.header = const_cast<unsigned char*>(data_ + at_);
                page.header_len = static_cast<long>(headerLength);
                page.body = page.header + headerLength;
                page.body_len = static_cast<long>(length - headerLength);
                at_ += length;
                return true;
            }
            budget_ -= length;
            ++at_;
        }
        return false;
    }

    // Makes the page that next() gave last the one it gives next again.
    void putBack(const ogg_page& page) { putBack_ = page; }

    // Where a page given by next() starts and ends in the file.
    std::size_t startOf(const ogg_page& page) const { return static_cast<std::size_t>(page.header - data_); }
    std::size_t endOf(const ogg_page& page) const
    {
        return startOf(page) + static_cast<std::size_t>(page.header_len + page.body_len);
    }
    // How far the pages could be followed: the end of the file, or the capture at which the search gave up.
    std::size_t reach() const { return gaveUp_ ? at_ : size_; }

private:
    // True when the `length` bytes at the capture are one page with a correct checksum (computed, as Ogg
    // defines it, with the checksum field zeroed).
    bool intact(std::size_t headerLength, std::size_t length) const
    {
        unsigned char header[kOggHeaderSize + kOggMostSegments];
        std::memcpy(header, data_ + at_, headerLength);
        ogg_page copy{header, static_cast<long>(headerLength), const_cast<unsigned char*>(data_ + at_ + headerLength),
                      static_cast<long>(length - headerLength)};
        ogg_page_checksum_set(&copy);
        return std::memcmp(header + kOggChecksum, data_ + at_ + kOggChecksum, 4) == 0;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t budget_;
    bool gaveUp_ = false;
    std::optional<ogg_page> putBack_;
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

// The first stream of the next link that carries Vorbis: each stream of a link opens with a page of its own, and
// another kind (a video, say) may come first. Its identification header is then the next packet out of it.
std::unique_ptr<OggStream> firstVorbisStream(OggPageFinder& pages, ogg_packet& identification)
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
bool readRemainingHeaders(OggPageFinder& pages, OggStream& stream, VorbisHeaders& headers)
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
class StartPosition {
public:
    // Takes the stream's audio pages one by one until the start is known.
    void take(ogg_page& page, OggStream& stream, VorbisHeaders& headers)
    {
        stream.add(page);
        ogg_packet packet;
        for (int got; (got = stream.packet(packet)) != 0;) {
            const long block = got == 1 ? headers.blockSize(packet) : -1; // lost packets count for nothing
            if (block < 0)
                continue;
            if (previousBlock_ >= 0)
                decoded_ += (previousBlock_ + block) / 4;
            previousBlock_ = block;
        }
        const std::int64_t position = ogg_page_granulepos(&page);
        if (position == -1) // no packet ends on this page
            return;
        // A position below the audio before it (any negative one among them) says that audio was cut off the
        // start: the stream then starts at 0. Compared rather than subtracted, as a position can be anything.
        value_ = position < decoded_ ? 0 : position - decoded_;
    }
    bool known() const { return value_ >= 0; }
    std::int64_t value() const { return value_; }

private:
    std::int64_t decoded_ = 0;
    long previousBlock_ = -1;
    std::int64_t value_ = -1;
};

// Follows the stream's audio pages to its end and returns where that is; `frames` gets the length they
// state, from the start position to the last position a page of the stream states (when it lies after it).
std::size_t followToEnd(OggPageFinder& pages, OggStream& stream, VorbisHeaders& headers, std::int64_t& frames)
{
    StartPosition start;
    std::int64_t last = -1; // -1 states no position, and other negative ones state none that can end a track
    std::size_t end = 0;
    for (ogg_page page;;) {
        if (!pages.next(page)) {
            end = pages.reach();
            break;
        }
        // Another stream beginning ends this one, whatever its serial number: encoders that give every stream
        // of a chained file the same one leave nothing else to see the next stream by. Its page is left for the
        // next link.
        if (ogg_page_bos(&page)) {
            end = pages.startOf(page);
            pages.putBack(page);
            break;
        }
        if (!stream.owns(page))
            continue;
        if (!start.known())
            start.take(page, stream, headers);
        if (const std::int64_t position = ogg_page_granulepos(&page); position >= 0)
            last = position;
        if (ogg_page_eos(&page)) {
            end = pages.endOf(page);
            break;
        }
    }
    if (start.known() && last > start.value())
        frames = last - start.value();
    return end;
}

// One link of a chained file, read from its first page: the shape its Vorbis stream states and where its pages
// end.
struct OggLink {
    AudioShape stated;     // channels and rate from its identification header, frames from its pages
    int serial = 0;        // its Vorbis stream's serial number
    bool followed = false; // its headers read and its pages followed to its end
    std::size_t end = 0;   // where its pages end, once followed
};

OggLink readLink(OggPageFinder& pages)
{
    OggLink link;
    ogg_packet identification;
    const std::unique_ptr<OggStream> stream = firstVorbisStream(pages, identification);
    VorbisHeaders headers;
    if (!stream || !headers.read(identification))
        return link;
    link.stated = {.channels = headers.info().channels, .sampleRate = headers.info().rate};
    link.serial = stream->serial();
    if (readRemainingHeaders(pages, *stream, headers)) {
        link.end = followToEnd(pages, *stream, headers, link.stated.frames);
        link.followed = true;
    }
    return link;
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

OggVorbisTrack oggVorbisTrack(const unsigned char* data, std::size_t size)
{
    OggPageFinder pages(data, size);
    const OggLink first = readLink(pages);
    OggVorbisTrack track{.stated = first.stated, .end = first.followed ? first.end : pages.reach(), .links = 1};
    for (OggLink last = first; last.followed;) {
        // libvorbisfile sees the next link begin only by a first page of another serial number than the stream
        // it decodes: it would take a link whose first page has the same one for more of that stream.
        ogg_page page;
        if (!pages.next(page) || ogg_page_serialno(&page) == last.serial)
            break;
        pages.putBack(page);
        const OggLink link = readLink(pages);
        if (!link.followed || link.stated.channels != first.stated.channels ||
            link.stated.sampleRate != first.stated.sampleRate)
            break;
        // Lengths are positions, which can be anything: the sum stops at the greatest there is.
        constexpr std::int64_t kGreatest = std::numeric_limits<std::int64_t>::max();
        track.stated.frames = link.stated.frames > kGreatest - track.stated.frames
                                  ? kGreatest
                                  : track.stated.frames + link.stated.frames;
        track.end = link.end;
        ++track.links;
        last = link;
    }
    return track;
}

AudioShape statedVorbisShape(const Bytes& file)
{
    return oggVorbisTrack(file.data(), file.size()).stated;
}

} // namespace mrv
