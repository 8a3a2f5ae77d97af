#pragma once
// HugePageAllocator: an allocator for the large working arrays of one pass over a million
// rows (a load, a recomputation). Arrays of 2 MiB and more are taken 2 MiB-aligned and the
// kernel is asked to back them with huge pages, so that filling one costs a page fault per
// 2 MiB instead of one per 4 KiB; on a virtual machine a fault costs tens of microseconds.
// Smaller arrays come from the usual heap. Without huge pages the memory works the same.
//
// KeepFreedMemoryForReuse: the heap's policy for the program, set once at its start.
#include <cstddef>
#include <new>
#include <type_traits>

namespace dh {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `bytes` of memory, 2 MiB-aligned on huge pages from 2 MiB up; throws std::bad_alloc.
void* AllocateHugeAware(std::size_t bytes);
// Frees what AllocateHugeAware gave for the same `bytes`.
void FreeHugeAware(void* p, std::size_t bytes) noexcept;
// Gives back to the system the pages of what AllocateHugeAware gave for `bytes` that lie
// wholly after its first `used` bytes, keeping the memory: they read as zeros and are
// faulted in again when written. Nothing for memory of the usual heap.
void ReleaseUnusedHugeAware(void* p, std::size_t used, std::size_t bytes) noexcept;

// Blocks up to 32 MiB come from the heap rather than from mappings of their own, and the
// heap keeps what is freed (up to 256 MiB at its top) for the blocks made next. A click
// makes and frees tens of megabytes of working memory (the declaration's groups and form,
// the save's recomputation); given back to the system after each, the same memory would be
// faulted in anew by the next click, a fault of about 10 us per 4 KiB page on a virtual
// machine. The huge-page arrays above keep their own mappings. The heap's first growth
// reaches 256 MiB beyond what it holds, backed by huge pages where the kernel gives them,
// so that its strings and nodes fault by 2 MiB rather than by 4 KiB.
void KeepFreedMemoryForReuse() noexcept;

template <class T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        // Huge pages are aligned for any record; the heap's memory is asked for the record's
        // own alignment when that is more than it gives anyway.
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            if (n * sizeof(T) < kHugePage)
                return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
        return static_cast<T*>(AllocateHugeAware(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            if (n * sizeof(T) < kHugePage) {
                ::operator delete(p, std::align_val_t{alignof(T)});
                return;
            }
        FreeHugeAware(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }
};

// An array of `n` trivial records left unset, for a pass that fills every one first.
template <class T>
class HugeArray {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit HugeArray(std::size_t n) : p_(static_cast<T*>(AllocateHugeAware(n * sizeof(T)))), n_(n) {}
    ~HugeArray() { FreeHugeAware(p_, n_ * sizeof(T)); }
    HugeArray(const HugeArray&) = delete;
    HugeArray& operator=(const HugeArray&) = delete;
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }

private:
    T* p_;
    std::size_t n_;
};

} // namespace dh
