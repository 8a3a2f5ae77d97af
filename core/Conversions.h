#pragma once
// Number and date conversions. None of them consults the process locale: the program's
// own decimal separator is FormatSettings().DecimalSeparator (","), and texts written by
// users or other programs are accepted with "," or ".".
#include <charconv>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "core/DateTime.h"

namespace dh {

// The whole text as a decimal integer; leading blanks and one sign allowed, nothing after
// the digits. False (value 0) on any other text or on overflow.
bool TryValInt(std::string_view s, int &value);

// The whole text as a number with "." as separator (leading blanks, a sign and an exponent
// allowed); when that fails and the text holds the program's separator, its first
// occurrence is read as the point.
bool TryValFloat(std::string_view s, long double &value);

// A number written with "," or "."; an empty text is 0. Blanks around the number are
// ignored. Raises std::invalid_argument for any other text.
long double StrToFloatAny(std::string_view s);
// The same without raising.
bool TryStrToFloatAny(std::string_view s, long double &value);

// `v` in fixed notation with `decimals` decimals and "." into [first, last), exactly as
// std::to_chars writes it (the exact value rounded half to even, "-" on every negative
// value, zeros included); quick for the quantities of the register, from to_chars for
// the rest.
std::to_chars_result FixedChars(char* first, char* last, long double v, int decimals);

// Five decimals when the number has a fractional part, none when it is whole; the program's
// separator.
std::string FloatToStr5(long double v);
// Three decimals with ".", as the declaration files want.
std::string FloatToStr3(long double v);

// dd.mm.yyyy; "01.01.1900" when the value is no representable date.
std::string DateToStrFull(TDateTime d);

// A text of exactly eight characters ("dd.mm.yy") is read as 20yy; other texts with the
// program's date format.
bool TryStrToDateYY(std::string_view s, TDateTime &d);

// "yyyymmddhhnnss" of the given moment (the clock's now).
std::string GetTimeStamp(TDateTime moment);
std::string GetTimeStamp(const Clock &clock);

// The stamp in a backup file name as "dd/mm/yyyy hh:nn:ss": the fourteen digits after
// `prefix`, or without a prefix the fourteen characters before the first ".". Empty when
// the name holds no such stamp.
std::string BackupStampText(std::string_view fileName, std::string_view prefix);

// A file time in local time, as a date-time with milliseconds.
TDateTime FileTimeToDateTime(std::filesystem::file_time_type t);
TDateTime FileTimeToDateTime(std::time_t t);

bool IntBetween(long long value, long long low, long long high);
// Index of the first element equal to `key`; -1 when absent.
int IndexInArray(std::span<const int> values, int key);

} // namespace dh
