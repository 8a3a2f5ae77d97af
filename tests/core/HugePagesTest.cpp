#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/HugePages.h"

using namespace dh;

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
