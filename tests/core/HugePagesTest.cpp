#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/HugePages.h"

using namespace dh;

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
