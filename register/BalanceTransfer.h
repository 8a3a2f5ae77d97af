#pragma once
// The transfer of all balances of one division to another: a sale of each product's
// balance at the source and a receipt of the same quantity at the target, from the fixed
// supplier that stands for the transfer. The supplier (when missing) and the rows are
// written in one transaction over both databases; the loaded rows follow only after it
// committed.
#include <functional>
#include <string>

#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/db/Database.h"

namespace dh {

inline constexpr const char* kTransferSalerName = "Перенос данных с КПП";
inline constexpr const char* kTransferOutNum = "списание c КПП";  // a Latin c
inline constexpr const char* kTransferInNum = "поступление на КПП";

// The transfer list: "EAN13=balance in pieces" for each balance of `balances` whose key
// starts with the division's KPP.
void CollectKppBalances(const TMoveList& balances, const std::string& kpp, TStringList& list);
// Creates the transfer supplier and its licence when missing; false with the error text
// (nothing created) when the reference database fails.
bool EnsureTransferSupplier(db::Database& ref, std::string* error = nullptr);
// One transfer row: dates, product by EAN13 (with its data from the reference book),
// amount read from `amountText`, decalitres; a receipt (type 1) gets the transfer supplier.
void FillTransferRow(TProgramState& st, db::Database& ref, TDeclaration& row, const std::string& ean13,
                     const std::string& amountText, TDateTime date);

// Writes the rows of the list, recomputes the working quarter and tells
// TChange::RegisterRows; the messages through `msg`. False on an empty list or any
// failure (nothing written, memory unchanged, nothing told).
bool TransferKppBalances(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg, Progress* bar,
                         const TStringList& list, const std::string& source, const std::string& target,
                         TDateTime date);
// The entry point: the balances at the end of the working quarter's last day of the
// source division moved to the target, rows dated `date`.
bool MoveOstKpp(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg, Progress* bar,
                const std::string& source, const std::string& target, TDateTime date);

} // namespace dh
