#include "platform/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using mrv::kHugePageBytes;

constexpr std::uint32_t patternAt(std::size_t i)
{
    return static_cast<std::uint32_t>(i * 2654435761u);
}

// Where the kernel has transparent huge pages, a block offered for them lies in a mapping marked so ("hg" among
// the flags /proc/self/smaps lists for it). Elsewhere nothing can be seen of it.
bool kernelHasHugePages()
{
#ifdef __linux__
    return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
#else
    return false;
#endif
}

bool markedForHugePages(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            const auto from = std::stoull(line.substr(0, dash), nullptr, 16);
            const auto to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            inside = from <= at && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return (line + " ").find(" hg ") != std::string::npos;
        }
    }
    ADD_FAILURE() << "no mapping holds " << p;
    return false;
}

using Words = std::vector<std::uint32_t, mrv::HugePageAllocator<std::uint32_t>>;

TEST(HugePages, AllocatorGivesUsableBlocksAndHugePagesOnlyToLargeOnes)
{
    constexpr std::size_t kThreshold = kHugePageBytes / sizeof(std::uint32_t);
    for (const std::size_t n : {std::size_t(1), std::size_t(1000), kThreshold - 1, kThreshold, 3 * kThreshold + 5}) {
        SCOPED_TRACE(n);
        Words w(n);
        for (std::size_t i = 0; i < n; ++i)
            w[i] = patternAt(i);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(w[i], patternAt(i)) << i;
        if (kernelHasHugePages()) {
            EXPECT_EQ(markedForHugePages(w.data()), n >= kThreshold);
        }
    }

    // Growing a word at a time across the threshold keeps every word.
    Words grown;
    for (std::size_t i = 0; i < 2 * kThreshold + 3; ++i)
        grown.push_back(patternAt(i));
    for (std::size_t i = 0; i < grown.size(); ++i)
        ASSERT_EQ(grown[i], patternAt(i)) << i;
    if (kernelHasHugePages()) {
        EXPECT_TRUE(markedForHugePages(grown.data()));
    }
}

TEST(HugePages, DiscardGivesBackOnlyTheWholeHugePagesInside)
{
#ifndef __linux__
    GTEST_SKIP() << "huge pages are offered on Linux only";
#endif
    const std::size_t size = 5 * kHugePageBytes;
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(
        static_cast<unsigned char*>(mrv::allocateHugePages(size)), &std::free);
    ASSERT_NE(owned, nullptr);
    unsigned char* const block = owned.get();
    // The first huge page that lies wholly inside the block, and the three after it.
    const std::size_t page = (kHugePageBytes - reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes) %
                             kHugePageBytes;
    std::memset(block, 0xAB, size);

    // From one byte into that page to a few bytes into the third after it: only the two between lie wholly
    // inside.
    mrv::discardPages(block + page + 1, 3 * kHugePageBytes + 5);
    for (std::size_t i = 0; i < size; ++i) {
        const bool discarded = i >= page + kHugePageBytes && i < page + 3 * kHugePageBytes;
        ASSERT_EQ(block[i], discarded ? 0 : 0xAB) << i;
    }

    // A range holding no whole huge page gives nothing back.
    std::memset(block, 0xCD, size);
    mrv::discardPages(block + page + 1, kHugePageBytes);
    mrv::discardPages(block + page + kHugePageBytes + 1, kHugePageBytes);
    for (std::size_t i = 0; i < size; ++i)
        ASSERT_EQ(block[i], 0xCD) << i;
}

} // namespace
