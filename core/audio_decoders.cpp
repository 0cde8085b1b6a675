// The three compressed-format adapters: libFLAC, libmpg123 and stb_vorbis, each decoding a whole file held in
// memory into one malloc'ed block of interleaved floats.

#include "core/audio.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mrv {

namespace {

// Decoding stops one frame past an hour: enough for the conversion to see that the track is too long, and
// it bounds memory when a tiny file declares a huge amount of audio.
std::uint64_t frameLimit(std::uint64_t rate)
{
    return rate * 3600 + 1;
}

// A growing malloc'ed float block, handed over to the caller on success and freed otherwise.
class FloatBlock {
public:
    FloatBlock() = default;
    FloatBlock(const FloatBlock&) = delete;
    FloatBlock& operator=(const FloatBlock&) = delete;
    ~FloatBlock() { std::free(data_); }

    // Makes room for `floats` more values; false when the allocator refuses.
    bool reserveMore(std::size_t floats)
    {
        if (floats <= capacity_ - used_)
            return true;
        if (floats > SIZE_MAX / sizeof(float) / 2 - used_)
            return false;
        std::size_t want = std::max(used_ + floats, capacity_ * 2);
        want = std::max<std::size_t>(want, 4096);
        if (want > SIZE_MAX / sizeof(float))
            return false;
        void* grown = std::realloc(data_, want * sizeof(float));
        if (!grown)
            return false;
        data_ = static_cast<float*>(grown);
        capacity_ = want;
        return true;
    }
    float* end() { return data_ + used_; }
    void grow(std::size_t floats) { used_ += floats; }
    std::size_t used() const { return used_; }
    std::size_t room() const { return capacity_ - used_; }

    // Hands the block over; an empty result still gets a real allocation so that "no frames" isn't null.
    float* release()
    {
        if (!data_ && !reserveMore(1))
            return nullptr;
        float* out = data_;
        data_ = nullptr;
        capacity_ = used_ = 0;
        return out;
    }

private:
    float* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

// ---- FLAC ------------------------------------------------------------------------------------------------

struct FlacState {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    FloatBlock block;
    unsigned channels = 0;
    unsigned rate = 0;
    std::uint64_t frames = 0;
    std::uint64_t limit = 0;
    bool started = false; // first audio frame seen: channels and rate are fixed from then on
    bool failed = false;  // libFLAC may still report a clean end after its error callback fired
    bool full = false;    // stopped on purpose at the frame limit
};

FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto* s = static_cast<FlacState*>(client);
    const std::size_t n = std::min(*bytes, s->size - s->pos);
    if (n == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, s->data + s->pos, n);
    s->pos += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool flacEof(const FLAC__StreamDecoder*, void* client)
{
    auto* s = static_cast<FlacState*>(client);
    return s->pos >= s->size;
}

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* client)
{
    auto* s = static_cast<FlacState*>(client);
    const FLAC__FrameHeader& h = frame->header;
    if (!s->started) {
        s->started = true;
        s->channels = h.channels;
        s->rate = h.sample_rate;
        s->limit = frameLimit(s->rate);
    } else if (h.channels != s->channels || h.sample_rate != s->rate) {
        s->failed = true; // a stream that changes shape can't be one interleaved block
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (h.channels == 0 || h.bits_per_sample == 0 || h.bits_per_sample > 32) {
        s->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint64_t take = std::min<std::uint64_t>(h.blocksize, s->limit - s->frames);
    if (!s->block.reserveMore(static_cast<std::size_t>(take) * h.channels)) {
        s->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const float scale = std::ldexp(1.0f, -static_cast<int>(h.bits_per_sample - 1));
    float* out = s->block.end();
    for (std::uint64_t i = 0; i < take; ++i)
        for (unsigned c = 0; c < h.channels; ++c)
            *out++ = static_cast<float>(buffer[c][i]) * scale;
    s->block.grow(static_cast<std::size_t>(take) * h.channels);
    s->frames += take;
    if (s->frames >= s->limit) {
        s->full = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* meta, void* client)
{
    auto* s = static_cast<FlacState*>(client);
    if (meta->type == FLAC__METADATA_TYPE_STREAMINFO && !s->started) {
        s->channels = meta->data.stream_info.channels;
        s->rate = meta->data.stream_info.sample_rate;
    }
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    static_cast<FlacState*>(client)->failed = true;
}

// ---- MP3 -------------------------------------------------------------------------------------------------

struct Mpg123Handle {
    mpg123_handle* h = nullptr;
    ~Mpg123Handle()
    {
        if (h) {
            mpg123_close(h);
            mpg123_delete(h);
        }
    }
};

bool mpg123Ready()
{
    static const bool ok = mpg123_init() == MPG123_OK;
    return ok;
}

// ---- Ogg Vorbis ------------------------------------------------------------------------------------------

// stb_vorbis trusts the length fields of the comment header: a vendor or comment length of 0xFFFFFFFF makes it
// allocate nothing and write before the block, and a huge comment count makes it free pointers it never set.
// The header is checked here first, read the way the library reads it: the identification packet is the
// first 30 bytes of the first page, and the comment packet starts with the next page and runs over lacing
// segments, across pages, until one shorter than 255 bytes.
bool vorbisCommentHeaderSane(const unsigned char* data, std::size_t size)
{
    auto pageAt = [&](std::size_t pos, std::size_t& segments) {
        if (pos > size || size - pos < 27 || std::memcmp(data + pos, "OggS", 4) != 0)
            return false;
        segments = data[pos + 26];
        return size - pos - 27 >= segments;
    };
    std::size_t segments = 0;
    if (!pageAt(0, segments))
        return false;
    std::size_t pos = 27 + segments + 30;

    Bytes packet;
    for (bool complete = false; !complete;) {
        if (!pageAt(pos, segments))
            return false;
        const unsigned char* lacing = data + pos + 27;
        std::size_t body = pos + 27 + segments;
        for (std::size_t i = 0; i < segments && !complete; ++i) {
            if (size - body < lacing[i])
                return false;
            packet.insert(packet.end(), data + body, data + body + lacing[i]);
            body += lacing[i];
            complete = lacing[i] < 255;
        }
        if (segments == 0)
            return false;
        pos = body;
    }

    if (packet.size() < 7 || packet[0] != 3 || std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
        return true; // not a comment header: the library refuses it on its own
    std::size_t at = 7;
    auto field = [&](std::uint32_t& v) {
        if (packet.size() - at < 4)
            return false;
        v = std::uint32_t(packet[at]) | std::uint32_t(packet[at + 1]) << 8 | std::uint32_t(packet[at + 2]) << 16 |
            std::uint32_t(packet[at + 3]) << 24;
        at += 4;
        return true;
    };
    std::uint32_t length = 0, count = 0;
    if (!field(length) || length > packet.size() - at)
        return false;
    at += length;
    if (!field(count) || count > (packet.size() - at) / 4)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!field(length) || length > packet.size() - at)
            return false;
        at += length;
    }
    return true;
}

} // namespace

float* decodeFlac(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                  std::uint64_t* frames)
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder)
        return nullptr;
    FlacState s;
    s.data = data;
    s.size = size;
    float* result = nullptr;
    if (FLAC__stream_decoder_init_stream(decoder, flacRead, nullptr, nullptr, nullptr, flacEof, flacWrite,
                                         flacMetadata, flacError, &s) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        const bool ran = FLAC__stream_decoder_process_until_end_of_stream(decoder);
        const bool seenHeader = s.channels != 0 || s.rate != 0 || s.started;
        if ((ran || s.full) && !s.failed && seenHeader)
            result = s.block.release();
        FLAC__stream_decoder_finish(decoder);
    }
    FLAC__stream_decoder_delete(decoder);
    if (result) {
        *channels = s.channels;
        *sampleRate = s.rate;
        *frames = s.frames;
    }
    return result;
}

float* decodeMp3(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                 std::uint64_t* frames)
{
    if (!mpg123Ready())
        return nullptr;
    Mpg123Handle mh;
    int err = MPG123_OK;
    mh.h = mpg123_new(nullptr, &err);
    if (!mh.h)
        return nullptr;
    if (mpg123_param(mh.h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET, 0) != MPG123_OK ||
        mpg123_format_none(mh.h) != MPG123_OK)
        return nullptr;
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(mh.h) != MPG123_OK)
        return nullptr;

    constexpr std::size_t feedChunk = 64 * 1024; // fed as asked for, so the library never holds a second copy
    std::size_t fed = 0;
    FloatBlock block;
    unsigned ch = 0;
    long rate = 0;
    std::uint64_t count = 0, limit = 0;
    for (;;) {
        if (!block.reserveMore(16384))
            return nullptr;
        std::size_t room = block.room();
        if (ch != 0)
            room = std::min<std::uint64_t>(room, (limit - count) * ch); // never decode past the limit
        std::size_t done = 0;
        const int ret = mpg123_read(mh.h, block.end(), room * sizeof(float), &done);
        if (done) {
            if (ch == 0 || done % (sizeof(float) * ch) != 0)
                return nullptr;
            block.grow(done / sizeof(float));
            count += done / sizeof(float) / ch;
            if (count >= limit)
                break;
        }
        if (ret == MPG123_NEW_FORMAT) {
            long r = 0;
            int c = 0, enc = 0;
            if (mpg123_getformat(mh.h, &r, &c, &enc) != MPG123_OK || enc != MPG123_ENC_FLOAT_32 || c < 1 || r <= 0)
                return nullptr;
            if (ch != 0 && (static_cast<unsigned>(c) != ch || r != rate))
                return nullptr; // one block can't hold a stream that changes shape
            ch = static_cast<unsigned>(c);
            rate = r;
            limit = frameLimit(static_cast<std::uint64_t>(rate));
        } else if (ret == MPG123_NEED_MORE) {
            if (fed >= size)
                break; // all input used
            const std::size_t n = std::min(feedChunk, size - fed);
            if (mpg123_feed(mh.h, data + fed, n) != MPG123_OK)
                return nullptr;
            fed += n;
        } else if (ret == MPG123_DONE) {
            break;
        } else if (ret != MPG123_OK) {
            return nullptr;
        }
    }
    if (ch == 0)
        return nullptr; // never found a frame
    float* result = block.release();
    if (result) {
        *channels = ch;
        *sampleRate = static_cast<unsigned>(rate);
        *frames = count;
    }
    return result;
}

float* decodeVorbis(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                    std::uint64_t* frames)
{
    if (size > static_cast<std::size_t>(INT_MAX) || !vorbisCommentHeaderSane(data, size))
        return nullptr;
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_memory(data, static_cast<int>(size), &error, nullptr);
    if (!v)
        return nullptr;
    const stb_vorbis_info info = stb_vorbis_get_info(v);
    if (info.channels <= 0) {
        stb_vorbis_close(v);
        return nullptr;
    }
    const std::size_t ch = static_cast<std::size_t>(info.channels);
    const std::uint64_t limit = frameLimit(info.sample_rate);

    // Counted in size_t throughout; the library takes an int count of floats, so each call asks for at most
    // what fits in one.
    std::size_t capacity = 1048576;
    std::size_t used = 0;
    auto* block = static_cast<float*>(std::malloc(ch * sizeof(float) * capacity));
    while (block && used < limit) {
        if (capacity - used < 4096 && capacity < limit) {
            const std::size_t grown = capacity * 2;
            void* p = grown <= SIZE_MAX / sizeof(float) / ch ? std::realloc(block, ch * sizeof(float) * grown)
                                                              : nullptr;
            if (!p) {
                std::free(block);
                block = nullptr;
                break;
            }
            block = static_cast<float*>(p);
            capacity = grown;
        }
        std::size_t roomFrames = std::min<std::uint64_t>(capacity, limit) - used;
        roomFrames = std::min<std::size_t>(roomFrames, static_cast<std::size_t>(INT_MAX) / ch);
        const int got = stb_vorbis_get_samples_float_interleaved(v, info.channels, block + used * ch,
                                                                 static_cast<int>(roomFrames * ch));
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    stb_vorbis_close(v);
    if (!block || used == 0) {
        std::free(block);
        return nullptr; // an Ogg stream with no audio counts as undecodable
    }
    *channels = static_cast<unsigned>(info.channels);
    *sampleRate = info.sample_rate;
    *frames = used;
    return block;
}

} // namespace mrv
