#include "platform/huge_pages.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace mrv {

void* allocateHugePages(std::size_t bytes)
{
#ifdef __linux__
    // Transparent huge pages: a 2 MiB-aligned block, marked for them. Only a hint: the kernel may still hand out
    // small pages, which work the same, just with more faults.
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    if (bytes < kHugePage || bytes > SIZE_MAX - kHugePage)
        return nullptr;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block)
        madvise(block, rounded, MADV_HUGEPAGE);
    return block;
#else
    (void)bytes;
    return nullptr;
#endif
}

void releaseHugePages(void* block)
{
    std::free(block);
}

} // namespace mrv
