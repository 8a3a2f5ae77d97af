#pragma once
// An open table from 64-bit keys (never 0) to numbers given in order of first sight, for
// the passes over a million rows that number the few thousand texts or records they meet:
// one memory access per look-up, no node per entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dh {

class KeyNumbers {
public:
    // The number of `key`; a new key gets `fresh`, and `isNew` tells which it was.
    std::uint32_t Find(std::uint64_t key, std::uint32_t fresh, bool& isNew) {
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Mix(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.key == key) {
                isNew = false;
                return s.id;
            }
            if (s.key == 0) {
                s = {key, fresh};
                ++used_;
                isNew = true;
                return fresh;
            }
        }
    }
    void Clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    struct Slot {
        std::uint64_t key = 0;  // 0: free
        std::uint32_t id = 0;
    };
    static std::size_t Mix(std::uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        return static_cast<std::size_t>(k);
    }
    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(256, slots_.size() * 2));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.key == 0) continue;
            std::size_t i = Mix(s.key) & mask;
            while (slots_[i].key != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

} // namespace dh
