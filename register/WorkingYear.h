#pragma once
// The working quarter read from the organisation's settings at start and after a change of
// the working year.
#include "core/Clock.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"

namespace dh {

// Sets CurYear to `year` (the current calendar year when `year` is not set), then CurKvart:
// the stored "Kvartal" when the stored "Year" (1 meaning the current calendar year) is
// `year` and "Kvartal" holds a quarter 1-4, otherwise the quarter of the current month;
// then CurDBeg and CurDEnd, the first and last day of that quarter. Nothing is written.
void ReadWorkingQuarter(TProgramState& st, OrgSettingsStore& settings, const Clock& clock, int year);

} // namespace dh
