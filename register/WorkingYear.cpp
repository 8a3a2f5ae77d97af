#include "register/WorkingYear.h"

#include <charconv>

#include "core/WorkingPeriod.h"

namespace dh {

namespace {

bool ToInt(const std::string& s, int& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

void ReadWorkingQuarter(TProgramState& st, OrgSettingsStore& settings, const Clock& clock, int year) {
    const TDateTime now = clock.Now();
    const int calendarYear = YearOf(now);
    const int currentKvart = KvartOfMonth(MonthOf(now));

    int stored = 1;
    if (!ToInt(settings.ReadOrgSetting("Year", "1"), stored)) stored = 1;
    if (stored == 1) stored = calendarYear;

    // The year is set before the quarter's days are computed from it; a year that was
    // never set would give no valid date.
    const int workYear = year > 0 ? year : calendarYear;
    st.CurYear = static_cast<std::uint16_t>(workYear);

    int kvart = currentKvart;
    if (workYear == stored) {
        int k = 0;
        if (ToInt(settings.ReadOrgSetting("Kvartal", ""), k) && k >= 1 && k <= 4) kvart = k;
    }
    st.CurKvart = static_cast<std::uint16_t>(kvart);
    st.CurDBeg = Kvart_Beg(kvart, workYear);
    st.CurDEnd = Kvart_End(kvart, workYear);
}

} // namespace dh
