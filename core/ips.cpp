// IPS patches: records of big-endian offsets and lengths, ended by "EOF" and an optional truncation size.

#include "core/patch.h"
#include "core/byte_io.h"

#include <algorithm>
#include <cstring>

namespace mrv {

namespace {

void growTo(Bytes& out, std::size_t size)
{
    if (out.size() < size)
        out.resize(size, 0);
}

} // namespace

Bytes applyIps(const Bytes& source, const Bytes& patch)
{
    if (patch.size() < 8 || std::memcmp(patch.data(), "PATCH", 5) != 0)
        throw PatchError("not an IPS patch");

    // Offsets are 24-bit and lengths 16-bit, so no record reaches past 16 MiB + 64 KiB: the output stays
    // bounded whatever the patch says.
    Bytes out = source;
    std::size_t pos = 5;
    const std::size_t size = patch.size();
    for (;;) {
        if (pos + 3 > size)
            throw PatchError("IPS: truncated (no EOF)");
        if (std::memcmp(patch.data() + pos, "EOF", 3) == 0) {
            if (pos + 6 <= size) {
                const std::size_t t = readBe(patch, pos + 3, 3);
                if (t < out.size())
                    out.resize(t); // the trailer only ever shortens
            }
            return out;
        }
        if (pos + 5 > size)
            throw PatchError("IPS: truncated record");
        const std::size_t offset = readBe(patch, pos, 3);
        const std::size_t length = readBe(patch, pos + 3, 2);
        if (length > 0) {
            if (pos + 5 + length > size)
                throw PatchError("IPS: truncated data");
            growTo(out, offset + length);
            std::copy_n(patch.begin() + std::ptrdiff_t(pos + 5), length, out.begin() + std::ptrdiff_t(offset));
            pos += 5 + length;
        } else {
            if (pos + 8 > size)
                throw PatchError("IPS: truncated RLE");
            const std::size_t count = readBe(patch, pos + 5, 2);
            const unsigned char value = patch[pos + 7];
            growTo(out, offset + count);
            std::fill_n(out.begin() + std::ptrdiff_t(offset), count, value);
            pos += 8;
        }
    }
}

} // namespace mrv
