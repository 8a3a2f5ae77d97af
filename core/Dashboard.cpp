/*
 * Gathers the dashboard's figures from the program state, taking list lengths and stored error
 * counts as they stand, and works out the download years.
 */
#include "core/Dashboard.h"

#include <algorithm>

#include "core/DateTime.h"

namespace dh {

namespace {

template <class L>
int CountOf(const std::unique_ptr<L>& list) {
    return list ? list->Count() : 0;
}

} // namespace

TDashboardCounts DashboardCounts(const TProgramState& st) {
    TDashboardCounts c;
    c.Rows = {CountOf(st.SLPrih), CountOf(st.SLRash), CountOf(st.SLVPost), CountOf(st.SLVPok), CountOf(st.SLBrak)};
    // Slot k of Errors belongs to slot k of Rows, so both must keep the order of TDashKind.
    for (int k = 0; k < dkCount; ++k) c.Errors[static_cast<std::size_t>(k)] = st.CountErr[static_cast<std::size_t>(k)];
    c.NegativeAtStart = st.CountErr[5];
    c.NegativeAtEnd = st.CountErr[6];
    c.Balances = CountOf(st.SLOstatkiKpp);
    return c;
}

std::string NegativeBalancesText(int n) { return std::to_string(n) + kNegativeBalancesSuffix; }

// Never below the first year, which also keeps the bounds of the clamp below in order, as
// std::clamp requires.
int LastDeclDownloadYear(const Clock& clock) { return std::max(kFirstDeclDownloadYear, YearOf(clock.Now())); }

int DeclDownloadStartYear(const TProgramState& st, const Clock& clock) {
    return std::clamp(static_cast<int>(st.CurYear), kFirstDeclDownloadYear, LastDeclDownloadYear(clock));
}

} // namespace dh
