/*
 * Converts between quarters and dates, and keeps the working quarter in the program state. The
 * quarter captions double as keys: the list is filled with them, searched by them, and a chosen
 * one is parsed back into numbers, so the wording in QuarterCaption and ParseQuarterCaption must
 * stay the same. Choosing a quarter updates the state first, then the settings, and then runs the
 * recalculation on the new dates.
 */
#include "core/WorkingPeriod.h"

#include <stdexcept>

#include "core/Conversions.h"
#include "platform/text/Text.h"

namespace dh {
namespace {

void CheckQuarter(int kvart, int low) {
    if (kvart < low || kvart > 4)
        throw std::invalid_argument("'" + std::to_string(kvart) + "' is not a valid quarter");
}

} // namespace

TDateTime Kvart_Beg(int kvart, int year) {
    CheckQuarter(kvart, 1);
    // Quarter 3 gives 3 * 2 + 1 = 7, so it begins on 1 July.
    return EncodeDate(year, 3 * (kvart - 1) + 1, 1);
}

TDateTime Kvart_End(int kvart, int year) {
    CheckQuarter(kvart, 0);
    // Quarter 0 is accepted here, unlike in Kvart_Beg, and ends with quarter 1, on 31 March.
    if (kvart == 0)
        kvart = 1;
    const int month = 3 * kvart;
    return EncodeDate(year, month, DaysInMonth(year, month));
}

TDateTime Kvart_Start(TDateTime d) {
    return Kvart_Beg(KvartOfMonth(MonthOf(d)), YearOf(d));
}

TDateTime Kvart_Finish(TDateTime d) {
    return Kvart_End(KvartOfMonth(MonthOf(d)), YearOf(d));
}

int KvartOfMonth(int month) {
    if (month < 1 || month > 12)
        return -1;
    // Integer division groups the months by three: May gives 4 / 3 + 1 = 2.
    return (month - 1) / 3 + 1;
}

int Period_Otch(int kvart) {
    switch (kvart) {
    case 1:
        return 3;
    case 2:
        return 6;
    case 3:
        return 9;
    default:
        return 0;
    }
}

bool DBetween(TDateTime d, TDateTime d1, TDateTime d2) {
    return d1 <= d && d <= d2;
}

std::string QuarterCaption(int kvart, int year) {
    return std::to_string(kvart) + " квартал " + std::to_string(year) + " года";
}

TDateTime GetCurDate(const TProgramState &st, const Clock &clock, int kvart) {
    const TDateTime now = clock.Now();
    if (YearOf(now) == st.NowYear)
        return now;
    // Outside the working year the quarter's last day stands in for today; `kvart` matters only in
    // this case.
    return Kvart_End(kvart, st.NowYear);
}

void BuildQuarterList(TProgramState &st, const Clock &clock) {
    if (!st.SLKvart)
        st.SLKvart = std::make_unique<TStringList>();
    TStringList &list = *st.SLKvart;
    list.Clear();
    // The previous year's fourth quarter comes first, so index 0 is that entry and index q is
    // quarter q of NowYear. In May of NowYear the list holds three entries.
    list.Add(QuarterCaption(4, st.NowYear - 1));
    const TDateTime now = clock.Now();
    const bool currentYear = YearOf(now) == st.NowYear;
    const int todayQuarter = KvartOfMonth(MonthOf(now));
    for (int q = 1; q <= 4; ++q)
        if (!currentYear || q <= todayQuarter)
            list.Add(QuarterCaption(q, st.NowYear));
}

int IndexOfWorkingQuarter(const TProgramState &st) {
    if (!st.SLKvart)
        return -1;
    return st.SLKvart->IndexOf(QuarterCaption(st.CurKvart, st.CurYear));
}

bool ParseQuarterCaption(std::string_view caption, int &kvart, int &year) {
    // "<quarter> квартал <year> года": the number before the word, and the four characters
    // before the closing " года".
    static const std::string_view kWord = " квартал ";
    static const std::string_view kTail = " года";
    const auto w = caption.find(kWord);
    if (w == std::string_view::npos || caption.size() < kTail.size() ||
        caption.substr(caption.size() - kTail.size()) != kTail)
        return false;
    const std::string_view yearText =
        caption.substr(w + kWord.size(), caption.size() - kTail.size() - w - kWord.size());
    int q = 0, y = 0;
    if (!TryValInt(text::Trim(caption.substr(0, w)), q) || q < 1 || q > 4)
        return false;
    if (yearText.size() != 4 || !TryValInt(yearText, y) || y < 1)
        return false;
    // The outputs are written only after every check has passed, so a rejected caption leaves them
    // unchanged.
    kvart = q;
    year = y;
    return true;
}

bool SetWorkingQuarter(TProgramState &st, const Clock &clock, OrgSettingsStore &settings,
                       std::string_view caption, const std::function<void(TDateTime, TDateTime)> &recompute) {
    bool ok = true;
    if (!caption.empty()) {
        int q = 0, y = 0;
        ok = ParseQuarterCaption(caption, q, y);
        if (ok) {
            st.CurKvart = static_cast<std::uint16_t>(q);
            st.CurYear = static_cast<std::uint16_t>(y);
            st.CurDBeg = Kvart_Beg(q, y);
            st.CurDEnd = Kvart_End(q, y);
            // IndexKvart is read here, not set. At index 0, the previous year's entry, the quarter
            // is not stored, while the year is.
            if (YearOf(clock.Now()) == st.NowYear && st.IndexKvart > 0)
                settings.WriteOrgSetting("Kvartal", std::to_string(q));
            settings.WriteOrgSetting("Year", std::to_string(y));
        }
    }
    // Runs for an empty or rejected caption too, with the dates already in the state.
    if (recompute)
        recompute(st.CurDBeg, st.CurDEnd);
    return ok;
}

void RefreshPeriodSelectors(TProgramState &st, const Clock &clock, int index) {
    BuildQuarterList(st, clock);
    // The index is checked against the rebuilt list; one out of range keeps the old selection, and
    // both notices still go out.
    if (index >= 0 && index < st.SLKvart->Count()) st.IndexKvart = index;
    st.Notice.Send(TChange::Divisions);
    st.Notice.Send(TChange::WorkingQuarter);
}

int MainKppIndex(const TProgramState &st) {
    const int n = st.SLKpp ? st.SLKpp->Count() : 0;
    if (n == 0) return -1;
    const std::string main = st.CurOrg.Kpp0.str();
    if (!main.empty())
        for (int i = 0; i < n; ++i)
            if (st.SLKpp->Strings(i) == main) return i;
    // With no match the first entry is taken; -1 means there is no list or it is empty.
    return 0;
}

} // namespace dh
