#include "platform/huge_pages.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace mrv {

#ifdef __linux__
namespace {

// Marks the pages of a block from the C allocator for transparent huge pages: the kernel then backs the 2 MiB-
// aligned stretches inside it with huge pages as they are first written. Only a hint: it may still hand out small
// pages, which work the same, just with more faults. The mark belongs to the mapping; marking a part of it would
// split it, so the whole block is marked: from the page it starts in to where its usable size ends, which for a
// block glibc has mapped on its own is the whole mapping.
void adviseHugePages(void* block)
{
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(block) & ~(pageSize - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(block) + malloc_usable_size(block);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

} // namespace
#endif

void* allocateHugePages(std::size_t bytes)
{
    // Ordinary malloc, not a block aligned to huge pages: glibc gives a freed block of a few MB to the next one of
    // its size without new page faults, and an aligned request never fits the block freed before it.
    void* block = std::malloc(bytes);
#ifdef __linux__
    if (block && bytes >= kHugePageBytes)
        adviseHugePages(block);
#endif
    return block;
}

void discardPages(void* start, std::size_t bytes)
{
#ifdef __linux__
    // Whole huge pages only: a part of one would leave the rest of it held until the kernel splits it.
    constexpr std::uintptr_t kMask = kHugePageBytes - 1;
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t from = (first + kMask) & ~kMask;
    const std::uintptr_t to = (first + bytes) & ~kMask;
    if (from < to)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)start;
    (void)bytes;
#endif
}

} // namespace mrv
