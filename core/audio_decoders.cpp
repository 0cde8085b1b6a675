// The three compressed-format adapters: libFLAC, libmpg123 and libvorbisfile, each decoding a whole file held in
// memory into one malloc'ed block of interleaved floats.

#include "core/audio.h"
#include "core/audio_ogg.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>

// The header's ready-made callback sets are for FILE* sources; we read from memory and don't need them.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mrv {

namespace {

// Decoding stops one frame past an hour: enough for the conversion to see that the track is too long, and
// it bounds memory when a tiny file declares a huge amount of audio.
std::uint64_t frameLimit(std::uint64_t rate)
{
    return rate * kLongestTrackSeconds + 1;
}

// The one growing sample block every decoder fills: malloc'ed, handed over to the caller on success and freed
// otherwise.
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

// The file held in memory, read front to back by a library's read callback.
struct MemorySource {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;

    // Copies up to `n` bytes to `out`; 0 at the end.
    std::size_t read(void* out, std::size_t n)
    {
        n = std::min(n, size - pos);
        if (n != 0)
            std::memcpy(out, data + pos, n);
        pos += n;
        return n;
    }
    bool atEnd() const { return pos >= size; }
};

// ---- FLAC ------------------------------------------------------------------------------------------------

struct FlacDecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); } // finishes it first
};
using FlacDecoder = std::unique_ptr<FLAC__StreamDecoder, FlacDecoderDeleter>;

struct FlacState {
    MemorySource source;
    FloatBlock block;
    unsigned channels = 0;
    unsigned rate = 0;
    std::uint64_t frames = 0;
    std::uint64_t limit = 0;
    bool started = false;   // first audio frame seen: channels and rate are fixed from then on
    bool damaged = false;   // libFLAC reported a lost or broken frame and carried on past it
    bool outOfMemory = false;
};

FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    *bytes = static_cast<FlacState*>(client)->source.read(buffer, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool flacEof(const FLAC__StreamDecoder*, void* client)
{
    return static_cast<FlacState*>(client)->source.atEnd();
}

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* client)
{
    auto* s = static_cast<FlacState*>(client);
    const FLAC__FrameHeader& h = frame->header;
    if (h.channels == 0 || h.bits_per_sample == 0 || h.bits_per_sample > 32)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT; // no sample can be made of that
    // A stream that changes shape can't be one interleaved block: it ends where the shape changes.
    if (!s->started) {
        s->started = true;
        s->channels = h.channels;
        s->rate = h.sample_rate;
        s->limit = frameLimit(s->rate);
    } else if (h.channels != s->channels || h.sample_rate != s->rate) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint64_t take = std::min<std::uint64_t>(h.blocksize, s->limit - s->frames);
    if (!s->block.reserveMore(static_cast<std::size_t>(take) * h.channels)) {
        s->outOfMemory = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const float scale = std::ldexp(1.0f, -static_cast<int>(h.bits_per_sample - 1));
    float* out = s->block.end();
    for (std::uint64_t i = 0; i < take; ++i)
        for (unsigned c = 0; c < h.channels; ++c)
            *out++ = static_cast<float>(buffer[c][i]) * scale;
    s->block.grow(static_cast<std::size_t>(take) * h.channels);
    s->frames += take;
    if (s->frames >= s->limit)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT; // an hour and a frame: enough to refuse the track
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

// libFLAC resynchronises on the next frame after each of these; what it still decodes is kept.
void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    static_cast<FlacState*>(client)->damaged = true;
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

std::size_t oggRead(void* out, std::size_t size, std::size_t count, void* source)
{
    if (size == 0)
        return 0;
    auto* src = static_cast<MemorySource*>(source);
    count = std::min(count, (src->size - src->pos) / size);
    return src->read(out, count * size) / size;
}

// An open libvorbisfile stream over a file in memory. Read as a stream (no seek callback): nothing is scanned
// ahead, so a damaged tail costs only the audio after the damage.
class VorbisStream {
public:
    explicit VorbisStream(MemorySource& source)
    {
        const ov_callbacks callbacks = {oggRead, nullptr, nullptr, nullptr};
        open_ = ov_open_callbacks(&source, &file_, nullptr, 0, callbacks) == 0;
    }
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;
    ~VorbisStream()
    {
        if (open_)
            ov_clear(&file_); // a failed open has cleared the handle itself
    }

    explicit operator bool() const { return open_; }
    OggVorbis_File* get() { return &file_; }

private:
    OggVorbis_File file_{};
    bool open_ = false;
};

} // namespace

float* decodeFlac(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                  std::uint64_t* frames)
{
    FlacDecoder decoder(FLAC__stream_decoder_new());
    if (!decoder)
        return nullptr;
    FlacState s;
    s.source = {data, size};
    if (FLAC__stream_decoder_init_stream(decoder.get(), flacRead, nullptr, nullptr, nullptr, flacEof, flacWrite,
                                         flacMetadata, flacError, &s) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return nullptr;
    // A stop at the hour limit or at a change of shape also ends this as false; any decoded audio is handed on
    // all the same, as for the other formats, so a damaged file gives what still decodes.
    const bool ran = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    decoder.reset();
    if (s.outOfMemory)
        return nullptr;
    // Nothing decoded: a file read cleanly up to its stream description has no audio (an empty block says so);
    // anything else could not be decoded.
    const bool describedStream = s.channels != 0 || s.rate != 0;
    if (s.frames == 0 && (!ran || s.damaged || !describedStream))
        return nullptr;
    float* result = s.block.release();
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
    // The format libmpg123 announced last, and the shape of the frames in the block, fixed by the first that
    // decoded. Frames of another shape are left out: in damage they are false syncs the decoder takes for frames
    // on its way back, and one block can't hold a stream that really changes shape.
    unsigned announcedChannels = 0, ch = 0;
    long announcedRate = 0, rate = 0;
    std::uint64_t count = 0, limit = 0;
    bool damaged = false;
    off_t lastErrorAt = -1; // where in the input the last error left the library
    for (;;) {
        if (!block.reserveMore(16384))
            return nullptr;
        std::size_t room = block.room();
        if (ch != 0)
            room = std::min<std::uint64_t>(room, (limit - count) * ch); // never decode past the limit
        std::size_t done = 0;
        const int ret = mpg123_read(mh.h, block.end(), room * sizeof(float), &done);
        if (done) {
            if (announcedChannels == 0 || done % (sizeof(float) * announcedChannels) != 0)
                return nullptr;
            if (ch == 0) {
                ch = announcedChannels;
                rate = announcedRate;
                limit = frameLimit(static_cast<std::uint64_t>(rate));
            }
            if (announcedChannels != ch || announcedRate != rate)
                done = 0;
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
            announcedChannels = static_cast<unsigned>(c);
            announcedRate = r;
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
            // A damaged stretch: read on, libmpg123 looks for the next good frame a step further each time.
            // An error that leaves it where the last one did would come back forever; what decoded is kept.
            damaged = true;
            const off_t at = mpg123_tell_stream(mh.h);
            if (at < 0 || at == lastErrorAt)
                break;
            lastErrorAt = at;
        }
    }
    // No frame found, or damage and nothing decoded around it. Frames found but none decoded (all of them
    // gapless padding, say) have a shape and no audio.
    if (announcedChannels == 0 || (count == 0 && damaged))
        return nullptr;
    if (count == 0) {
        ch = announcedChannels;
        rate = announcedRate;
    }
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
    // A track is the file's first stream, and libvorbisfile, reading on, would go into the next: when that one
    // has the same serial number it doesn't even see it begin, and decodes its packets with the first one's
    // setup. So it is handed no more of the file than the track's pages.
    MemorySource source{data, oggVorbisTrack(data, size).end};
    VorbisStream stream(source);
    if (!stream)
        return nullptr;
    const vorbis_info* info = ov_info(stream.get(), -1);
    if (!info || info->channels <= 0 || info->rate <= 0)
        return nullptr;
    const int ch = info->channels;
    const long rate = info->rate;
    const std::uint64_t limit = frameLimit(static_cast<std::uint64_t>(rate));

    FloatBlock block;
    std::uint64_t count = 0;
    while (count < limit) {
        float** pcm = nullptr;
        int link = 0;
        const int want = static_cast<int>(std::min<std::uint64_t>(4096, limit - count));
        const long got = ov_read_float(stream.get(), &pcm, want, &link);
        if (got == OV_HOLE)
            continue; // pages lost or damaged: decoding goes on after the gap
        if (got <= 0)
            break;    // the end, or damage it can't get past: keep what decoded
        // Where the track's end couldn't be found ahead, the decoder moving on to the next stream (links count
        // from 0, the file's first) ends it.
        if (link != 0)
            break;
        const std::size_t n = static_cast<std::size_t>(got);
        if (!block.reserveMore(n * ch))
            return nullptr;
        float* out = block.end();
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < ch; ++c)
                *out++ = pcm[c][i];
        block.grow(n * ch);
        count += n;
    }
    if (count == 0)
        return nullptr; // an Ogg stream with no audio counts as undecodable
    float* result = block.release();
    if (result) {
        *channels = static_cast<unsigned>(ch);
        *sampleRate = static_cast<unsigned>(rate);
        *frames = count;
    }
    return result;
}

} // namespace mrv
