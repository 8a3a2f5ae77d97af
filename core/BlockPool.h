#pragma once
// Memory for many records of one size: blocks carved from large chunks and kept on a free
// list when released. A working year of register rows is a million records of the same
// size; taking them from chunks of 2 MiB, which the kernel may back with huge pages, saves
// a page fault per few records on the first load and a malloc per record on every load.
// Chunks are never returned: a reload reuses them, carved again from the first one once
// every block is back, so that records read one after another lie one after another.
#include <cstddef>
#include <mutex>
#include <vector>

namespace dh {

class BlockPool {
public:
    explicit BlockPool(std::size_t blockSize);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    void* Allocate();               // throws std::bad_alloc
    // `n` blocks into `out` under one taking of the lock, for a thread that makes many
    // records while another does too; throws std::bad_alloc (none are taken then).
    void AllocateMany(void** out, std::size_t n);
    void Free(void* p) noexcept;    // p from Allocate of this pool, or null

    std::size_t BlockSize() const { return block_; }
    std::size_t LiveBlocks() const;  // allocated and not yet freed

private:
    void* NewChunk();  // throws std::bad_alloc
    // With the lock held.
    void* TakeLocked();  // throws std::bad_alloc
    void FreeLocked(void* p) noexcept;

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
};

// The pool the register rows' records (TDecl_Obj) come from; blocks taken from it with
// AllocateMany are made rows in place (`::new (p) TDecl_Obj`) and deleted as any row, or
// handed back with Free.
BlockPool& RegisterRowPool();

} // namespace dh
