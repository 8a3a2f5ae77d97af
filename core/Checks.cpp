/*
 * Checks INN and EAN-13 texts by length, digits and weighted control digits, and repairs an INN
 * that lost leading zeros. The digit test comes before any control sum, because the sums index
 * bytes and subtract '0'. RestoreInn relies on CheckInn10 to judge its candidates.
 */
#include "core/Checks.h"

#include "platform/text/Text.h"

namespace dh {
namespace {

constexpr int kW10[] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr int kW11[] = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr int kW12[] = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};

// Needs at least N digits in `s`. For 123456789 with kW10 the sum is 279 and 279 % 11 is 4, so
// 1234567894 passes; a remainder of 10 becomes 0 through the last % 10.
template <std::size_t N> int CheckDigit(std::string_view s, const int (&weights)[N]) {
    int sum = 0;
    for (std::size_t i = 0; i < N; ++i)
        sum += (s[i] - '0') * weights[i];
    return sum % 11 % 10;
}

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The character count decides the length checks; a Cyrillic letter is one character even
// though it takes two bytes.
std::size_t Chars(std::string_view s) {
    return text::Length(s);
}

} // namespace

bool IsDigits(std::string_view s) {
    return !s.empty() && AllDigits(s);
}

// A false result with `digits` true means that the control digit did not match.
bool CheckInn10(std::string_view inn, bool &digits) {
    digits = false;
    if (Chars(inn) < 10 || inn == "0000000000")
        return false;
    digits = AllDigits(inn);
    if (!digits)
        return false;
    return inn[9] - '0' == CheckDigit(inn, kW10);
}

bool CheckInn10(std::string_view inn) {
    bool digits;
    return CheckInn10(inn, digits);
}

bool CheckInn12(std::string_view inn, bool &digits) {
    digits = false;
    if (Chars(inn) < 12 || inn == "000000000000")
        return false;
    digits = AllDigits(inn);
    if (!digits)
        return false;
    // The twelfth digit's sum also covers the eleventh, so both must fit.
    return inn[10] - '0' == CheckDigit(inn, kW11) && inn[11] - '0' == CheckDigit(inn, kW12);
}

bool CheckInn12(std::string_view inn) {
    bool digits;
    return CheckInn12(inn, digits);
}

bool CheckInnLen(std::string_view inn) {
    const std::size_t n = Chars(inn);
    return n == 10 || (n == 12 && AllDigits(inn));
}

bool CheckEan13(std::string_view ean, bool &digits) {
    const std::string trimmed = text::TrimRight(ean);
    // These codes pass with trailing blanks too, and `digits` keeps the caller's value, so the
    // short overload initialises it.
    if (trimmed == "500" || trimmed == "520")
        return true;
    if (Chars(ean) != 13 || ean == "0000000000000") {
        digits = false;
        return false;
    }
    digits = AllDigits(ean);
    return digits;
}

bool CheckEan13(std::string_view ean) {
    bool digits = false;
    return CheckEan13(ean, digits);
}

bool CheckTypedEan13(std::string_view ean) {
    if (!CheckEan13(ean)) return false;
    if (Chars(ean) != 13 || ean.front() == '2') return true;
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) sum += (ean[i] - '0') * (i % 2 == 0 ? 1 : 3);
    // For 123456789012 the sum is 26 + 3 * 22 = 92, so the last digit must be 8; the outer % 10
    // turns 10 into 0 when the sum ends in 0.
    return ean[12] - '0' == (10 - sum % 10) % 10;
}

std::string RestoreInn(std::string_view inn) {
    // Only a ten-digit INN that lost one or two leading zeros can be repaired; trying digits
    // in front of any other text would invent an INN out of unrelated data.
    const std::size_t n = Chars(inn);
    if ((n != 8 && n != 9) || !AllDigits(inn))
        return std::string(inn);
    // Eight digits get a fixed zero first, so the loop has one digit left to find: 12345673
    // becomes 012345673, and 0012345673 passes at once.
    std::string base = n == 8 ? "0" + std::string(inn) : std::string(inn);
    // The lowest digit that fits wins; if none does, the input comes back unchanged.
    for (char d = '0'; d <= '9'; ++d) {
        std::string candidate = d + base;
        if (CheckInn10(candidate))
            return candidate;
    }
    return std::string(inn);
}

} // namespace dh
