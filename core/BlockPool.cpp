/*
 * Hands out equal blocks from a free list first and from the uncarved rest of the current chunk
 * second. A freed block holds the list's link in its own first bytes, so the list needs no extra
 * memory. The public calls take the mutex, and the Locked helpers expect it held. When the live
 * count falls to zero, the list is dropped and carving restarts at the first chunk.
 */
#include "core/BlockPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DH_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define DH_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define DH_POISON(p, n) ((void)(p), (void)(n))
#define DH_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace dh {

namespace {
constexpr std::size_t kChunk = std::size_t{2} << 20;
constexpr std::size_t kAlign = alignof(std::max_align_t);
} // namespace

// Rounds up to the alignment, with room for at least the free-list link: at an alignment of 16, a
// size of 20 becomes 32.
BlockPool::BlockPool(std::size_t blockSize)
    : block_((std::max(blockSize, sizeof(FreeBlock)) + kAlign - 1) / kAlign * kAlign) {}

BlockPool::~BlockPool() {
    for (void* c : chunks_) {
        DH_UNPOISON(c, kChunk);
        std::free(c);
    }
}

void* BlockPool::Allocate() {
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeLocked();
}

// On failure the blocks go back last to first, which leaves out[0] at the head of the list while
// other blocks are live.
void BlockPool::AllocateMany(void** out, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t taken = 0;
    try {
        for (; taken < n; ++taken) out[taken] = TakeLocked();
    } catch (...) {
        // The blocks taken go back as Free would take them.
        while (taken > 0) FreeLocked(out[--taken]);
        throw;
    }
}

void* BlockPool::TakeLocked() {
    void* p;
    if (free_) {
        p = free_;
        // Must come before the next line, which reads the link stored inside the block.
        DH_UNPOISON(p, block_);
        free_ = free_->next;
    } else {
        // A tail shorter than one block is left unused: 48-byte blocks fit 43690 times into 2 MiB,
        // leaving 32 bytes.
        if (next_ == nullptr || static_cast<std::size_t>(end_ - next_) < block_) {
            if (next_ != nullptr) ++carving_;
            if (carving_ == chunks_.size()) {
                void* c = NewChunk();
                DH_POISON(c, kChunk);
                chunks_.push_back(c);
            }
            next_ = static_cast<char*>(chunks_[carving_]);
            end_ = next_ + kChunk;
        }
        p = next_;
        next_ += block_;
        DH_UNPOISON(p, block_);
    }
    ++live_;
    return p;
}

void BlockPool::Free(void* p) noexcept {
    if (!p) return;
    std::lock_guard<std::mutex> lock(mutex_);
    FreeLocked(p);
}

void BlockPool::FreeLocked(void* p) noexcept {
    // The link overwrites the start of the block, so whatever object lived there must already be
    // destroyed.
    auto* b = static_cast<FreeBlock*>(p);
    b->next = free_;
    free_ = b;
    // A freed block faults under AddressSanitizer until it is handed out again.
    DH_POISON(p, block_);
    if (--live_ == 0) {
        // All blocks are back: carve from the start again instead of following the list.
        free_ = nullptr;
        carving_ = 0;
        next_ = chunks_.empty() ? nullptr : static_cast<char*>(chunks_[0]);
        end_ = next_ ? next_ + kChunk : nullptr;
    }
}

void* BlockPool::NewChunk() {
    void* c = std::aligned_alloc(kChunk, kChunk);
    if (!c) throw std::bad_alloc();
    // Advice only: without huge pages the chunk works the same.
    madvise(c, kChunk, MADV_HUGEPAGE);
    return c;
}

std::size_t BlockPool::LiveBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
}

} // namespace dh
