#pragma once
// DigitsKey: a text of 1 to 15 ASCII digits as one number that keeps it apart from every
// other text, for the passes over a million rows that meet the same few thousand EAN13,
// INN and KPP texts again and again: comparing or hashing the number costs a word where
// the text costs a string.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dh {

namespace digits_key {
// Whether each of eight bytes is 0x30 to 0x39: its high half 3, and its low half plus 6
// below 16 (adding 6 to a byte whose high half is 3 carries nothing into the next).
inline bool EightDigits(std::uint64_t w) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kThrees = 0x3030303030303030ULL;
    return (w & kHigh) == kThrees && ((w + 0x0606060606060606ULL) & kHigh) == kThrees;
}
// The number eight digit bytes spell, the first in the lowest byte: pairs, then fours,
// then the eight are joined by one multiplication each.
inline std::uint64_t EightValue(std::uint64_t w) {
    w = (w & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
    w = (w & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
    return (w & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
}
} // namespace digits_key

// The text's length in the top byte and its value below; 0 for any other text (empty,
// longer, or holding anything but digits). Leading zeros stay apart ("007" and "7" differ
// in length), so two texts have the same key exactly when they are the same text. The text
// is read as sixteen digits, zeros before it, eight bytes at a time.
inline std::uint64_t DigitsKey(std::string_view t) {
    if (t.empty() || t.size() > 15) return 0;
    char b[16];
    std::memset(b, '0', sizeof b);
    std::memcpy(b + sizeof b - t.size(), t.data(), t.size());
    std::uint64_t high, low;
    std::memcpy(&high, b, 8);
    std::memcpy(&low, b + 8, 8);
    if (!digits_key::EightDigits(high) || !digits_key::EightDigits(low)) return 0;
    return static_cast<std::uint64_t>(t.size()) << 56 |
           (digits_key::EightValue(high) * 100000000 + digits_key::EightValue(low));
}

} // namespace dh
