#pragma once
// TDateTime: days since 30.12.1899, the fraction of a day being the time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dh {

using TDateTime = double;

struct DateParts {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

bool IsValidDate(int year, int month, int day);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Raises std::invalid_argument for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);

DateParts DecodeDateTime(TDateTime dt);
int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);

// The day (midnight) of a date-time, and its time part.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
TDateTime IncDay(TDateTime dt, int days = 1);
TDateTime IncMonth(TDateTime dt, int months = 1);

// Whole-day comparison: -1, 0, 1.
int CompareDate(TDateTime a, TDateTime b);

// Delphi-style format: yyyy yy mm m dd d hh h nn n ss s zzz; other characters copied;
// text in double or single quotes copied without the quotes.
std::string FormatDateTime(std::string_view format, TDateTime dt);

// dd.mm.yyyy with the program's settings.
std::string DateToStr(TDateTime dt);
std::string DateTimeToStr(TDateTime dt);  // dd.mm.yyyy hh:nn:ss (time omitted at midnight)

// Reads day.month.year (year with 4 digits, or 2 digits meaning 20yy when below 50 else 19yy,
// as the program's date conversion does), with an optional time "hh:nn[:ss]" after a blank.
std::optional<TDateTime> TryStrToDate(std::string_view text);
std::optional<TDateTime> TryStrToDateTime(std::string_view text);
// The date of `day` at the time of day `time` ("hh:nn[:ss]", blanks around it; a blank
// text is the day itself): what TryStrToDateTime reads of the day's text, a blank and `time`.
std::optional<TDateTime> TryDayAtTime(TDateTime day, std::string_view time);
// Raises std::invalid_argument ("'<text>' is not a valid date") on a bad text.
TDateTime StrToDate(std::string_view text);
TDateTime StrToDateTime(std::string_view text);

// Database form "YYYY-MM-DD HH:MM:SS", exact to the second.
std::string DateTimeToSql(TDateTime dt);
std::optional<TDateTime> SqlToDateTime(std::string_view text);

// Rounds a date-time to the nearest second (as the database keeps it).
TDateTime RoundToSecond(TDateTime dt);

} // namespace dh
