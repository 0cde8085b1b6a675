#pragma once
// Memory backed by huge pages where the system offers them, for large tables probed at random: in 4 KiB pages such
// probes miss the TLB nearly every time, whatever the host. Memory that is written once, in order, takes ordinary
// pages: there only the page faults count, and what they cost depends on the host. Under one hypervisor a fault of
// an ordinary page costs microseconds and a huge page far less per byte; under another, which has taken back the
// memory behind the free huge pages, the first write of a huge page costs milliseconds while ordinary pages come
// from memory still backed.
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

// malloc that offers a block of kHugePageBytes or more for huge pages where the system has them; null when memory
// runs out.
void* allocateHugePages(std::size_t bytes);

// Gives the memory of [start, start + bytes) back to the system while its block (of any memory) stays allocated,
// in whole huge pages (the 2 MiB-aligned stretches that lie wholly inside): for a block used up from its start on
// its way to being freed, so that its memory goes as it is used. What those stretches held is lost (they read as
// zeros if touched again). Nothing happens where the system can't do it.
void discardPages(void* start, std::size_t bytes);

// The allocator of std::vector for tables that may grow large: blocks of kHugePageBytes and more take huge pages,
// smaller ones ordinary memory. It keeps no state, so such vectors swap and move freely.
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
        void* p = allocateHugePages(n == 0 ? 1 : n * sizeof(T));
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
