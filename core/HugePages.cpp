#include "core/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace dh {

namespace {
std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// The memory a HugeFaultAhead faulted in for a HugeReuseScope: 2 MiB-aligned ranges of whole
// huge pages.
struct KeptRange {
    std::uintptr_t At;
    std::size_t Size;
};
std::mutex& ReuseMutex() {
    static std::mutex m;
    return m;
}
int gReuseScopes = 0;
std::vector<KeptRange>& Kept() {
    static std::vector<KeptRange> kept;
    return kept;
}

// The smallest kept range that holds `rounded` bytes gives its first ones; null for none.
void* TakeKept(std::size_t rounded) {
    std::lock_guard<std::mutex> lock(ReuseMutex());
    std::vector<KeptRange>& kept = Kept();
    std::size_t best = kept.size();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (kept[i].Size >= rounded && (best == kept.size() || kept[i].Size < kept[best].Size)) best = i;
    if (best == kept.size()) return nullptr;
    KeptRange& r = kept[best];
    void* p = reinterpret_cast<void*>(r.At);
    r.At += rounded;
    r.Size -= rounded;
    if (r.Size == 0) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(best));
    return p;
}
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

HugeReuseScope::HugeReuseScope() {
    std::lock_guard<std::mutex> lock(ReuseMutex());
    ++gReuseScopes;
}

HugeReuseScope::~HugeReuseScope() {
    std::vector<KeptRange> left;
    {
        std::lock_guard<std::mutex> lock(ReuseMutex());
        if (--gReuseScopes > 0) return;
        left.swap(Kept());
    }
    for (const KeptRange& r : left) munmap(reinterpret_cast<void*>(r.At), r.Size);
}

// Large arrays are mapped on their own and unmapped when freed, so that their pages go
// back to the system at once: left in the heap, a freed array of one pass stays resident
// beside the next pass's arrays.
void* AllocateHugeAware(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    const std::size_t rounded = Rounded(bytes);
    if (rounded + kHugePage < rounded) throw std::bad_alloc();
    if (void* kept = TakeKept(rounded)) return kept;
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

namespace {
constexpr std::size_t kAheadPiece = 4 * kHugePage;

// `bytes` at `at` (whole huge pages) kept for the scope's allocations, joined to a kept
// range that ends where they start; false when no scope lives.
bool KeepFaulted(std::uintptr_t at, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(ReuseMutex());
    if (gReuseScopes == 0) return false;
    for (KeptRange& r : Kept())
        if (r.At + r.Size == at) {
            r.Size += bytes;
            return true;
        }
    try {
        Kept().push_back(KeptRange{at, bytes});
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace

HugeFaultAhead::HugeFaultAhead(std::size_t bytes) {
    const std::size_t rounded = bytes / kAheadPiece * kAheadPiece;
    if (rounded == 0) return;
    {
        std::lock_guard<std::mutex> lock(ReuseMutex());
        if (gReuseScopes == 0) return;
    }
    char* at = MapAligned(rounded);
    if (!at) return;
    work_.emplace("fault ahead", [this, at, rounded] { Run(at, rounded); }, NoThread::Skip);
    // Without a thread the allocations fault their memory in themselves.
    if (!work_->Apart()) munmap(at, rounded);
}

HugeFaultAhead::~HugeFaultAhead() {
    stop_.store(true, std::memory_order_relaxed);
    work_.reset();
}

void HugeFaultAhead::Run(char* at, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes && !stop_.load(std::memory_order_relaxed)) {
        char* piece = at + done;
        // A write per small page: backed by huge pages, the first write of each faults in
        // its 2 MiB; otherwise each small page needs its own.
        for (std::size_t off = 0; off < kAheadPiece; off += 4096) reinterpret_cast<volatile char*>(piece)[off] = 0;
        if (!KeepFaulted(reinterpret_cast<std::uintptr_t>(piece), kAheadPiece)) break;
        done += kAheadPiece;
        faulted_.store(done, std::memory_order_relaxed);
    }
    // What was not handed over goes back now.
    if (done < bytes) munmap(at + done, bytes - done);
}

} // namespace dh
