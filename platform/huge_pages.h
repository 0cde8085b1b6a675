#pragma once
// Memory backed by huge pages where the system offers them, for large tables that are probed at random: tens of
// MB in 4 KiB pages mean thousands of page faults, and each is costly under virtualisation.

#include <cstddef>

namespace mrv {

// A block of at least `bytes`, aligned to and offered for huge pages; null when the block is too small to gain
// from them or the system has none to offer, and the caller then takes ordinary memory. Release it with
// releaseHugePages.
void* allocateHugePages(std::size_t bytes);
void releaseHugePages(void* block);

} // namespace mrv
