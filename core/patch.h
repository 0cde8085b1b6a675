#pragma once
// BPS and IPS patches: reading BPS headers, applying both formats, and creating BPS patches.
// Every problem with a patch is thrown as mrv::PatchError whose text is shown to the user as it is.

#include "core/bytes.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mrv {

struct PatchError : std::runtime_error {
    using std::runtime_error::runtime_error; // from std::string or const char*
};

// The head and foot of a BPS patch.
struct BpsHeader {
    std::uint64_t sourceSize = 0;
    std::uint64_t targetSize = 0;
    std::uint32_t sourceCrc = 0;
    std::uint32_t targetCrc = 0;
    Bytes metadata; // raw bytes; patches we create carry UTF-8 text
};

// Largest target a BPS patch may declare: anything larger is not a ROM patch.
inline constexpr std::uint64_t kBpsMaxTarget = 64ull * 1024 * 1024;

// Magic, sizes, metadata and the three footer CRCs (the patch CRC itself is not verified here).
BpsHeader readBpsHeader(const Bytes& patch);

// Verifies the patch and source, then builds the target. Memory use is bounded by the declared target size.
Bytes applyBps(const Bytes& source, const Bytes& patch);

// One greedy pass over the target; the patch carries `metadata` and the three CRC-32s.
Bytes createBps(const Bytes& source, const Bytes& target, const std::string& metadata);

// A patched copy of `source`; records may grow it (up to just past 16 MiB), the trailer may cut it.
Bytes applyIps(const Bytes& source, const Bytes& patch);

// BPS variable-length number at `position` (moved past it), never reading at or past `end`.
std::uint64_t readBpsNumber(const Bytes& patch, std::size_t& position, std::size_t end);
void appendBpsNumber(Bytes& out, std::uint64_t value);
// Four bytes, least significant first.
void appendU32(Bytes& out, std::uint32_t value);

} // namespace mrv
