#include "core/HugePages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace dh {

void* AllocateHugeAware(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only
    return p;
}

void FreeHugeAware(void* p, std::size_t bytes) noexcept {
    if (bytes < kHugePage) ::operator delete(p);
    else std::free(p);
}

} // namespace dh
