#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/KeyedList.h"

using namespace dh;

namespace {

struct Obj {
    int v = 0;
};

// What Permute promises: item k of the result is item order[k] of the list before.
std::vector<std::string> Expected(const std::vector<std::string>& before, const std::vector<std::uint32_t>& order) {
    std::vector<std::string> out;
    for (std::uint32_t k : order) out.push_back(before[k]);
    return out;
}

} // namespace

TEST(KeyedList, PermuteMovesEveryItemWithItsObjectAndTag) {
    std::mt19937 rng(7);
    const std::vector<std::vector<std::uint32_t>> fixed = {
        {},            // empty list
        {0},           // one item
        {1, 0},        // one swap
        {0, 1, 2, 3},  // identity
        {3, 0, 1, 2},  // one cycle through all
        {1, 0, 3, 2},  // two cycles
        {2, 1, 0, 4, 3},
    };
    std::vector<std::vector<std::uint32_t>> orders = fixed;
    for (std::size_t n : {17u, 1000u}) {
        std::vector<std::uint32_t> o(n);
        std::iota(o.begin(), o.end(), 0u);
        std::shuffle(o.begin(), o.end(), rng);
        orders.push_back(o);
    }
    for (const auto& order : orders) {
        KeyedList<Obj> list(true);
        std::vector<std::string> before;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Long texts too: they live on the heap, not in the string itself.
            before.push_back(i % 2 ? std::to_string(i) : "a text longer than any small-string buffer " + std::to_string(i));
            list.Add(before.back(), new Obj{static_cast<int>(i)}, static_cast<std::int64_t>(i) * 10);
        }
        list.Permute(order);
        ASSERT_EQ(list.Count(), static_cast<int>(order.size()));
        const std::vector<std::string> want = Expected(before, order);
        for (int k = 0; k < list.Count(); ++k) {
            EXPECT_EQ(list.Strings(k), want[static_cast<std::size_t>(k)]) << k;
            EXPECT_EQ(list.Objects(k)->v, static_cast<int>(order[static_cast<std::size_t>(k)])) << k;
            EXPECT_EQ(list.Tags(k), static_cast<std::int64_t>(order[static_cast<std::size_t>(k)]) * 10) << k;
        }
    }
}

TEST(KeyedList, PermuteOfSomeItemsKeepsThoseNamed) {
    KeyedList<Obj> list(false);
    Obj a{1}, b{2}, c{3};
    list.Add("a", &a);
    list.Add("b", &b);
    list.Add("c", &c);
    list.Permute({2, 0});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "c");
    EXPECT_EQ(list.Objects(1), &a);
    EXPECT_THROW(list.Permute({0, 5}), std::out_of_range);
}
