#include "core/HugePages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace dh {

namespace {
std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// A 2 MiB-aligned mapping of `rounded` bytes advised for huge pages; null when none.
char* MapAligned(std::size_t rounded) {
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
    if (start > at) munmap(raw, start - at);
    if (const std::size_t tail = at + kHugePage - start) munmap(reinterpret_cast<void*>(start + rounded), tail);
    void* p = reinterpret_cast<void*>(start);
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only
    return static_cast<char*>(p);
}
} // namespace

// Large arrays are mapped on their own and unmapped when freed, so that their pages go
// back to the system at once: left in the heap, a freed array of one pass stays resident
// beside the next pass's arrays.
void* AllocateHugeAware(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    const std::size_t rounded = Rounded(bytes);
    if (rounded + kHugePage < rounded) throw std::bad_alloc();
    // The 2 MiB-aligned part of a mapping is kept, the rest unmapped.
    if (char* p = MapAligned(rounded)) return p;
    throw std::bad_alloc();
}

void ReleaseUnusedHugeAware(void* p, std::size_t used, std::size_t bytes) noexcept {
    if (!p || bytes < kHugePage || used >= bytes) return;
    constexpr std::size_t kPage = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t from = (at + used + kPage - 1) & ~(kPage - 1), to = at + Rounded(bytes);
    // Advice only: left resident, the pages work the same.
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void FreeHugeAware(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kHugePage) {
        ::operator delete(p);
        return;
    }
    munmap(p, Rounded(bytes));
}

void KeepFreedMemoryForReuse() noexcept {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace dh
