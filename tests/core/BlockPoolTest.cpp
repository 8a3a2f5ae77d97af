#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/BlockPool.h"
#include "core/GlobalConst.h"

using namespace dh;

namespace {

// Each block filled with its own byte pattern, so that overlapping blocks or a block handed
// out twice show as a changed pattern.
void Fill(void* p, std::size_t n, std::uint32_t tag) {
    auto* b = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((tag * 31 + i) & 0xff);
}
bool Holds(const void* p, std::size_t n, std::uint32_t tag) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != static_cast<unsigned char>((tag * 31 + i) & 0xff)) return false;
    return true;
}

} // namespace

TEST(BlockPool, BlocksAreAlignedDistinctAndKeepTheirContentsAcrossChunks) {
    BlockPool pool(250);  // rounded up to the alignment
    EXPECT_EQ(pool.BlockSize() % alignof(std::max_align_t), 0u);
    EXPECT_GE(pool.BlockSize(), 250u);
    // More blocks than one 2 MiB chunk holds.
    const std::uint32_t n = 3 * (2u << 20) / static_cast<std::uint32_t>(pool.BlockSize()) + 7;
    std::vector<void*> blocks;
    for (std::uint32_t i = 0; i < n; ++i) {
        void* p = pool.Allocate();
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        Fill(p, pool.BlockSize(), i);
        blocks.push_back(p);
    }
    EXPECT_EQ(pool.LiveBlocks(), n);
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_TRUE(Holds(blocks[i], pool.BlockSize(), i)) << i;
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());

    // Free every other block in a shuffled order, take as many again: the survivors keep
    // their contents and no block is handed out twice.
    std::vector<std::uint32_t> odd;
    for (std::uint32_t i = 1; i < n; i += 2) odd.push_back(i);
    std::shuffle(odd.begin(), odd.end(), std::mt19937(7));
    for (std::uint32_t i : odd) pool.Free(blocks[i]);
    EXPECT_EQ(pool.LiveBlocks(), n - odd.size());
    for (std::uint32_t i : odd) {
        blocks[i] = pool.Allocate();
        Fill(blocks[i], pool.BlockSize(), i + n);
    }
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_TRUE(Holds(blocks[i], pool.BlockSize(), i % 2 ? i + n : i)) << i;
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (void* p : blocks) pool.Free(p);
    EXPECT_EQ(pool.LiveBlocks(), 0u);
    pool.Free(nullptr);
    EXPECT_EQ(pool.LiveBlocks(), 0u);
}

TEST(BlockPool, AnEmptiedPoolHandsOutItsBlocksInAddressOrderAgain) {
    BlockPool pool(64);
    std::vector<void*> first;
    for (int i = 0; i < 100; ++i) first.push_back(pool.Allocate());
    for (int i = 99; i >= 0; --i) pool.Free(first[static_cast<std::size_t>(i)]);
    std::vector<void*> again;
    for (int i = 0; i < 100; ++i) again.push_back(pool.Allocate());
    EXPECT_EQ(again, first) << "the same blocks in the same order, not the free list's reverse order";
    for (void* p : again) pool.Free(p);
}

TEST(BlockPool, RegisterRowsComeFromThePoolAndAreCounted) {
    const std::size_t before = RegisterRowsInMemory();
    std::vector<TDecl_Obj*> rows;
    for (int i = 0; i < 1000; ++i) {
        auto* o = new TDecl_Obj;
        o->Data.pk = std::to_string(i);
        o->Data.DeclNum = "Накладная с длинным номером, которая не помещается в строку без кучи " + std::to_string(i);
        rows.push_back(o);
    }
    EXPECT_EQ(RegisterRowsInMemory(), before + 1000);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)]->Data.pk, std::to_string(i));
    for (TDecl_Obj* o : rows) delete o;
    EXPECT_EQ(RegisterRowsInMemory(), before);
}

// Blocks taken many at once are those taken one by one would be, in the same order, across
// the end of a chunk and from the free list alike, and each is counted until it is freed.
TEST(BlockPool, BlocksTakenManyAtOnceAreThoseTakenOneByOne) {
    const std::size_t size = 1000;
    const std::size_t perChunk = (2u << 20) / 1008;  // the block size rounded to the alignment
    const std::size_t n = perChunk + 50;
    BlockPool one(size), many(size);
    std::vector<void*> byOne, byMany(n);
    for (std::size_t i = 0; i < n; ++i) byOne.push_back(one.Allocate());
    many.AllocateMany(byMany.data(), n);
    EXPECT_EQ(many.LiveBlocks(), n);
    // The same places in each pool's chunks (which are 2 MiB-aligned), a new chunk begun
    // at the same block.
    auto places = [](const std::vector<void*>& blocks) {
        std::vector<std::pair<std::uintptr_t, bool>> out;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto at = reinterpret_cast<std::uintptr_t>(blocks[i]);
            const bool newChunk = i > 0 && at >> 21 != reinterpret_cast<std::uintptr_t>(blocks[i - 1]) >> 21;
            out.emplace_back(at & ((std::uintptr_t{1} << 21) - 1), newChunk);
        }
        return out;
    };
    const auto placesMany = places(byMany);
    EXPECT_EQ(placesMany, places(byOne));
    EXPECT_EQ(std::count_if(placesMany.begin(), placesMany.end(), [](const auto& p) { return p.second; }), 1);
    EXPECT_EQ(std::set<void*>(byMany.begin(), byMany.end()).size(), n);

    // From the free list: the blocks freed last come first, as Allocate takes them.
    for (std::size_t i = 0; i < 10; ++i) {
        one.Free(byOne[i]);
        many.Free(byMany[i]);
    }
    std::vector<void*> againOne, againMany(12);
    for (std::size_t i = 0; i < 12; ++i) againOne.push_back(one.Allocate());
    many.AllocateMany(againMany.data(), againMany.size());
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(againOne[i], byOne[9 - i]);
        EXPECT_EQ(againMany[i], byMany[9 - i]);
    }
    EXPECT_EQ(many.LiveBlocks(), n + 2);
    for (std::size_t i = 10; i < n; ++i) many.Free(byMany[i]);
    for (void* p : againMany) many.Free(p);
    EXPECT_EQ(many.LiveBlocks(), 0u);
    for (std::size_t i = 10; i < n; ++i) one.Free(byOne[i]);
    for (void* p : againOne) one.Free(p);
}
