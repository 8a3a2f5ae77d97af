#include "core/HugePages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace dh {

namespace {
// What the heap keeps of its freed top, and ever has beyond what it holds.
constexpr int kKeptTop = 256 << 20;
// A block larger than what the heap has left at the program's start, smaller than a
// mapping of its own: it makes the heap grow.
constexpr std::size_t kProbe = std::size_t{16} << 20;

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
    mallopt(M_TRIM_THRESHOLD, kKeptTop);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The heap's top is made to reach kKeptTop beyond what the heap holds, once: each time
    // the heap grows it grows that much at once, and the kernel is asked to back what it has
    // now with huge pages. The heap then takes a fault per 2 MiB where it took one per 4 KiB
    // (the strings, nodes and small arrays of a load over a million rows: tens of thousands
    // of faults). What grows beyond later faults by 4 KiB, as before. Advice only.
    mallopt(M_TOP_PAD, kKeptTop);
    void* probe = std::malloc(kProbe);
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Only the heap's own memory, which the probe lies in (an allocator of its own puts it
    // elsewhere).
    if (at != 0 && at < end && end - at <= std::size_t{kKeptTop} + 2 * kProbe) {
        const std::uintptr_t from = (at + kHugePage - 1) & ~(kHugePage - 1);
        if (from < end) madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
    }
#endif
}

} // namespace dh
