#pragma once
// The benchmarks' organisation: 100 divisions, 10,000 products of 100 producers, 50
// licensed suppliers and a register of a chosen number of rows over five quarters (Q4 2020
// to Q4 2021), the working year 2021. Each count of rows gets a data root of its own under
// the benchmarks' data folder, made once through the program's own set-up routines and
// kept between runs.
//
// The rows form a plausible year: every division stocks 400 of the products, each product
// at four divisions, bought from one supplier; per division and product every receipt
// comes before the sales it feeds, so no balance goes below zero, and moves between
// divisions leave one division and reach another on the same day. The third quarter of
// 2021 is the busiest. A few planted sales at the very end of the year exceed their stock,
// so the fourth quarter of 2021 ends with negative balances (and only that quarter).
#include <string>

#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh::bench {

inline constexpr int kDefaultRows = 1'000'000;
inline constexpr int kDivisions = 100;
inline constexpr int kProducts = 10'000;
inline constexpr int kProducers = 100;
inline constexpr int kSalers = 50;
// Products per division and divisions per product.
inline constexpr int kDivisionsPerProduct = 4;
inline constexpr int kProductsPerDivision = kProducts * kDivisionsPerProduct / kDivisions;
// Sales that drive their product's balance below zero in the last days of 2021.
inline constexpr int kPlantedNegatives = 5;
inline constexpr const char* kInn = "7701234560";
inline constexpr int kYear = 2021;
inline constexpr int kBusiestQuarter = 3;

// The division's KPP ("59dd01001"), the product's EAN13 (with its check digit), the
// supplier's and the producer's INN (with their check digits).
std::string Kpp(int division);
std::string Ean(int product);
std::string SalInn(int saler);
std::string SalKpp(int saler);
std::string ProducerInn(int producer);

// The number of rows asked for in DH_BENCH_ROWS ("250000", "1000000", "2000000", also
// "250k", "1M", "2M"); kDefaultRows when it is not set. Aborts on a text that is no count.
int RowsFromEnvironment();

// The data root of the organisation with `rows` rows: <dataRoot>/<rows>.
std::string OrganisationHome(const std::string& dataRoot, int rows);

// Points DRAVENHOLT_HOME at the organisation's data root and makes the organisation there
// when it is missing (a progress line goes to standard error). True when it is there
// afterwards.
bool EnsureOrganisation(const std::string& dataRoot, int rows);

// EnsureOrganisation, then a fresh copy of the organisation under <dataRoot>/run (made
// anew on every call) for a benchmark that changes what it works on; the data root of the
// copy, to hand to OpenOrganisation in place of `dataRoot`. The kept organisation stays as
// it was made.
std::string FreshCopy(const std::string& dataRoot, int rows);

// EnsureOrganisation, then what the program's start-up leaves behind for the organisation:
// paths and connections, the organisation's settings read as the program reads them, the
// global lists, the division list and the reference caches. The working period is the
// quarter `kvart` of 2021; nothing of the register is loaded. Aborts when the organisation
// cannot be opened.
void OpenOrganisation(TProgramState& st, Messenger& msg, const std::string& dataRoot, int rows, int kvart);

// Sets the working quarter `kvart` of 2021 (CurKvart, CurYear, CurDBeg, CurDEnd).
void SetWorkingQuarter(TProgramState& st, int kvart);

// Kilobytes of a /proc/self/status line of this process ("VmRSS", "VmHWM").
long StatusKb(const char* field);

} // namespace dh::bench
