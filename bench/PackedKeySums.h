#pragma once
// Sums by division, EAN13 and row type for the benchmark's baseline: the three packed into
// a key of 24 bytes (9 bytes of division, 13 of EAN13, the type), summed in an open table
// sized once up front, on huge pages as the computation's own arrays are. Texts too long
// for their bytes go to a map of their own, so that every row is summed under its own
// texts whatever they hold.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/HugePages.h"

namespace dh::bench {

class PackedKeySums {
public:
    // Room for `rows` distinct keys at most half full.
    explicit PackedKeySums(std::size_t rows)
        : keys_(std::bit_ceil(rows * 2 + 2)), sums_(keys_.size()), mask_(keys_.size() - 1) {}

    void Add(std::string_view division, std::string_view ean, int type, long double amount) {
        if (division.size() > 9 || ean.size() > 13 || type < 0 || type > 254) {
            std::string key(division);
            key.append(1, '\x1f').append(ean).append(1, '\x1f').append(std::to_string(type));
            long_[key] += amount;
            return;
        }
        Key k{};
        char* b = reinterpret_cast<char*>(k.w);
        std::memcpy(b, division.data(), division.size());
        std::memcpy(b + 9, ean.data(), ean.size());
        // The type is stored plus one, so that no key is all zeros: that marks a free slot.
        b[22] = static_cast<char>(type + 1);
        // Lengths apart: "59" + "01" and "590" + "1" differ.
        b[23] = static_cast<char>(division.size() << 4 | ean.size());
        for (std::size_t i = Hash(k) & mask_;; i = (i + 1) & mask_) {
            Key& s = keys_[i];
            if (s == k) {
                sums_[i] += amount;
                return;
            }
            if (s.Free()) {
                s = k;
                sums_[i] = amount;
                ++used_;
                return;
            }
        }
    }
    std::size_t Count() const { return used_ + long_.size(); }
    // Empty again, keeping the table's memory: a table that is reused is already mapped.
    void Clear() {
        std::fill(keys_.begin(), keys_.end(), Key{});
        used_ = 0;
        long_.clear();
    }

private:
    struct Key {
        std::uint64_t w[3];
        bool operator==(const Key&) const = default;
        bool Free() const { return (w[0] | w[1] | w[2]) == 0; }
    };
    static std::size_t Hash(const Key& k) {
        std::uint64_t h = k.w[0] * 0x9E3779B97F4A7C15ULL ^ k.w[1] * 0xC2B2AE3D27D4EB4FULL ^ k.w[2];
        h ^= h >> 32;
        h *= 0xff51afd7ed558ccdULL;
        return static_cast<std::size_t>(h ^ h >> 29);
    }

    std::vector<Key, HugePageAllocator<Key>> keys_;
    std::vector<long double, HugePageAllocator<long double>> sums_;
    std::size_t mask_;
    std::size_t used_ = 0;
    std::unordered_map<std::string, long double> long_;
};

} // namespace dh::bench
