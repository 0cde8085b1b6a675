// BPS patches: header, applier and a single-pass greedy creator.

#include "core/patch.h"

#include "core/byte_io.h"
#include "core/checksums.h"
#include "platform/huge_pages.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace mrv {

namespace {

constexpr std::size_t kFooterSize = 12;

// The header fields plus where the actions start.
BpsHeader parseHeader(const Bytes& patch, std::size_t& actionsStart)
{
    if (patch.size() < 16 || std::memcmp(patch.data(), "BPS1", 4) != 0)
        throw PatchError("not a BPS patch");
    const std::size_t end = patch.size() - kFooterSize;
    std::size_t pos = 4;
    BpsHeader h;
    h.sourceSize = readBpsNumber(patch, pos, end);
    h.targetSize = readBpsNumber(patch, pos, end);
    const std::uint64_t metaSize = readBpsNumber(patch, pos, end);
    if (metaSize > end - pos)
        throw PatchError("BPS: bad metadata size");
    h.metadata.assign(patch.begin() + std::ptrdiff_t(pos), patch.begin() + std::ptrdiff_t(pos + metaSize));
    pos += std::size_t(metaSize);
    h.sourceCrc = readU32(patch, patch.size() - 12);
    h.targetCrc = readU32(patch, patch.size() - 8);
    if (h.targetSize > kBpsMaxTarget)
        throw PatchError("BPS: target over 64 MB (not a ROM patch)");
    actionsStart = pos;
    return h;
}

// A relative offset: magnitude in the upper bits, sign in bit 0.
std::int64_t readSignedOffset(const Bytes& patch, std::size_t& pos, std::size_t end)
{
    const std::uint64_t n = readBpsNumber(patch, pos, end);
    const auto magnitude = static_cast<std::int64_t>(n >> 1); // < 2^63, always representable
    return (n & 1) ? -magnitude : magnitude;
}

// Offset from `from` to `to`, written without going through a signed difference.
void appendOffset(Bytes& out, std::uint64_t to, std::uint64_t from)
{
    if (to >= from)
        appendBpsNumber(out, (to - from) << 1);
    else
        appendBpsNumber(out, ((from - to) << 1) | 1);
}

// Appends `length` bytes read from out[from] onwards, with the result of a forward byte-by-byte copy: when the
// source overlaps what is being written, the bytes [from, end) repeat. Done in blocks: after each block the
// repeated stretch is longer, so the next block can be twice as long without reading unwritten bytes.
// `out` must already have the capacity (no reallocation).
void copyWithinTarget(Bytes& out, std::size_t from, std::size_t length)
{
    std::size_t to = out.size();
    out.resize(to + length);
    unsigned char* d = out.data();
    if (to - from == 1) {
        std::memset(d + to, d[from], length);
        return;
    }
    while (length > 0) {
        const std::size_t block = std::min(length, to - from); // never overlaps its own source
        std::memcpy(d + to, d + from, block);
        to += block;
        length -= block;
    }
}

inline std::uint64_t load64(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Number of equal leading bytes of a and b, at most `limit`.
std::size_t matchLength(const unsigned char* a, const unsigned char* b, std::size_t limit)
{
    std::size_t i = 0;
    while (i + 8 <= limit) {
        const std::uint64_t diff = load64(a + i) ^ load64(b + i);
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return i + std::size_t(std::countr_zero(diff) >> 3);
            else
                break; // finish byte by byte below
        }
        i += 8;
    }
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

// Number of leading bytes of p equal to `value`, at most `limit`.
std::size_t runLength(const unsigned char* p, unsigned char value, std::size_t limit)
{
    std::size_t i = 0;
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    while (i + 8 <= limit && load64(p + i) == pattern)
        i += 8;
    while (i < limit && p[i] == value)
        ++i;
    return i;
}

// The word index's slots, zeroed in one sequential pass so every page is mapped before the random probes start (a
// prefetch cannot fault a page in). Huge pages where the system offers them: tens of MB in small pages means
// thousands of page faults, each costly under virtualisation, costlier than the index work itself.
template <class Slot>
using Table = std::vector<Slot, HugePageAllocator<Slot>>;

// A hint to fetch the cache line at `p` ahead of use; compilers without the builtin go without it.
inline void prefetchLine(const void* p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// a + b into `sum`; false, with `sum` untouched, when the sum would leave the 64-bit range.
bool addWithinRange(std::int64_t a, std::int64_t b, std::int64_t& sum)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b))
        return false;
    sum = a + b;
    return true;
}

// First source position of every distinct 8-byte word: a flat open-addressing table rather than a node-based
// map (a 4 MiB source needs 32 MB instead of hundreds, and one probe is one cache line). A slot holds the
// position plus one in its low `posBits_` bits (0 means empty) and spare hash bits above them, so a probe
// that meets another word rarely has to re-read the source to tell.
template <class Slot>
class WordIndex {
public:
    WordIndex(const unsigned char* source, std::size_t size) : source_(source)
    {
        const std::size_t words = size >= 8 ? size - 7 : 0;
        if (words == 0)
            return;
        std::size_t capacity = 16;
        while (capacity < 2 * words)
            capacity <<= 1;
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
        posBits_ = std::bit_width(std::uint64_t(words)); // words itself (the largest position + 1) fits
        constexpr int slotBits = 8 * int(sizeof(Slot));
        posMask_ = posBits_ >= slotBits ? ~Slot(0) : Slot((Slot(1) << posBits_) - 1);
        tagBits_ = std::max(0, std::min(slotBits - posBits_, shift_));
        slots_ = Table<Slot>(capacity);

        // The table is far larger than the cache: fetch the slot a few words ahead so the misses overlap.
        constexpr std::size_t kAhead = 16;
        for (std::size_t p = 0; p < words; ++p) {
            if (p + kAhead < words)
                prefetch(load64(source + p + kAhead));
            insert(p, load64(source + p));
        }
    }

    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    // Source position of the word, or npos.
    std::size_t find(std::uint64_t key) const
    {
        if (slots_.empty())
            return npos;
        const std::uint64_t h = hash(key);
        const Slot tag = tagOf(h);
        for (std::size_t i = std::size_t(h >> shift_);; i = (i + 1) & mask_) {
            const Slot s = slots_[i];
            if (s == 0)
                return npos;
            if ((s & ~posMask_) == tag) {
                const std::size_t pos = std::size_t(s & posMask_) - 1;
                if (load64(source_ + pos) == key)
                    return pos;
            }
        }
    }

    void prefetch(std::uint64_t key) const
    {
        if (!slots_.empty())
            prefetchLine(slots_.data() + std::size_t(hash(key) >> shift_));
    }

private:
    static std::uint64_t hash(std::uint64_t key)
    {
        key ^= key >> 29;
        key *= 0xBF58476D1CE4E5B9ull;
        key ^= key >> 32;
        return key * 0x9E3779B97F4A7C15ull; // the top bits pick the slot, the bits below them are the tag
    }

    Slot tagOf(std::uint64_t h) const
    {
        if (tagBits_ == 0)
            return 0;
        const std::uint64_t tag = (h >> (shift_ - tagBits_)) & ((std::uint64_t(1) << tagBits_) - 1);
        return Slot(tag << posBits_);
    }

    void insert(std::size_t pos, std::uint64_t key)
    {
        const std::uint64_t h = hash(key);
        const Slot tag = tagOf(h);
        for (std::size_t i = std::size_t(h >> shift_);; i = (i + 1) & mask_) {
            const Slot s = slots_[i];
            if (s == 0) {
                slots_[i] = tag | Slot(pos + 1);
                return;
            }
            if ((s & ~posMask_) == tag && load64(source_ + std::size_t(s & posMask_) - 1) == key)
                return; // keep the first position of the word
        }
    }

    const unsigned char* source_;
    Table<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    int posBits_ = 0;
    int tagBits_ = 0;
    Slot posMask_ = 0;
};

template <class Slot>
void writeActions(Bytes& out, const Bytes& source, const Bytes& target)
{
    const unsigned char* s = source.data();
    const unsigned char* t = target.data();
    const std::size_t sourceSize = source.size();
    const std::size_t targetSize = target.size();
    const WordIndex<Slot> index(s, sourceSize);

    std::size_t pos = 0;
    std::size_t literalStart = 0; // literals are always the target bytes [literalStart, pos)
    std::uint64_t sourceCursor = 0;
    std::uint64_t targetCursor = 0;

    auto flushLiterals = [&] {
        if (pos > literalStart) {
            appendBpsNumber(out, (std::uint64_t(pos - literalStart - 1) << 2) | 1);
            out.insert(out.end(), t + literalStart, t + pos);
        }
    };

    while (pos < targetSize) {
        // SourceRead: the same bytes at the same place.
        if (pos < sourceSize && s[pos] == t[pos]) {
            const std::size_t r = matchLength(s + pos, t + pos, std::min(sourceSize, targetSize) - pos);
            if (r >= 4) {
                flushLiterals();
                appendBpsNumber(out, std::uint64_t(r - 1) << 2);
                pos += r;
                literalStart = pos;
                continue;
            }
        }
        // TargetCopy: a run of the byte just written.
        if (pos > 0 && t[pos] == t[pos - 1]) {
            const std::size_t r = runLength(t + pos, t[pos - 1], targetSize - pos);
            if (r >= 16) {
                flushLiterals();
                appendBpsNumber(out, (std::uint64_t(r - 1) << 2) | 3);
                appendOffset(out, pos - 1, targetCursor);
                pos += r;
                targetCursor = pos - 1;
                literalStart = pos;
                continue;
            }
        }
        // SourceCopy: the first source place of this 8-byte word, extended as far as it matches.
        if (pos + 8 <= targetSize) {
            const std::size_t sp = index.find(load64(t + pos));
            if (sp != index.npos) {
                const std::size_t r = matchLength(s + sp, t + pos, std::min(sourceSize - sp, targetSize - pos));
                flushLiterals();
                appendBpsNumber(out, (std::uint64_t(r - 1) << 2) | 2);
                appendOffset(out, sp, sourceCursor);
                sourceCursor = sp + r;
                pos += r;
                literalStart = pos;
                continue;
            }
        }
        // Literal. Long literal stretches are mostly index misses; start fetching the next probes early.
        if (pos + 24 <= targetSize)
            index.prefetch(load64(t + pos + 16));
        ++pos;
    }
    flushLiterals();
}

} // namespace

std::uint64_t readBpsNumber(const Bytes& patch, std::size_t& position, std::size_t end)
{
    end = std::min(end, patch.size());
    // Unsigned throughout: a hostile run of continuation bytes wraps harmlessly instead of overflowing.
    std::uint64_t value = 0;
    std::uint64_t shift = 1;
    for (;;) {
        if (position >= end)
            throw PatchError("BPS: truncated number");
        const unsigned char b = patch[position++];
        value += std::uint64_t(b & 0x7F) * shift;
        if (b & 0x80)
            return value;
        shift <<= 7;
        value += shift;
    }
}

void appendBpsNumber(Bytes& out, std::uint64_t value)
{
    for (;;) {
        const unsigned char x = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(x | 0x80);
            return;
        }
        out.push_back(x);
        --value;
    }
}

void appendU32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

BpsHeader readBpsHeader(const Bytes& patch)
{
    std::size_t actionsStart = 0;
    return parseHeader(patch, actionsStart);
}

Bytes applyBps(const Bytes& source, const Bytes& patch)
{
    std::size_t pos = 0;
    const BpsHeader h = parseHeader(patch, pos);
    const std::size_t end = patch.size() - kFooterSize;

    if (crc32(patch.data(), patch.size() - 4, 0) != readU32(patch, patch.size() - 4))
        throw PatchError("BPS: the patch file is damaged (patch CRC mismatch)");
    if (source.size() != h.sourceSize)
        throw PatchError("BPS: wrong source size (expected " + std::to_string(h.sourceSize) + " bytes, got " +
                         std::to_string(source.size()) + ")");
    if (crc32(source) != h.sourceCrc)
        throw PatchError("BPS: this is not the ROM the patch was made for (source CRC mismatch)");

    // The target is at most 64 MiB (checked in the header), so this one reservation bounds memory use and
    // the output never moves while TargetCopy reads from it.
    const std::uint64_t targetSize = h.targetSize;
    const std::uint64_t sourceSize = source.size();
    Bytes out;
    out.reserve(std::size_t(targetSize));

    std::int64_t sourceCursor = 0;
    std::int64_t targetCursor = 0;
    while (pos < end) {
        const std::uint64_t n = readBpsNumber(patch, pos, end);
        const std::uint64_t length = (n >> 2) + 1;
        const std::uint64_t outSize = out.size(); // never above targetSize
        if (length > targetSize - outSize)
            throw PatchError("BPS: writes past the target size");
        // From here length <= 64 MiB, so sums with sizes and positions cannot wrap.
        switch (n & 3) {
        case 0: // SourceRead
            if (outSize + length > sourceSize)
                throw PatchError("BPS: SourceRead past the source");
            out.insert(out.end(), source.begin() + std::ptrdiff_t(outSize),
                       source.begin() + std::ptrdiff_t(outSize + length));
            break;
        case 1: // TargetRead
            if (pos + length > end)
                throw PatchError("BPS: truncated TargetRead");
            out.insert(out.end(), patch.begin() + std::ptrdiff_t(pos), patch.begin() + std::ptrdiff_t(pos + length));
            pos += std::size_t(length);
            break;
        case 2: { // SourceCopy
            const std::int64_t offset = readSignedOffset(patch, pos, end);
            std::int64_t cursor = 0;
            // A crafted offset near 2^63 would overflow the signed cursor; that lands outside anyway.
            if (!addWithinRange(sourceCursor, offset, cursor) || cursor < 0 ||
                std::uint64_t(cursor) > sourceSize || length > sourceSize - std::uint64_t(cursor))
                throw PatchError("BPS: SourceCopy outside the source");
            out.insert(out.end(), source.begin() + cursor, source.begin() + cursor + std::int64_t(length));
            sourceCursor = cursor + std::int64_t(length);
            break;
        }
        default: { // TargetCopy
            const std::int64_t offset = readSignedOffset(patch, pos, end);
            std::int64_t cursor = 0;
            if (!addWithinRange(targetCursor, offset, cursor) || cursor < 0 ||
                std::uint64_t(cursor) >= outSize)
                throw PatchError("BPS: TargetCopy outside the target");
            copyWithinTarget(out, std::size_t(cursor), std::size_t(length));
            targetCursor = cursor + std::int64_t(length);
            break;
        }
        }
    }

    if (out.size() != targetSize || crc32(out) != h.targetCrc)
        throw PatchError("BPS: result does not match (target CRC mismatch)");
    return out;
}

Bytes createBps(const Bytes& source, const Bytes& target, const std::string& metadata)
{
    Bytes out{'B', 'P', 'S', '1'};
    out.reserve(64 + metadata.size() + target.size() / 8);
    appendBpsNumber(out, source.size());
    appendBpsNumber(out, target.size());
    appendBpsNumber(out, metadata.size());
    out.insert(out.end(), metadata.begin(), metadata.end());

    if (source.size() < std::numeric_limits<std::uint32_t>::max())
        writeActions<std::uint32_t>(out, source, target);
    else
        writeActions<std::uint64_t>(out, source, target);

    appendU32(out, crc32(source));
    appendU32(out, crc32(target));
    appendU32(out, crc32(out));
    return out;
}

} // namespace mrv
