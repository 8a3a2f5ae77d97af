#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/HugePages.h"

using namespace dh;

// Inside a scope, large memory freed is handed out again, whole or in parts, and keeps
// working as memory; outside one, nothing freed is kept.
TEST(HugeReuseScope, FreedLargeMemoryIsTakenAgainOnlyWhileAScopeLives) {
    constexpr std::size_t kBig = 3 * kHugePage;
    {
        HugeReuseScope scope;
        auto* first = static_cast<char*>(AllocateHugeAware(kBig));
        std::memset(first, 0x5A, kBig);
        FreeHugeAware(first, kBig);
        // The first huge page of what was freed, then the next two, each a block of its own.
        auto* part = static_cast<char*>(AllocateHugeAware(kHugePage));
        auto* rest = static_cast<char*>(AllocateHugeAware(2 * kHugePage - 100));
        EXPECT_EQ(part, first);
        EXPECT_EQ(rest, first + kHugePage);
        {
            HugeReuseScope inner;  // nests
            auto* small = static_cast<char*>(AllocateHugeAware(1000));
            std::memset(small, 1, 1000);
            FreeHugeAware(small, 1000);
        }
        std::memset(part, 1, kHugePage);
        std::memset(rest, 2, 2 * kHugePage - 100);
        EXPECT_EQ(part[0], 1);
        EXPECT_EQ(rest[2 * kHugePage - 101], 2);
        FreeHugeAware(rest, 2 * kHugePage - 100);
        FreeHugeAware(part, kHugePage);
        // More than any freed range holds comes fresh.
        auto* larger = static_cast<char*>(AllocateHugeAware(4 * kHugePage));
        EXPECT_NE(larger, first);
        larger[4 * kHugePage - 1] = 7;
        FreeHugeAware(larger, 4 * kHugePage);
    }
    // The scope gave back what was left; vectors on huge pages work as before.
    std::vector<int, HugePageAllocator<int>> v(kHugePage / sizeof(int) + 1, 3);
    EXPECT_EQ(v.back(), 3);
    {
        HugeReuseScope scope;
        std::vector<int, HugePageAllocator<int>> w(kHugePage, 4);
        w.clear();
        w.shrink_to_fit();
        std::vector<int, HugePageAllocator<int>> x(kHugePage / 2, 5);
        EXPECT_EQ(x.front(), 5);
        EXPECT_EQ(x.back(), 5);
    }
}

// Memory faulted in ahead is handed out inside the scope, its pieces joined into one range
// (an array larger than a piece fits in it); outside a scope, and for less than a piece,
// nothing is faulted.
TEST(HugeFaultAhead, FaultedMemoryIsTakenByTheScopesAllocations) {
    {
        const HugeFaultAhead none(16 * kHugePage);
        EXPECT_EQ(none.Faulted(), 0u) << "no scope";
    }
    HugeReuseScope scope;
    {
        const HugeFaultAhead small(kHugePage);
        EXPECT_EQ(small.Faulted(), 0u) << "less than a piece";
    }
    constexpr std::size_t kAhead = 16 * kHugePage;
    const HugeFaultAhead ahead(kAhead);
    for (int i = 0; i < 5000 && ahead.Faulted() < kAhead; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(ahead.Faulted(), kAhead);
    auto* first = static_cast<char*>(AllocateHugeAware(kHugePage));
    auto* second = static_cast<char*>(AllocateHugeAware(kHugePage));
    auto* larger = static_cast<char*>(AllocateHugeAware(6 * kHugePage));
    EXPECT_EQ(second, first + kHugePage);
    EXPECT_EQ(larger, first + 2 * kHugePage);
    std::memset(larger, 3, 6 * kHugePage);
    EXPECT_EQ(first[0], 0) << "faulted in as zeros";
    FreeHugeAware(larger, 6 * kHugePage);
    FreeHugeAware(second, kHugePage);
    FreeHugeAware(first, kHugePage);
}

// A room hands out the same memory while what is asked fits, grows past it to memory that
// holds the larger size whole, small or huge, and frees it at its end (checked by the
// sanitizers' leak check).
TEST(HugeRoom, KeepsItsMemoryWhileItFitsAndGrowsPastIt) {
    HugeRoom room;
    EXPECT_EQ(room.Size(), 0U);
    auto* none = static_cast<char*>(room.Take(0));
    ASSERT_NE(none, nullptr);
    none[0] = 1;
    auto* small = static_cast<char*>(room.Take(1000));
    std::memset(small, 1, 1000);
    EXPECT_EQ(room.Take(10), small);
    EXPECT_EQ(room.Take(1000), small);
    EXPECT_EQ(room.Size(), 1000U);

    constexpr std::size_t kBig = 2 * kHugePage + 100;
    auto* big = static_cast<char*>(room.Take(kBig));
    std::memset(big, 2, kBig);
    EXPECT_EQ(room.Size(), kBig);
    // A smaller wish after a larger one keeps the larger memory, and what was written stays.
    EXPECT_EQ(room.Take(1000), big);
    EXPECT_EQ(room.Take(kBig), big);
    EXPECT_EQ(big[kBig - 1], 2);
    EXPECT_EQ(room.Size(), kBig);

    auto* bigger = static_cast<char*>(room.Take(3 * kHugePage));
    std::memset(bigger, 3, 3 * kHugePage);
    EXPECT_EQ(bigger[3 * kHugePage - 1], 3);
    EXPECT_EQ(room.Size(), 3 * kHugePage);
}

// Records aligned beyond what the heap gives come aligned from both kinds of memory, and
// the memory goes back the way it came (checked by the sanitizers).
TEST(HugePageAllocator, OverAlignedRecordsAreAlignedSmallAndHuge) {
    struct alignas(64) Line {
        char bytes[64];
    };
    for (std::size_t n : {std::size_t{1}, std::size_t{3}, kHugePage / sizeof(Line) - 1, kHugePage / sizeof(Line),
                          3 * kHugePage / sizeof(Line) + 1}) {
        SCOPED_TRACE(n);
        std::vector<Line, HugePageAllocator<Line>> v(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % alignof(Line), 0U);
        v.back().bytes[63] = 9;
        v.front().bytes[0] = 8;
        EXPECT_EQ(v.back().bytes[63], 9);
        EXPECT_EQ(v.front().bytes[0], 8);
    }
}
