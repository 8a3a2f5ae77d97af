/*
 * Converts between calendar dates, texts and TDateTime. DaysFromCivil and CivilFromDays do the
 * calendar arithmetic on days counted from 1970, kEpochOffset moves that count to the program's
 * day 0, and Split takes a value apart into its day and milliseconds for decoding and rounding.
 * Before day 0 the whole part is still the day and the size of the fraction the time, so -1.25 is
 * 29.12.1899 06:00. The Try functions and SqlToDateTime answer a bad text or date with nullopt,
 * the Encode and StrTo functions by raising.
 */
#include "core/DateTime.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace dh {
namespace {

constexpr std::int64_t kMSecPerDay = 86400000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year.
    y -= m <= 2;
    // Division truncates toward zero; the -399 makes it round down for negative years, so `yoe`
    // stays within 0-399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March to July have 153 days, and the months after them repeat that pattern, which gives the
    // days before a month without a table. For 01.01.1970 the year is 1969, era 4, yoe 369, doy
    // 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, by the same March-based years.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The correction terms take out the leap days already passed; a plain division by 365 would
    // reach the next year too early.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the calendar year they were taken from.
    y = static_cast<int>(yy + (m <= 2));
}

// constexpr, so dates built by other files' static constants are right too.
constexpr std::int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

// Splits a date-time into a day number and milliseconds of that day.
void Split(TDateTime dt, std::int64_t& day, std::int64_t& ms) {
    if (dt >= 0) {
        // Rounding the whole value, not the fraction alone, lets a time within half a millisecond
        // of midnight carry into the next day.
        std::int64_t total = std::llround(dt * static_cast<double>(kMSecPerDay));
        day = total / kMSecPerDay;
        ms = total % kMSecPerDay;
    } else {
        double ip = std::trunc(dt);
        day = static_cast<std::int64_t>(ip);
        ms = std::llround(std::fabs(dt - ip) * static_cast<double>(kMSecPerDay));
        // A negative value has no such carry: a fraction that rounds up to a full day is held at
        // the last millisecond.
        if (ms >= kMSecPerDay) ms = kMSecPerDay - 1;
    }
}

// Reads at most `maxDigits` digits from `i` and leaves `i` behind them. Further digits stay for
// the caller, whose test for a separator then fails: "123." read with two digits stops before the
// "3". The count in `digits` lets callers tell a year of two digits from one of four.
bool ReadInt(std::string_view s, std::size_t& i, int maxDigits, int& out, int& digits) {
    out = 0;
    digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < maxDigits) {
        out = out * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    return digits > 0;
}

std::string Pad(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

} // namespace

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

bool IsValidDate(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

std::optional<TDateTime> TryEncodeDate(int y, int m, int d) {
    if (!IsValidDate(y, m, d)) return std::nullopt;
    // kEpochOffset is -25569, so 30.12.1899 gives 0 and 01.01.1970 gives 25569.
    return static_cast<TDateTime>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                                  kEpochOffset);
}

TDateTime EncodeDate(int y, int m, int d) {
    auto r = TryEncodeDate(y, m, d);
    if (!r) throw std::invalid_argument("Invalid argument to date encode");
    return *r;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        throw std::invalid_argument("Invalid argument to time encode");
    // The sum is at most 86399999 and fits an int; dividing once at the end avoids adding up
    // rounded fractions.
    return static_cast<TDateTime>(((h * 60 + n) * 60 + s) * 1000 + ms) / static_cast<double>(kMSecPerDay);
}

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms) {
    TDateTime date = EncodeDate(y, m, d);
    TDateTime time = EncodeTime(h, n, s, ms);
    // Before day 0 the time is subtracted, because Split reads the size of the fraction as the
    // time: 29.12.1899 06:00 is -1 - 0.25.
    return date >= 0 ? date + time : date - time;
}

DateParts DecodeDateTime(TDateTime dt) {
    std::int64_t day, ms;
    Split(dt, day, ms);
    DateParts p;
    CivilFromDays(day + kEpochOffset, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.MSec = static_cast<int>(ms % 1000);
    return p;
}

int YearOf(TDateTime dt) { return DecodeDateTime(dt).Year; }
int MonthOf(TDateTime dt) { return DecodeDateTime(dt).Month; }
int DayOf(TDateTime dt) { return DecodeDateTime(dt).Day; }

TDateTime DateOf(TDateTime dt) {
    std::int64_t day, ms;
    Split(dt, day, ms);
    return static_cast<TDateTime>(day);
}

// Not negative for dates before day 0 either, since Split gives the time as a positive count.
TDateTime TimeOf(TDateTime dt) {
    std::int64_t day, ms;
    Split(dt, day, ms);
    return static_cast<TDateTime>(ms) / static_cast<double>(kMSecPerDay);
}

TDateTime IncDay(TDateTime dt, int days) { return dt + days; }

// Counts in months from year 0 and shortens the day to the target month: 31.01.2024 plus one month
// has total 24289, so year 2024, month 2 and day 29. The original day is not remembered, so a
// second step gives 29.03.2024. A result outside the years 1-9999 raises in EncodeDate.
TDateTime IncMonth(TDateTime dt, int months) {
    DateParts p = DecodeDateTime(dt);
    int total = p.Year * 12 + (p.Month - 1) + months;
    int y = total / 12, m = total % 12 + 1;
    int d = p.Day > DaysInMonth(y, m) ? DaysInMonth(y, m) : p.Day;
    return EncodeDate(y, m, d) + TimeOf(dt);
}

int CompareDate(TDateTime a, TDateTime b) {
    TDateTime da = DateOf(a), db = DateOf(b);
    return da < db ? -1 : da > db ? 1 : 0;
}

std::string FormatDateTime(std::string_view f, TDateTime dt) {
    DateParts p = DecodeDateTime(dt);
    std::string out;
    std::size_t i = 0;
    auto starts = [&](std::string_view tok) {
        // The subtraction cannot wrap, because the loop calls this while `i` is inside the format.
        if (f.size() - i < tok.size()) return false;
        for (std::size_t k = 0; k < tok.size(); ++k) {
            char c = f[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != tok[k]) return false;
        }
        return true;
    };
    while (i < f.size()) {
        char c = f[i];
        if (c == '"' || c == '\'') {
            std::size_t e = f.find(c, i + 1);
            // An unclosed quote runs to the end of the format.
            if (e == std::string_view::npos) e = f.size();
            out.append(f.substr(i + 1, e - i - 1));
            // From here on the longer token must be tested before its shorter form, or "mm" would
            // come out as two single months. "m" is the month everywhere, also after hours;
            // minutes are "n". Letters that are tokens need quotes to appear as text.
            i = e + 1;
        } else if (starts("yyyy")) { out += Pad(p.Year, 4); i += 4; }
        else if (starts("yy")) { out += Pad(p.Year % 100, 2); i += 2; }
        else if (starts("mm")) { out += Pad(p.Month, 2); i += 2; }
        else if (starts("m")) { out += std::to_string(p.Month); i += 1; }
        else if (starts("dd")) { out += Pad(p.Day, 2); i += 2; }
        else if (starts("d")) { out += std::to_string(p.Day); i += 1; }
        else if (starts("hh")) { out += Pad(p.Hour, 2); i += 2; }
        else if (starts("h")) { out += std::to_string(p.Hour); i += 1; }
        else if (starts("nn")) { out += Pad(p.Minute, 2); i += 2; }
        else if (starts("n")) { out += std::to_string(p.Minute); i += 1; }
        else if (starts("ss")) { out += Pad(p.Second, 2); i += 2; }
        else if (starts("s")) { out += std::to_string(p.Second); i += 1; }
        else if (starts("zzz")) { out += Pad(p.MSec, 3); i += 3; }
        else { out.push_back(c); ++i; }
    }
    return out;
}

std::string DateToStr(TDateTime dt) { return FormatDateTime("dd.mm.yyyy", dt); }

std::string DateTimeToStr(TDateTime dt) {
    // Milliseconds count here: half a second past midnight is shown with "00:00:00", not left out.
    if (TimeOf(dt) == 0) return DateToStr(dt);
    return FormatDateTime("dd.mm.yyyy hh:nn:ss", dt);
}

namespace {

// The rest of a date's text from `i`: blanks, then nothing (the day itself) or a time
// "hh:nn[:ss]" and blanks.
std::optional<TDateTime> ReadTimeTail(std::string_view s, std::size_t i, TDateTime date) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return date;
    int h, n, sec = 0, nd;
    if (!ReadInt(s, i, 2, h, nd)) return std::nullopt;
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!ReadInt(s, i, 2, n, nd)) return std::nullopt;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!ReadInt(s, i, 2, sec, nd)) return std::nullopt;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    // The ranges are tested here because EncodeTime would raise, and this function must answer
    // with nullopt.
    if (i != s.size() || h > 23 || n > 59 || sec > 59) return std::nullopt;
    return date + EncodeTime(h, n, sec);
}

} // namespace

std::optional<TDateTime> TryStrToDateTime(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    int d, m, y, nd;
    if (!ReadInt(s, i, 2, d, nd)) return std::nullopt;
    if (i >= s.size() || s[i] != '.') return std::nullopt;
    ++i;
    if (!ReadInt(s, i, 2, m, nd)) return std::nullopt;
    if (i >= s.size() || s[i] != '.') return std::nullopt;
    ++i;
    if (!ReadInt(s, i, 4, y, nd)) return std::nullopt;
    // "05.03.49" is 2049 and "05.03.50" is 1950; a year of three digits is refused.
    if (nd == 2 || nd == 1) y += y < 50 ? 2000 : 1900;
    else if (nd == 3) return std::nullopt;
    auto date = TryEncodeDate(y, m, d);
    if (!date) return std::nullopt;
    return ReadTimeTail(s, i, *date);
}

std::optional<TDateTime> TryDayAtTime(TDateTime day, std::string_view time) {
    // The day as its text "dd.mm.yyyy" reads back; a year of more than four digits has no
    // such text.
    const DateParts p = DecodeDateTime(day);
    if (p.Year > 9999) return std::nullopt;
    // Year, month and day alone are taken over, so a time already in `day` is dropped before the
    // new one is added.
    const auto date = TryEncodeDate(p.Year, p.Month, p.Day);
    if (!date) return std::nullopt;
    return ReadTimeTail(time, 0, *date);
}

std::optional<TDateTime> TryStrToDate(std::string_view s) {
    auto r = TryStrToDateTime(s);
    if (!r) return r;
    return r;
}

TDateTime StrToDate(std::string_view s) {
    auto r = TryStrToDate(s);
    if (!r) throw std::invalid_argument("'" + std::string(s) + "' is not a valid date");
    return *r;
}

TDateTime StrToDateTime(std::string_view s) {
    auto r = TryStrToDateTime(s);
    if (!r) throw std::invalid_argument("'" + std::string(s) + "' is not a valid date and time");
    return *r;
}

// Rounded first because the format cuts milliseconds off: 12:00:00.700 is stored as 12:00:01, not
// 12:00:00.
std::string DateTimeToSql(TDateTime dt) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", RoundToSecond(dt)); }

std::optional<TDateTime> SqlToDateTime(std::string_view s) {
    std::size_t i = 0;
    int y, m, d, h = 0, n = 0, sec = 0, nd;
    // The year needs all four digits; month and day may have one or two.
    if (!ReadInt(s, i, 4, y, nd) || nd != 4 || i >= s.size() || s[i] != '-') return std::nullopt;
    ++i;
    if (!ReadInt(s, i, 2, m, nd) || i >= s.size() || s[i] != '-') return std::nullopt;
    ++i;
    if (!ReadInt(s, i, 2, d, nd)) return std::nullopt;
    auto date = TryEncodeDate(y, m, d);
    if (!date) return std::nullopt;
    // The time is optional, and a date alone is midnight. Any other character after the date is
    // left for the end test below to refuse.
    if (i < s.size() && (s[i] == ' ' || s[i] == 'T')) {
        ++i;
        if (!ReadInt(s, i, 2, h, nd) || i >= s.size() || s[i] != ':') return std::nullopt;
        ++i;
        if (!ReadInt(s, i, 2, n, nd)) return std::nullopt;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!ReadInt(s, i, 2, sec, nd)) return std::nullopt;
        }
        if (i < s.size() && s[i] == '.') {  // fractions of a second are dropped
            ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        }
    }
    // Whatever follows the time, a zone mark such as "Z" included, refuses the text. The ranges
    // are tested before EncodeTime can raise.
    if (i != s.size() || h > 23 || n > 59 || sec > 59) return std::nullopt;
    return *date + EncodeTime(h, n, sec);
}

TDateTime RoundToSecond(TDateTime dt) {
    std::int64_t day, ms;
    Split(dt, day, ms);
    std::int64_t secs = (ms + 500) / 1000;
    // 23:59:59.600 rounds to 86400 seconds, which is midnight of the next day.
    if (secs >= 86400) {
        ++day;
        secs -= 86400;
    }
    TDateTime time = static_cast<TDateTime>(secs) / 86400.0;
    // The sign is chosen after the carry, as the day may just have moved from -1 to 0.
    return day >= 0 ? static_cast<TDateTime>(day) + time : static_cast<TDateTime>(day) - time;
}

} // namespace dh
