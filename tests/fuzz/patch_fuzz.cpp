// libFuzzer target for the patch appliers (and, in one mode, the creator).
//
// Input: one mode byte, a 16-bit little-endian source length, the source, then the rest.
//   mode 0: the rest is an IPS patch.
//   mode 1: the rest is a BPS patch, as it is.
//   mode 2: the rest is the body of a BPS patch (target size, metadata, actions, target CRC) that gets the
//           right magic, source size, source CRC and patch CRC around it, so that the actions really run.
//   mode 3: the rest is a target: createBps(source, target) must apply back to exactly the target.
// Only mrv::PatchError may come out of an applier; anything else (or a crash, a leak, a sanitizer report)
// is a finding.

#include "core/checksums.h"
#include "core/patch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const unsigned mode = data[0] % 4;
    const std::size_t sourceSize = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
    const mrv::Bytes source(data + 3, data + 3 + sourceSize);
    mrv::Bytes rest(data + 3 + sourceSize, data + size);

    try {
        switch (mode) {
        case 0: {
            const mrv::Bytes out = mrv::applyIps(source, rest);
            check(out.size() <= std::max<std::size_t>(source.size(), 0xFFFFFF + 0xFFFF));
            break;
        }
        case 1: {
            const mrv::Bytes out = mrv::applyBps(source, rest);
            check(out.size() == mrv::readBpsHeader(rest).targetSize);
            break;
        }
        case 2: {
            mrv::Bytes patch = {'B', 'P', 'S', '1'};
            mrv::appendBpsNumber(patch, source.size());
            const std::size_t body = rest.size() >= 4 ? rest.size() - 4 : 0;
            patch.insert(patch.end(), rest.begin(), rest.begin() + std::ptrdiff_t(body));
            mrv::appendU32(patch, mrv::crc32(source));
            std::uint32_t targetCrc = 0;
            for (std::size_t i = body; i < rest.size(); ++i)
                targetCrc |= std::uint32_t(rest[i]) << (8 * (i - body));
            mrv::appendU32(patch, targetCrc);
            mrv::appendU32(patch, mrv::crc32(patch));
            const mrv::Bytes out = mrv::applyBps(source, patch);
            check(out.size() == mrv::readBpsHeader(patch).targetSize);
            break;
        }
        default: {
            const mrv::Bytes patch = mrv::createBps(source, rest, "fuzz");
            check(mrv::applyBps(source, patch) == rest);
            break;
        }
        }
    } catch (const mrv::PatchError&) {
        check(mode != 3); // a created patch must always apply
    }
    return 0;
}
