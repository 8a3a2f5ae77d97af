#pragma once
// The move of a balance, or part of it, from one division to another: a move out (type 6)
// at the source and a move in (type 7) at the target, written to table Declaration and to
// the loaded rows.
#include <string>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

// The confirmation shown after a move.
inline constexpr const char* kMoveBalanceDone = "Перенос продукции прошел успешно";

// Writes both rows in one transaction with the keys MAX(PK) + 1 and + 2, then adds them to
// SLAllDecl; the table and memory get the same report and document date: `day` when
// given, else the working date when it lies in the working quarter, else the quarter's
// last day. The volume is 0.1 x quantity x capacity. On any failure nothing is written,
// memory is unchanged, `error` holds the reason and the result is false. Movements are
// not recomputed.
bool MoveBalanceToKpp(TProgramState& st, db::Database& db, const std::string& kpp1, const std::string& kpp2,
                      const TProduction& prod, const TSaler& sal, long double quantity, std::string* error = nullptr,
                      TDateTime day = 0);

} // namespace dh
