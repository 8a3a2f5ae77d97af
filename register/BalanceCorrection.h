#pragma once
// The opening-balance correction without a widget: the two quarters compared, the
// balances of one division, product kind and producer in both, and the adjusting rows
// that make the register's balance agree with the stated one (a receipt when it holds
// too little, sales when it holds too much), dated on the previous quarter's last day.
//
// A correction runs in one transaction over both databases (the reference file attached
// to the main connection): when any write fails nothing is written, neither the rows nor
// a placeholder product, and the loaded rows stay as they were.
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

namespace dh {

// The background of the stated-balance field while "Нет данных" is checked.
inline constexpr int kNoDataColor = 16056309;

// cbKvartChange: the chosen quarter's caption and the one before it from the entries of
// the dialog's quarter combo; false (nothing set) for an index outside them.
bool CorrectionQuarters(const std::vector<std::string>& entries, int index, std::string& current,
                        std::string& previous);
// The dialog's quarter entries: SLKvart without its first entry.
std::vector<std::string> CorrectionQuarterEntries(const TProgramState& st);
// The entry the dialog selects for the dashboard's entry `dashboardIndex` of SLKvart;
// -1 (none) for the first entry or none.
int CorrectionQuarterIndex(int dashboardIndex);

// The producer texts "INN - full name" of the reference book whose INN and KPP are set,
// distinct, in the order read.
std::vector<std::string> CorrectionProducers(db::Database& ref);
// The texts containing `filter`, compared in upper case; all for an empty filter.
std::vector<std::string> FilterProducers(const std::vector<std::string>& producers, const std::string& filter);
// INN (before " - ") and name (after it) of a producer text.
void SplitProducerText(const std::string& text, std::string& inn, std::string& name);
// The KPPs of the producers with that INN, in KPP order.
std::vector<std::string> CorrectionProducerKpps(db::Database& ref, const std::string& inn);
// The first kind entry (ArrFNS) whose code contains `typed`; -1 when none.
int FindKindEntry(const std::string& typed);

// An empty correction grid: 11 columns, header, one empty row and the footer; `mode`
// 1 heads column 4 "Остаток К.П.", mode 2 "Остаток Н.П.".
void SetupCorrectionGrid(TextGrid& grid, int mode);
// One row per movement of `moves` (mode 1 its closing, mode 2 its opening balance in
// decalitres); the footer sums column 4 when there are rows.
void FillCorrectionGrid(const TMoveList& moves, TextGrid& grid, int mode);
// The movements of the division, kind and producer, keyed by EAN13 (a view of `moves`).
void FilterGroupMoves(const std::string& kpp, const std::string& code, const std::string& inn, TMoveList& out,
                      const TMoveList& moves, const std::string& producerKpp);

// What the dialog compares.
struct TCorrectionQuery {
    std::string PreviousCaption;  // GB_5
    std::string CurrentCaption;   // GB_4
    std::string Kpp;              // the division
    std::string KindEntry;        // the kind combo's entry; its first three characters are the code
    std::string ProducerInn, ProducerKpp, ProducerName;
};

// Fills SG_1 (previous quarter, closing balances) and SG_2 (chosen quarter, opening
// balances) from the loaded rows.
void FormCorrectionData(TProgramState& st, const TCorrectionQuery& q, TextGrid& sg1, TextGrid& sg2);

// -1 nothing, 0 equal, 1 write off all, 2 and 4 receipt, 3 reduce.
int CompareBalances(long double cur, long double old);

// The confirmation asked before a correction.
std::string CorrectionQuestion(const TCorrectionQuery& q, const std::string& curText, const std::string& oldText);

// What a correction did.
struct TCorrectionResult {
    bool Written = false;             // rows written (committed)
    std::string Error;                // shown to the user already
    std::vector<std::string> Skipped;  // products whose adjustment was not written, with why
};

// Decides and writes the correction (the rows of SG_1 give the products and balances).
// Messages go through `msg`: the equal-balances error, a failed write, what the reduction
// could not correct; the products left out are listed in the result and shown.
TCorrectionResult CorrectBalance(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg,
                                 const TCorrectionQuery& q, const std::string& curText, const std::string& oldText,
                                 const TextGrid& sg1);

} // namespace dh
