/*
 * Registered regions are walked in huge-page steps on a helper thread that has the kernel populate
 * each piece through madvise. Calls go Add, Start, destruction, because the list is read without a
 * lock.
 */
#include "core/Prefault.h"

#include <sys/mman.h>

#include <algorithm>
#include <system_error>

#include "core/HugePages.h"

namespace dh {

namespace {
// Rounds up to whole huge pages: 5 MiB becomes 6 MiB.
std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
} // namespace

void PrefaultPages::Add(const void* p, std::size_t bytes) {
    // Refused once the thread runs, since growing the vector could move the elements Run is
    // iterating over.
    if (p && bytes >= kHugePage && !thread_.joinable()) regions_.emplace_back(p, bytes);
}

void PrefaultPages::Start() {
    if (regions_.empty() || thread_.joinable()) return;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Without a thread the pass faults its pages in itself.
    }
}

void PrefaultPages::Run() {
    for (std::size_t off = 0;; off += kHugePage) {
        bool more = false;
        for (const auto& [p, bytes] : regions_) {
            if (stop_.load(std::memory_order_relaxed)) return;
            if (off >= bytes) continue;
            more = true;
            // The regions start on a 2 MiB boundary (AllocateHugeAware).
            char* at = static_cast<char*>(const_cast<void*>(p)) + off;
            if (madvise(at, std::min(kHugePage, Rounded(bytes) - off), MADV_POPULATE_WRITE) != 0) return;
        }
        if (!more) return;
    }
}

PrefaultPages::~PrefaultPages() {
    // Set before the join, so Run quits at its next check.
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

} // namespace dh
