// The three compressed-format adapters: libFLAC, libmpg123 and libvorbisfile, each decoding a whole file held in
// memory into one malloc'ed block of interleaved floats.

#include "core/audio.h"
#include "core/audio_ogg.h"
#include "core/byte_io.h"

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
#include <new>

namespace mrv {

namespace {

// Decoding stops one frame past an hour: enough for the conversion to see that the track is too long, and
// it bounds memory when a tiny file declares a huge amount of audio.
std::uint64_t frameLimit(std::uint64_t rate)
{
    return rate * kLongestTrackSeconds + 1;
}

// The most samples a byte of a compressed file decodes to in real music: an MP3 file holds at most some 50 per byte,
// a low-bitrate Ogg Vorbis file some 20.
constexpr std::uint64_t kMostSamplesPerByte = 64;

// The samples a decoder will give for a `fileBytes` file of `channels` channels whose headers state `stated` frames:
// never more than `limit` frames, and never more than the file can hold in real music, so that a few bytes that
// claim an hour don't take gigabytes. 0 when they state none: a length nobody stated is not guessed.
std::size_t expectedSamples(std::uint64_t stated, std::uint64_t limit, unsigned channels, std::size_t fileBytes)
{
    if (stated == 0)
        return 0;
    const std::uint64_t frames = std::min(stated, limit);
    const std::uint64_t most = std::min<std::uint64_t>(fileBytes, UINT64_MAX / kMostSamplesPerByte) *
                               kMostSamplesPerByte;
    const std::uint64_t samples = frames > most / std::max(channels, 1u) ? most : frames * channels;
    return static_cast<std::size_t>(std::min<std::uint64_t>(samples, SIZE_MAX));
}

// The one growing sample block every decoder fills: from the C allocator, handed over to the caller on success
// and freed otherwise.
class FloatBlock {
public:
    FloatBlock() = default;
    FloatBlock(const FloatBlock&) = delete;
    FloatBlock& operator=(const FloatBlock&) = delete;
    ~FloatBlock() { std::free(data_); }

    // The values the stream's headers say the block will hold (see expectedSamples; 0: unknown): the block takes
    // that much at once instead of growing towards it.
    void expect(std::size_t floats) { expected_ = floats; }

    // Makes room for `floats` more values; false when the allocator refuses.
    bool reserveMore(std::size_t floats)
    {
        if (floats <= capacity_ - used_)
            return true;
        if (floats > SIZE_MAX / sizeof(float) / 2 - used_)
            return false;
        const std::size_t need = used_ + floats;
        std::size_t want = std::max(need, capacity_ * 2);
        want = std::max<std::size_t>(want, 4096);
        if (want > SIZE_MAX / sizeof(float))
            return false;
        // Without a stated length, or past it (headers that understate the length), the block doubles; a large
        // block grows by realloc, which moves page tables, not bytes.
        if (expected_ >= need && growTo(expected_))
            return true;
        return growTo(want);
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
    bool growTo(std::size_t floats)
    {
        void* grown = std::realloc(data_, floats * sizeof(float));
        if (!grown)
            return false;
        data_ = static_cast<float*>(grown);
        capacity_ = floats;
        return true;
    }

    float* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t expected_ = 0;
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
        const FLAC__StreamMetadata_StreamInfo& info = meta->data.stream_info;
        s->channels = info.channels;
        s->rate = info.sample_rate;
        // The total length, when stated (0 when not).
        s->block.expect(
            expectedSamples(info.total_samples, frameLimit(info.sample_rate), info.channels, s->source.size));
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

// The tags an MP3 file may carry beside its frames. ID3v2, at the start and wherever a tagged file was joined
// to another: "ID3", version, revision, flags (0x10: a 10-byte footer closes the tag), then the size of the rest
// as four 7-bit bytes; several may follow each other. At the end, an ID3v1 tag: 128 bytes from "TAG"; before it,
// or last, an APEv2 tag closed by a 32-byte footer: "APETAGEX", version, the size of the items and footer (u32
// at 12), the item count, and flags (u32 at 20; the top bit: a 32-byte header opens the tag).
constexpr std::size_t kId3v2HeaderSize = 10;
constexpr std::size_t kId3v2Flags = 5;
constexpr std::size_t kId3v2Size = 6;
constexpr unsigned kId3v2HasFooter = 0x10;
constexpr std::size_t kId3v1Size = 128;
constexpr std::size_t kApeFooterSize = 32;
constexpr std::size_t kApeTagSize = 12;
constexpr std::size_t kApeFlags = 20;
constexpr std::uint32_t kApeHasHeader = 0x80000000u;

// The length of the ID3v2 tags that start at `at`; 0 when none does.
std::size_t id3v2TagsAt(const unsigned char* data, std::size_t size, std::size_t at)
{
    std::size_t end = at;
    while (fits(size, end, kId3v2HeaderSize) && std::memcmp(data + end, "ID3", 3) == 0) {
        const unsigned char* header = data + end;
        std::size_t tag = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            if (header[kId3v2Size + i] & 0x80)
                return end - at; // no tag size: what follows is for the decoder to judge
            tag = tag << 7 | header[kId3v2Size + i];
        }
        tag += kId3v2HeaderSize + ((header[kId3v2Flags] & kId3v2HasFooter) ? kId3v2HeaderSize : 0);
        end = std::min(size, end + tag);
    }
    return end - at;
}

// Where the frames of a file can end: before the APEv2 and ID3v1 tags at its end.
std::size_t mp3FramesEnd(const unsigned char* data, std::size_t size)
{
    std::size_t end = size;
    if (end >= kId3v1Size && std::memcmp(data + end - kId3v1Size, "TAG", 3) == 0)
        end -= kId3v1Size;
    if (end >= kApeFooterSize && std::memcmp(data + end - kApeFooterSize, "APETAGEX", 8) == 0) {
        const std::size_t footer = end - kApeFooterSize;
        std::uint64_t tag = readLe(data, size, footer + kApeTagSize, 4);
        if (readLe(data, size, footer + kApeFlags, 4) & kApeHasHeader)
            tag += kApeFooterSize;
        if (tag <= end)
            end -= static_cast<std::size_t>(tag);
    }
    return end;
}

// What libmpg123 announced before a frame: every frame after it has that shape until it announces another.
struct Mp3Shape {
    unsigned channels = 0;
    long rate = 0;
    bool operator==(const Mp3Shape&) const = default;
};

// A frame libmpg123 decoded.
struct Mp3Frame {
    std::int64_t at = 0;     // where its header lies in the file
    std::int64_t bytes = 0;  // its length, header included
    std::int64_t before = 0; // frames read before it, the encoder's Info frame not counted
    Mp3Shape shape;
    const float* samples = nullptr;
    std::size_t floats = 0;
};

// No frame that libmpg123 reads is longer than this: its own limit, twice the longest frame of a listed bit
// rate (layer II at 384 kbit/s and 32 kHz: 1,728 bytes and a padding byte).
constexpr std::int64_t kLongestMp3Frame = 3456;
// Before the first frame that gives audio may come the encoder's Info frame and the frames that the decoder
// reads but skips for the encoder delay: a LAME tag states at most 4,095 samples of it, which with the
// decoder's own 529 fill 12 frames of layer I's 384 samples.
constexpr std::int64_t kMostFramesBeforeAudio = 1 + 12;
// Adjacent frames of one shape that make a stream. In random bytes the decoder finds a pair now and then,
// three hardly ever: in 8 GB of them it found 27,869 frames, 64 of them in pairs, none in threes.
constexpr int kStreamRun = 3;

// The frames of one stream, picked out of all that libmpg123 decodes from a file. Damage makes the decoder
// lose step and find its way back, and on its way it takes junk for frames now and then: such stray frames
// lie alone or in pairs, while a stream's frames follow each other, each where the one before ends. So the
// stream's shape is that of the first run of adjacent frames of one shape (until then, the first frame's).
// Frames of another shape are left out, but a run of them once the shape is known means that the file changes
// shape part-way, and one block can't hold that. And the stream must be most of the file: every byte is a
// frame kept, a tag or the like, or missed (damage, junk, strays), and the frames kept must outweigh the
// bytes missed. A few frames that the decoder finds in a file of noise don't make it a track.
class Mp3Stream {
public:
    // `size`: up to where the file can hold frames.
    Mp3Stream(const unsigned char* data, std::size_t size) : data_(data), size_(static_cast<std::int64_t>(size)) {}

    // Takes a decoded frame; false when the file changes shape. Throws std::bad_alloc when memory runs out.
    bool add(const Mp3Frame& f)
    {
        const bool adjacent = any_ && f.at == lastEnd_ && f.shape == lastShape_;
        run_ = adjacent ? run_ + 1 : 1;
        credited_ += gapCredit(lastEnd_, f.at, f.before);
        any_ = true;
        lastEnd_ = f.at + f.bytes;
        lastShape_ = f.shape;
        if (shape_.channels == 0)
            start(f.shape);
        if (f.shape == shape_) {
            known_ = known_ || run_ >= kStreamRun;
            keep(f.samples, f.floats, f.bytes);
            return true;
        }
        if (run_ < kStreamRun) {
            // Strays, or the start of a run of another shape.
            if (run_ == 1) {
                held_.clear();
                heldBytes_ = 0;
            }
            held_.insert(held_.end(), f.samples, f.samples + f.floats);
            heldBytes_ += f.bytes;
            return true;
        }
        if (known_)
            return false;
        // What was kept were strays: this run is the stream.
        start(f.shape);
        known_ = true;
        keep(held_.data(), held_.size(), heldBytes_);
        keep(f.samples, f.floats, f.bytes);
        return true;
    }

    // An hour and a frame kept: enough to refuse the track.
    bool full() const { return shape_.channels != 0 && count_ >= limit_; }

    // True once the bytes missed up to `at`, where the decoder has read to, are half the file: the frames
    // kept can't outweigh them any more, and reading on would only decode noise. (A random file holds a
    // frame now and then, and 100 MB of it takes a second to read.)
    bool hopeless(std::int64_t at) const
    {
        at = std::min(at, size_);
        const bool mayStartStream = !known_ && lastShape_ != shape_;
        const std::int64_t missed = at - covered_ - credited_ - (mayStartStream ? heldBytes_ : 0) -
                                    gapCredit(lastEnd_, at, kMostFramesBeforeAudio);
        return missed * 2 >= size_;
    }

    // True when the frames kept outweigh the bytes missed, up to where decoding ended.
    bool mostOfTheFile() const
    {
        const std::int64_t end = full() ? lastEnd_ : size_;
        const std::int64_t missed = end - covered_ - credited_ - gapCredit(lastEnd_, end, 0);
        return covered_ > missed;
    }

    bool any() const { return any_; }
    const Mp3Shape& shape() const { return shape_; }
    std::uint64_t frames() const { return count_; }
    float* release() { return block_->release(); }

private:
    // The bytes between two frames that are no damage: ID3v2 tags, and before the first frame also the Info
    // frame and the skipped frames, as many as libmpg123 counts before it (`framesBefore`).
    std::int64_t gapCredit(std::int64_t from, std::int64_t to, std::int64_t framesBefore) const
    {
        if (to <= from)
            return 0;
        const std::size_t tags = id3v2TagsAt(data_, static_cast<std::size_t>(size_), static_cast<std::size_t>(from));
        std::int64_t credit = std::min(to - from, static_cast<std::int64_t>(tags));
        if (!any_)
            credit += std::min(to - from - credit,
                               std::min(framesBefore + 1, kMostFramesBeforeAudio) * kLongestMp3Frame);
        return credit;
    }

    void start(const Mp3Shape& shape)
    {
        shape_ = shape;
        block_ = std::make_unique<FloatBlock>();
        count_ = 0;
        covered_ = 0;
        limit_ = frameLimit(static_cast<std::uint64_t>(shape.rate));
    }

    void keep(const float* samples, std::size_t floats, std::int64_t bytes)
    {
        covered_ += bytes;
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>(floats / shape_.channels, limit_ - count_) * shape_.channels);
        if (!block_->reserveMore(take))
            throw std::bad_alloc();
        std::copy_n(samples, take, block_->end());
        block_->grow(take);
        count_ += take / shape_.channels;
    }

    const unsigned char* data_;
    std::int64_t size_;
    std::unique_ptr<FloatBlock> block_ = std::make_unique<FloatBlock>();
    Mp3Shape shape_;            // the shape of the frames kept
    bool known_ = false;        // a run of that shape seen: the stream's, not strays
    std::uint64_t count_ = 0;   // sample frames kept
    std::uint64_t limit_ = 0;
    std::int64_t covered_ = 0;  // bytes of the frames kept
    std::int64_t credited_ = 0; // bytes between frames that are no damage
    bool any_ = false;
    std::int64_t lastEnd_ = 0;  // where the last frame ended, its shape, and how many adjacent frames of that
    Mp3Shape lastShape_;        // shape end there
    int run_ = 0;
    std::vector<float> held_;   // the last frames of another shape, adjacent, and their bytes
    std::int64_t heldBytes_ = 0;
};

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
        throw std::bad_alloc(); // only now: libFLAC's C frames are behind us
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
    // The tags at the end are not for the decoder: a frame it found in them would be noise.
    const std::size_t framesEnd = mp3FramesEnd(data, size);
    Mp3Stream stream(data, framesEnd);
    Mp3Shape announced;
    bool damaged = false;
    off_t lastErrorAt = -1; // where in the input the last error left the library
    // Decoded a frame at a time, so that each frame's place in the file is known.
    while (!stream.full()) {
        off_t before = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int ret = mpg123_decode_frame(mh.h, &before, &audio, &bytes);
        if (ret == MPG123_OK) {
            mpg123_frameinfo2 info{};
            if (announced.channels == 0 || bytes % (sizeof(float) * announced.channels) != 0 ||
                mpg123_info2(mh.h, &info) != MPG123_OK)
                return nullptr;
            const Mp3Frame frame{.at = mpg123_framepos(mh.h),
                                 .bytes = info.framesize,
                                 .before = before,
                                 .shape = announced,
                                 .samples = reinterpret_cast<const float*>(audio),
                                 .floats = bytes / sizeof(float)};
            if (!stream.add(frame))
                return nullptr;
        } else if (ret == MPG123_NEW_FORMAT) {
            long r = 0;
            int c = 0, enc = 0;
            if (mpg123_getformat(mh.h, &r, &c, &enc) != MPG123_OK || enc != MPG123_ENC_FLOAT_32 || c < 1 || r <= 0)
                return nullptr;
            announced = {static_cast<unsigned>(c), r};
        } else if (ret == MPG123_NEED_MORE) {
            if (fed >= framesEnd)
                break; // all input used
            const std::size_t n = std::min(feedChunk, framesEnd - fed);
            if (mpg123_feed(mh.h, data + fed, n) != MPG123_OK)
                return nullptr;
            fed += n;
        } else if (ret == MPG123_DONE) {
            break;
        } else {
            // A damaged stretch: read on, libmpg123 looks for the next good frame a step further each time.
            // An error that leaves it where the last one did would come back forever; what decoded is kept.
            damaged = true;
            const off_t at = mpg123_tell_stream(mh.h);
            if (at < 0 || at == lastErrorAt)
                break;
            lastErrorAt = at;
        }
        // Junk passes by as damage and calls for input: once half the file has gone by so, no frames can make
        // up most of it. (Just after a frame or a new format the decoder has read a frame not yet counted.)
        if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT && stream.hopeless(mpg123_tell_stream(mh.h)))
            return nullptr;
    }
    // No frame found, or damage and nothing decoded around it, or frames that are not most of the file. Frames
    // found but none decoded (all of them gapless padding, say) have a shape and no audio.
    if (announced.channels == 0 || (stream.frames() == 0 && damaged) || (stream.any() && !stream.mostOfTheFile()))
        return nullptr;
    const Mp3Shape shape = stream.any() ? stream.shape() : announced;
    float* result = stream.release();
    if (result) {
        *channels = shape.channels;
        *sampleRate = static_cast<unsigned>(shape.rate);
        *frames = stream.frames();
    }
    return result;
}

float* decodeVorbis(const unsigned char* data, std::size_t size, unsigned* channels, unsigned* sampleRate,
                    std::uint64_t* frames)
{
    // A track is the file's first stream and the links of its shape after it, and libvorbisfile, reading on,
    // would go into the next link: when that one has the same serial number it doesn't even see it begin, and
    // decodes its packets with the setup of the one before. So it is handed no more of the file than the
    // track's pages.
    const OggVorbisTrack track = oggVorbisTrack(data, size);
    MemorySource source{data, track.end};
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
    block.expect(expectedSamples(static_cast<std::uint64_t>(track.stated.frames), limit, static_cast<unsigned>(ch),
                                 track.end));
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
        // Where the track's end couldn't be found ahead, the decoder moving on to a link past it ends it, and
        // so does a link of another shape: one block holds one shape.
        const vorbis_info* now = ov_info(stream.get(), -1);
        if (link >= track.links || !now || now->channels != ch || now->rate != rate)
            break;
        const std::size_t n = static_cast<std::size_t>(got);
        if (!block.reserveMore(n * ch))
            throw std::bad_alloc();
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
