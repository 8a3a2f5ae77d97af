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

// Sorting keeps texts equal but for letter case in the order they came, whether the list
// is already in order (then nothing moves) or not; objects stay with their texts.
TEST(KeyedList, SortIsStableOnListsInOrderAndOutOfIt) {
    const struct {
        std::vector<std::string> in, want;
    } cases[] = {
        {{}, {}},
        {{"а"}, {"а"}},
        {{"а", "Б", "б", "в"}, {"а", "Б", "б", "в"}},         // in order, a tie of cases
        {{"а", "б", "Б", "в"}, {"а", "б", "Б", "в"}},         // the same tie the other way round
        {{"б", "а", "Б", "в"}, {"а", "б", "Б", "в"}},         // out of order: the tie keeps its order
        {{"10", "2", "10", "1"}, {"1", "10", "10", "2"}},     // equal texts out of order
        {{"1", "10", "10", "2", "11"}, {"1", "10", "10", "11", "2"}},  // in order but for the last
    };
    for (const auto& c : cases) {
        for (const bool viaSetSorted : {false, true}) {
            KeyedList<Obj> list(true);
            for (std::size_t i = 0; i < c.in.size(); ++i) list.Add(c.in[i], new Obj{static_cast<int>(i)});
            if (viaSetSorted)
                list.SetSorted(true);
            else
                list.Sort();
            ASSERT_EQ(list.Texts(), c.want) << ::testing::PrintToString(c.in);
            EXPECT_EQ(list.Sorted(), viaSetSorted);
            for (int k = 0; k < list.Count(); ++k)
                EXPECT_EQ(c.in[static_cast<std::size_t>(list.Objects(k)->v)], list.Strings(k));
            // Ties are told apart by the objects: each in the order it came.
            for (int k = 1; k < list.Count(); ++k)
                if (text::CompareText(list.Strings(k - 1), list.Strings(k)) == 0)
                    EXPECT_LT(list.Objects(k - 1)->v, list.Objects(k)->v) << ::testing::PrintToString(c.in);
        }
    }
}
