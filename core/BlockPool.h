#pragma once
// Memory for many records of one size: blocks carved from large chunks and kept on a free
// list when released. A working year of register rows is a million records of the same
// size; taking them from chunks of 2 MiB, which the kernel may back with huge pages, saves
// a page fault per few records on the first load and a malloc per record on every load.
// Chunks are never returned: a reload reuses them, carved again from the first one once
// every block is back, so that records read one after another lie one after another.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace dh {

class BlockPool {
public:
    explicit BlockPool(std::size_t blockSize);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    void* Allocate();               // throws std::bad_alloc
    void Free(void* p) noexcept;    // p from Allocate of this pool, or null

    std::size_t BlockSize() const { return block_; }
    std::size_t LiveBlocks() const;  // allocated and not yet freed
    std::size_t Room() const;        // blocks that can be handed out without a new chunk

    // While it lives, a thread of its own faults in chunks ahead of the allocations, so that
    // a run of them into fresh memory does not wait for the kernel to clear each new chunk:
    // room for `blocks` more blocks than are live at first, and the room `AtLeast` asks for
    // once the caller knows how many blocks it will take. Nothing is started while there is
    // room enough already; what the allocations do not use stays in the pool.
    class FaultAhead {
    public:
        FaultAhead(BlockPool& pool, std::size_t blocks);
        ~FaultAhead();
        FaultAhead(const FaultAhead&) = delete;
        FaultAhead& operator=(const FaultAhead&) = delete;
        // Room for `blocks` more blocks than are live now, in place of the first wish.
        void AtLeast(std::size_t blocks);

    private:
        void Start();  // with the pool's mutex held
        BlockPool& pool_;
        std::thread thread_;
    };

private:
    void* NewChunk();  // throws std::bad_alloc
    bool AheadWanted() const;  // with mutex_ held
    void FaultInAhead();

    struct FreeBlock {
        FreeBlock* next;
    };
    std::size_t block_;
    mutable std::mutex mutex_;
    FreeBlock* free_ = nullptr;
    char* next_ = nullptr;  // uncarved rest of chunks_[carving_]
    char* end_ = nullptr;
    std::vector<void*> chunks_;
    std::size_t carving_ = 0;
    std::size_t live_ = 0;
    std::condition_variable carved_;  // the carving moved on, a new wish, or stopAhead_
    bool stopAhead_ = false;
    // The FaultAhead's wishes: blocks free beyond the live ones, and blocks in all.
    std::size_t aheadRoom_ = 0;
    std::size_t aheadTotal_ = 0;
};

} // namespace dh
