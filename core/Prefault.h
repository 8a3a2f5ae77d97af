#pragma once
// PrefaultPages: fresh memory of a long pass faulted in by another thread, ahead of the pass.
#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace dh {

// While it lives, a thread of its own faults in the pages of memory a pass is about to
// fill (arrays reserved for it, mapped but not yet touched), so that the pass does not wait
// for the kernel to clear each new page. The pages are made present as a write would make
// them, without a write: what the pass writes meanwhile stays as written. The regions are
// gone through side by side, 2 MiB of each at a time, as a pass that fills them together
// reaches them. Nothing happens where the kernel cannot do this; the pass then faults the
// pages in itself. The memory must outlive the object.
class PrefaultPages {
public:
    PrefaultPages() = default;
    ~PrefaultPages();
    PrefaultPages(const PrefaultPages&) = delete;
    PrefaultPages& operator=(const PrefaultPages&) = delete;
    // The first `bytes` of memory from AllocateHugeAware at `p`; smaller ones are left out.
    void Add(const void* p, std::size_t bytes);
    // Starts the thread on the regions added; once only.
    void Start();

private:
    void Run();
    std::vector<std::pair<const void*, std::size_t>> regions_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace dh
