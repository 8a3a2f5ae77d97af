#include "core/BlockPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>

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
    void* p;
    if (free_) {
        p = free_;
        DH_UNPOISON(p, block_);
        free_ = free_->next;
    } else {
        if (next_ == nullptr || static_cast<std::size_t>(end_ - next_) < block_) {
            if (next_ != nullptr) ++carving_;
            if (carving_ == chunks_.size()) {
                void* c = NewChunk();
                DH_POISON(c, kChunk);
                chunks_.push_back(c);
            }
            next_ = static_cast<char*>(chunks_[carving_]);
            end_ = next_ + kChunk;
            carved_.notify_all();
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

bool BlockPool::AheadWanted() const {
    // Every block not live is free or not carved yet, so the chunks hold this many more.
    const std::size_t blocks = chunks_.size() * (kChunk / block_);
    return blocks - live_ < aheadRoom_ || blocks < aheadTotal_;
}

void BlockPool::FaultInAhead() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        carved_.wait(lock, [&] { return stopAhead_ || AheadWanted(); });
        if (stopAhead_) return;
        // The chunk is faulted in outside the lock, one write per page, while the
        // allocations go on; it joins the pool's chunks only then.
        lock.unlock();
        void* c = nullptr;
        try {
            c = NewChunk();
        } catch (const std::bad_alloc&) {
            return;  // the allocations will find out for themselves
        }
        for (std::size_t off = 0; off < kChunk; off += 4096) static_cast<volatile char*>(c)[off] = 0;
        DH_POISON(c, kChunk);
        lock.lock();
        chunks_.push_back(c);
    }
}

BlockPool::FaultAhead::FaultAhead(BlockPool& pool, std::size_t blocks) : pool_(pool) {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    pool_.aheadRoom_ = blocks;
    pool_.aheadTotal_ = 0;
    if (pool_.AheadWanted()) Start();
}

void BlockPool::FaultAhead::AtLeast(std::size_t blocks) {
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        pool_.aheadRoom_ = 0;
        pool_.aheadTotal_ = pool_.live_ + blocks;
        if (!pool_.AheadWanted()) return;
        if (!thread_.joinable()) Start();
    }
    pool_.carved_.notify_all();
}

void BlockPool::FaultAhead::Start() {
    try {
        thread_ = std::thread([this] { pool_.FaultInAhead(); });
    } catch (const std::system_error&) {
        // Without a thread the allocations fault their chunks in themselves.
    }
}

BlockPool::FaultAhead::~FaultAhead() {
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        pool_.stopAhead_ = true;
    }
    pool_.carved_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    pool_.stopAhead_ = false;
    pool_.aheadRoom_ = pool_.aheadTotal_ = 0;
}

std::size_t BlockPool::Room() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_.size() * (kChunk / block_) - live_;
}

std::size_t BlockPool::LiveBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
}

} // namespace dh
