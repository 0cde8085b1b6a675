#include "platform/huge_pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace mrv {

#ifdef __linux__
namespace {

std::uintptr_t pageSize()
{
    static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Marks every page that holds a byte of [start, start + bytes) for transparent huge pages. Only a hint: the kernel
// may still hand out small pages, which work the same, just with more faults. The mark belongs to the mapping, so
// a block moved or grown by mremap keeps it. mremap takes only a range that is one mapping, and marking a part
// splits it: a block that realloc has mapped on its own is marked whole, from the page it starts in to where its
// usable size ends.
void adviseHugePages(void* start, std::size_t bytes)
{
    const auto from = reinterpret_cast<std::uintptr_t>(start) & ~(pageSize() - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(start) + bytes;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

} // namespace
#endif

void* allocateHugePages(std::size_t bytes)
{
#ifdef __linux__
    // A 2 MiB-aligned block of whole huge pages: none of it falls back to small pages at its ends.
    if (bytes < kHugePageBytes || bytes > SIZE_MAX - kHugePageBytes)
        return nullptr;
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* block = std::aligned_alloc(kHugePageBytes, rounded);
    if (block)
        adviseHugePages(block, rounded);
    return block;
#else
    (void)bytes;
    return nullptr;
#endif
}

void* reallocateHugePages(void* block, std::size_t bytes)
{
#ifdef __linux__
    // A block that outgrows ordinary memory moves to whole, aligned huge pages; what it held is small to copy.
    const std::size_t held = block ? malloc_usable_size(block) : 0;
    if (held < kHugePageBytes && bytes >= kHugePageBytes) {
        if (void* fresh = allocateHugePages(bytes)) {
            if (block)
                std::memcpy(fresh, block, held);
            std::free(block);
            return fresh;
        }
    }
#endif
    // A large block grows in place or, mapped on its own, by mremap, which moves its page tables.
    void* grown = std::realloc(block, bytes);
#ifdef __linux__
    if (grown && bytes >= kHugePageBytes)
        adviseHugePages(grown, malloc_usable_size(grown));
#endif
    return grown;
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
