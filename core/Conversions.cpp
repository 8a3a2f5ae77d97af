/*
 * Turns texts into numbers and dates, and numbers, dates and file times into texts or TDateTime
 * values. The readers of fractions turn a comma into a point where needed and hand the text to
 * ReadPointNumber, which takes the whole text or nothing. In the other direction FixedChars
 * produces the digits with a point, and Fixed puts the wanted separator in its place. The date
 * functions build on FormatDateTime, TryStrToDate and EncodeDateTime and add the fallback values
 * and the reading of short years.
 */
#include "core/Conversions.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "core/FormatSettings.h"
#include "platform/text/Text.h"

namespace dh {
namespace {

std::string_view SkipLeadingBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return s.substr(i);
}

// Reads the whole of `s` as a number with "." as separator: an optional sign, then digits
// and/or a point, an optional exponent. from_chars is locale-free, unlike strtold, and
// rejects nothing we accept except a leading "+", handled here. "inf" and "nan" are no
// numbers to the program.
bool ReadPointNumber(std::string_view s, long double &value) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Also refuses a second sign: in "+-5" the plus is already gone, and from_chars would read the
    // rest as -5.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.'))
        return false;
    long double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // A rest such as the "x" of "1.5x", or a number out of range, refuses the whole text and
    // leaves `value` as the caller set it.
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    value = negative ? -v : v;
    return true;
}

std::string Fixed(long double v, int decimals, char separator) {
    if (v == 0)
        v = 0; // no "-0"
    char buf[128];
    auto [end, ec] = FixedChars(buf, buf + sizeof buf, v, decimals);
    // A number that needs more than the 128 characters of the buffer gives an empty text.
    if (ec != std::errc())
        return std::string();
    std::string out(buf, end);
    if (separator != '.') {
        auto p = out.find('.');
        if (p != std::string::npos)
            out[p] = separator;
    }
    return out;
}

} // namespace

bool TryValInt(std::string_view s, int &value) {
    value = 0;
    s = SkipLeadingBlanks(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // from_chars takes a minus itself, so without this test "--5" would pass as 5.
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return false;
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    if (negative)
        v = -v;
    // The sign is applied in long long before the range is tested, so "-2147483648" is accepted
    // although 2147483648 alone is too large for an int.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// The point is tried first, then the program's separator: with "," set, " 1,5" fails as it stands
// and is read again as "1.5". Since one occurrence is replaced, "1,2,3" becomes "1.2,3" and is
// refused. Blanks after the number refuse it too.
bool TryValFloat(std::string_view s, long double &value) {
    value = 0;
    std::string_view body = SkipLeadingBlanks(s);
    if (ReadPointNumber(body, value))
        return true;
    const char sep = FormatSettings().DecimalSeparator;
    std::string alt(body);
    auto p = alt.find(sep);
    if (sep == '.' || p == std::string::npos)
        return false;
    alt[p] = '.';
    if (ReadPointNumber(alt, value))
        return true;
    value = 0;
    return false;
}

bool TryStrToFloatAny(std::string_view s, long double &value) {
    value = 0;
    // Tested before trimming: an empty text is 0, but one of blanks alone is no number.
    if (s.empty())
        return true;
    std::string t = text::Trim(s);
    // Either separator stands for the decimal point; a second one makes the text no number.
    std::size_t seps = 0;
    for (char &c : t)
        if (c == ',' || c == '.') {
            c = '.';
            ++seps;
        }
    // Grouped thousands are therefore refused: "1.234,5" holds two separators.
    if (seps > 1)
        return false;
    return ReadPointNumber(t, value);
}

long double StrToFloatAny(std::string_view s) {
    long double v;
    if (!TryStrToFloatAny(s, v))
        throw std::invalid_argument("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

std::to_chars_result FixedChars(char* first, char* last, long double v, int decimals) {
    // The 64-bit significand of the x87 format: |v| is the significand over 2^shift, and
    // times 10^decimals it is a 128-bit integer over the same power, rounded by its rest.
    if constexpr (std::numeric_limits<long double>::digits == 64) {
        static constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
        // Below 10^12 and with at most six decimals the scaled value stays within 10^18, so it
        // fits the 64 bits of `q`. NaN and infinities fail the comparison and go to to_chars.
        if (decimals >= 0 && decimals <= 6 && std::fabs(v) < 1e12L) {
            unsigned char bytes[10];
            // In memory the first eight bytes are the significand with its explicit leading bit,
            // the next two the sign and the 15-bit exponent.
            std::memcpy(bytes, &v, sizeof bytes);
            std::uint64_t significand;
            std::uint16_t signAndExponent;
            std::memcpy(&significand, bytes, 8);
            std::memcpy(&signAndExponent, bytes + 8, 2);
            const int exponent = signAndExponent & 0x7FFF;
            // Above 23 for every value below 10^12.
            const int shift = 16383 + 63 - (exponent == 0 ? 1 : exponent);
            const unsigned __int128 scaled = static_cast<unsigned __int128>(significand) * kPow10[decimals];
            std::uint64_t q = 0;
            // From 128 on the value is far below half a unit of the last decimal, and shifting a
            // 128-bit integer that far is undefined, so `q` stays 0. Zero itself takes this way.
            if (shift < 128) {
                q = static_cast<std::uint64_t>(scaled >> shift);
                const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
                const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
                // Half to even: 2.5 without decimals has shift 62, q 2 and a rest of exactly half,
                // and stays 2 because q is even; 3.5 has q 3 and becomes 4.
                if (rest > half || (rest == half && (q & 1) != 0)) ++q;
            }
            const std::uint64_t unit = kPow10[decimals];
            char digits[24];
            char* d = digits + sizeof digits;
            std::uint64_t whole = q / unit, frac = q % unit;
            // Digits are written from the end backwards. The loop runs `decimals` times whatever
            // is left in `frac`, which keeps leading zeros: 1.05 with two decimals has frac 5 and
            // gives "05".
            for (int k = 0; k < decimals; ++k) {
                *--d = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            if (decimals > 0) *--d = '.';
            do {
                *--d = static_cast<char>('0' + whole % 10);
                whole /= 10;
            } while (whole != 0);
            if (signAndExponent & 0x8000) *--d = '-';
            const std::size_t n = static_cast<std::size_t>(digits + sizeof digits - d);
            // Nothing is written when the range is too short; the result is then the one to_chars
            // gives.
            if (static_cast<std::size_t>(last - first) < n) return {last, std::errc::value_too_large};
            std::memcpy(first, d, n);
            return {first + n, std::errc()};
        }
    }
    return std::to_chars(first, last, v, std::chars_format::fixed, decimals);
}

// With "," as separator 2 gives "2" and 2.5 gives "2,50000".
std::string FloatToStr5(long double v) {
    const bool whole = std::isfinite(v) && v == std::trunc(v);
    return Fixed(v, whole ? 0 : 5, FormatSettings().DecimalSeparator);
}

std::string FloatToStr3(long double v) {
    return Fixed(v, 3, '.');
}

// NaN would pass both range comparisons, hence the isfinite test before them.
std::string DateToStrFull(TDateTime d) {
    // The program's date range: 01.01.0001 to 31.12.9999.
    if (!std::isfinite(d) || d < -693593.0 || d >= 2958466.0)
        return "01.01.1900";
    try {
        return FormatDateTime("dd.mm.yyyy", d);
    } catch (const std::exception &) {
        return "01.01.1900";
    }
}

// "05.03.99" becomes "05.03.2099" here, while TryStrToDate alone would read 1999. On failure `d`
// keeps its old value.
bool TryStrToDateYY(std::string_view s, TDateTime &d) {
    std::string t(s);
    if (text::Length(s) == 8)
        t = text::Left(s, 6) + "20" + text::Mid(s, 6);
    auto r = TryStrToDate(t);
    if (!r)
        return false;
    d = *r;
    return true;
}

std::string GetTimeStamp(TDateTime moment) {
    return FormatDateTime("yyyymmddhhnnss", moment);
}

std::string GetTimeStamp(const Clock &clock) {
    return GetTimeStamp(clock.Now());
}

// With the prefix "copy_" the name "copy_20240305143000.zip" gives "05/03/2024 14:30:00". The
// stamp is tested for digits, not for being a possible date.
std::string BackupStampText(std::string_view fileName, std::string_view prefix) {
    std::string_view stamp;
    if (!prefix.empty()) {
        auto p = fileName.find(prefix);
        if (p == std::string_view::npos)
            return std::string();
        stamp = fileName.substr(p + prefix.size(), 14);
    } else {
        auto dot = fileName.find('.');
        if (dot == std::string_view::npos || dot < 14)
            return std::string();
        stamp = fileName.substr(dot - 14, 14);
    }
    // substr comes back short, without raising, when the name ends too soon after the prefix.
    if (stamp.size() != 14)
        return std::string();
    for (char c : stamp)
        if (c < '0' || c > '9')
            return std::string();
    std::string out;
    out.reserve(19);
    out.append(stamp.substr(6, 2))
        .append("/")
        .append(stamp.substr(4, 2))
        .append("/")
        .append(stamp.substr(0, 4));
    out.append(" ").append(stamp.substr(8, 2)).append(":").append(stamp.substr(10, 2)).append(":");
    out.append(stamp.substr(12, 2));
    return out;
}

TDateTime FileTimeToDateTime(std::time_t t) {
    std::tm tm{};
    // A time the C library cannot convert gives 0, which is 30.12.1899.
    if (!localtime_r(&t, &tm))
        return 0;
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

TDateTime FileTimeToDateTime(std::filesystem::file_time_type t) {
    using namespace std::chrono;
    const auto sys = time_point_cast<milliseconds>(file_clock::to_sys(t));
    auto ms = sys.time_since_epoch().count();
    std::int64_t secs = ms / 1000;
    std::int64_t rest = ms % 1000;
    // Before 1970 the remainder is negative, and EncodeTime raises on negative milliseconds. So -1
    // ms is taken as second -1 plus 999 ms.
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    const std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (!localtime_r(&tt, &tm))
        return 0;
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(rest));
}

// Both ends belong to the range; with `low` above `high` nothing does.
bool IntBetween(long long value, long long low, long long high) {
    return low <= value && value <= high;
}

int IndexInArray(std::span<const int> values, int key) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == key)
            return static_cast<int>(i);
    return -1;
}

} // namespace dh
