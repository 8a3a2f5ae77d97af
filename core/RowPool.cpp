/*
 * Gives TDecl_Obj and TMove their own operator new and delete, which take blocks from one pool per
 * type, made at the first use.
 */
#include <new>

#include "core/BlockPool.h"
#include "core/GlobalConst.h"

namespace dh {

// Never destroyed: lists of rows may still be freed while statics are torn down at exit.
BlockPool& RegisterRowPool() {
    static BlockPool* pool = new BlockPool(sizeof(TDecl_Obj));
    return *pool;
}

namespace {
BlockPool& RowPool() { return RegisterRowPool(); }
BlockPool& MovePool() {
    static BlockPool* pool = new BlockPool(sizeof(TMove));
    return *pool;
}
} // namespace

void* TMove::operator new(std::size_t size) {
    // A class derived from TMove may be larger than a pool block, so it comes from the global
    // heap.
    if (size != sizeof(TMove)) return ::operator new(size);
    return MovePool().Allocate();
}

void TMove::operator delete(void* p, std::size_t size) noexcept {
    // Has to sort by size exactly as operator new does, or a heap block would end up in the pool.
    if (size != sizeof(TMove)) {
        ::operator delete(p);
        return;
    }
    MovePool().Free(p);
}

void* TDecl_Obj::operator new(std::size_t size) {
    if (size != sizeof(TDecl_Obj)) return ::operator new(size);
    return RowPool().Allocate();
}

void TDecl_Obj::operator delete(void* p, std::size_t size) noexcept {
    if (size != sizeof(TDecl_Obj)) {
        ::operator delete(p);
        return;
    }
    RowPool().Free(p);
}

std::size_t RegisterRowsInMemory() { return RowPool().LiveBlocks(); }

} // namespace dh
