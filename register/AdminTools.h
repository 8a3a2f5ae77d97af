#pragma once
// Service routines of the settings and administration screens on the register: the
// reload of the working year after the reference books or the rows changed underneath it,
// the replacement of a division KPP in every row, and the transfer date of a quarter entry.
#include <string>

#include "core/DateTime.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/db/Database.h"

namespace dh {

inline constexpr const char* kKppMustDiffer = "КПП должны отличаться";
inline constexpr const char* kKppReplaced = "Замена КПП произошла успешно";

// RecomputeMovements for the working quarter (CurDBeg..CurDEnd).
void RecomputeWorkingQuarter(TProgramState& st);

// Said when ReloadRegister failed, followed by what failed.
inline constexpr const char* kRegisterNotReloaded =
    "Данные реестра не загружены заново, работа продолжается с прежними данными.\n\r";

// The rows still lacking a reference resolved again, then every register list of the
// working year read anew from the database (views emptied first) with the old-stamp
// balances, and the working quarter recomputed; then TChange::RegisterRows is told. False
// when the load failed: the register keeps the rows it had, and `error` says what failed.
bool ReloadRegister(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                    std::string* error = nullptr);

enum class TKppReplaceResult {
    Done,     // the table and the rows in memory carry the new KPP
    Same,     // both KPPs are the same ("КПП должны отличаться" shown)
    Refused,  // an empty or malformed KPP, or a target that is no division (told)
    Failed,   // the database refused; nothing changed (told)
};

// Every row of `oldKpp` (typed) moves to the division `newKpp` (chosen): the table in one
// transaction, the rows in memory only after the commit, then the working quarter is
// recomputed. The target must be one of the organisation's divisions (SLKpp).
TKppReplaceResult ReplaceKpp(TProgramState& st, db::Database& main, const std::string& oldKpp,
                             const std::string& newKpp, Messenger& msg);

// The first day of the quarter that a quarter caption names ("2 квартал 2026 года"): the
// number before " квартал" and the four characters before " года". 0 when the caption is
// not one.
TDateTime QuarterCaptionFirstDay(const std::string& caption);

} // namespace dh
