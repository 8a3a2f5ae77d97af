#pragma once
// Quarter arithmetic, the list of selectable quarters, their captions, the reporting-period
// code of the declarations, the working date, and the switch of the working quarter.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"

namespace dh {

// First day of quarter 1-4 of the year (midnight); std::invalid_argument otherwise.
TDateTime Kvart_Beg(int kvart, int year);
// Last day of quarter 1-4 (quarter 0 counts as the first); std::invalid_argument otherwise.
TDateTime Kvart_End(int kvart, int year);
// First and last day of the quarter holding the date.
TDateTime Kvart_Start(TDateTime d);
TDateTime Kvart_Finish(TDateTime d);
// 1-3 -> 1, 4-6 -> 2, 7-9 -> 3, 10-12 -> 4, anything else -> -1.
int KvartOfMonth(int month);
// The declaration header's period code: 1 -> 3, 2 -> 6, 3 -> 9, anything else -> 0.
int Period_Otch(int kvart);
// d1 <= d <= d2, comparing full date-time values.
bool DBetween(TDateTime d, TDateTime d1, TDateTime d2);

// "2 квартал 2020 года".
std::string QuarterCaption(int kvart, int year);

// The working date: now when the working year NowYear is the current calendar year,
// otherwise the last day of `kvart` in NowYear.
TDateTime GetCurDate(const TProgramState &st, const Clock &clock, int kvart);

// Rebuilds SLKvart (made when missing): quarter 4 of NowYear - 1, then quarters 1-4 of
// NowYear, in the current calendar year only up to today's quarter.
void BuildQuarterList(TProgramState &st, const Clock &clock);

// Position of the working quarter's caption (CurKvart, CurYear) in SLKvart; -1 when absent.
int IndexOfWorkingQuarter(const TProgramState &st);

// Reads a caption made by QuarterCaption; false when it is none.
bool ParseQuarterCaption(std::string_view caption, int &kvart, int &year);

// Switches the working quarter to the one of `caption`: CurKvart, CurYear, CurDBeg and
// CurDEnd; stores "Year", and "Kvartal" when NowYear is the current year and IndexKvart is
// above 0 (the previous year's last quarter is never stored). Then, whatever the caption,
// `recompute` runs over CurDBeg..CurDEnd. An empty or unreadable caption changes nothing
// (false is returned for an unreadable one).
bool SetWorkingQuarter(TProgramState &st, const Clock &clock, OrgSettingsStore &settings,
                       std::string_view caption, const std::function<void(TDateTime, TDateTime)> &recompute);

// After the organisation's data were replaced: BuildQuarterList, IndexKvart := `index`
// when SLKvart lists it, then TChange::Divisions and TChange::WorkingQuarter are told, so
// that every screen takes its quarter and division lists again.
void RefreshPeriodSelectors(TProgramState &st, const Clock &clock, int index);

// The division a screen offers first: the main KPP (Kpp0) when set and listed in SLKpp,
// else the first division; -1 without divisions.
int MainKppIndex(const TProgramState &st);

} // namespace dh
