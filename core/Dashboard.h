#pragma once
// What the dashboard shows for the working quarter: the rows and errors of each register
// kind, the balances negative at the start and at the end of the period, the number of
// non-zero balances; and the years offered for the download of declaration files.
#include <array>
#include <string>

#include "core/Clock.h"
#include "core/ProgramState.h"

namespace dh {

// Register kinds in the order of the dashboard's groups and of CountErr.
enum TDashKind { dkPrih = 0, dkRash, dkVPost, dkVPok, dkBrak, dkCount };

struct TDashboardCounts {
    std::array<int, dkCount> Rows{};    // rows of SLPrih, SLRash, SLVPost, SLVPok, SLBrak
    std::array<int, dkCount> Errors{};  // CountErr 0..4
    int NegativeAtStart = 0;            // CountErr 5
    int NegativeAtEnd = 0;              // CountErr 6
    int Balances = 0;                   // entries of SLOstatkiKpp
};

// A list that does not exist yet counts 0.
TDashboardCounts DashboardCounts(const TProgramState& st);

inline constexpr const char* kNegativeBalancesSuffix = " позиций с минусами";
// "<n> позиций с минусами".
std::string NegativeBalancesText(int n);

// The declaration files of the maker's server go back to this year.
inline constexpr int kFirstDeclDownloadYear = 2014;
// The last year offered: the current calendar year.
int LastDeclDownloadYear(const Clock& clock);
// The year the period dialog opens on: the working quarter's year, kept inside the years
// offered.
int DeclDownloadStartYear(const TProgramState& st, const Clock& clock);

} // namespace dh
