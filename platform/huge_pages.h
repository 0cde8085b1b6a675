#pragma once
// Memory backed by huge pages where the system offers them, for the large blocks of the program: tables probed at
// random, whole songs and the tracks made of them. Tens or hundreds of MB in 4 KiB pages mean thousands of page
// faults, and each is costly under virtualisation, often costlier than the work done in the memory.
//
// Every block here comes from the C allocator and is released with free, whichever memory it got.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace mrv {

// The size of a huge page; smaller blocks gain nothing from them.
constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;

// A block of at least `bytes`, aligned to and offered for huge pages; null when the block is too small to gain
// from them or the system has none to offer, and the caller then takes ordinary memory.
void* allocateHugePages(std::size_t bytes);

// realloc for a block that grows (null: a new block), the contents kept. A block that reaches kHugePageBytes
// moves to one from allocateHugePages (a small copy); a larger one is realloc's, offered for huge pages: glibc
// grows a block it has mapped on its own by moving page tables, not bytes (one that came from allocateHugePages is
// copied the first time). Null when memory runs out, the block then left as it was.
void* reallocateHugePages(void* block, std::size_t bytes);

// Gives the memory of [start, start + bytes) back to the system while its block stays allocated, in whole huge
// pages (the 2 MiB-aligned stretches that lie wholly inside): for a block used up from its start on its way to
// being freed, so that its memory goes as it is used. What those stretches held is lost (they read as zeros if
// touched again). Nothing happens where the system can't do it.
void discardPages(void* start, std::size_t bytes);

// The allocator of std::vector for buffers that may grow large: blocks of kHugePageBytes and more from
// allocateHugePages, smaller ones ordinary memory. It keeps no state, so such vectors swap and move freely.
template <class T>
struct HugePageAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc's alignment must do for the elements");
    using value_type = T;
    using is_always_equal = std::true_type;

    HugePageAllocator() = default;
    template <class U>
    constexpr HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        void* p = allocateHugePages(bytes);
        if (!p)
            p = std::malloc(bytes == 0 ? 1 : bytes);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace mrv
