#pragma once
// The working-year load of the register: the rows of the loaded window with one opening
// row per division and product for everything older, the old-excise-stamp balances, and
// the second resolution of rows whose product, producer or supplier was unknown.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/db/Database.h"
#include "register/Movements.h"
#include "references/RefCaches.h"

namespace dh {

// Shown in the load's label while it runs.
inline constexpr const char* kLoadingDeclaration = "Загрузка данных декларации";

// First day of the loaded window: 01.10 of the year before NowYear when the working
// quarter is the first, 01.01 of NowYear otherwise. The window ends before 01.01 of
// NowYear + 1.
TDateTime LoadWindowStart(const TProgramState& st);
// Date of the opening rows: the day before the window start. Every row reported on that
// day or earlier, whatever its time, is carried in the opening rows.
TDateTime OpeningCutOff(const TProgramState& st);

// The pass over the register table that LoadRegisterRows begins with, made ahead of it.
class TRegisterScan {
public:
    TRegisterScan();
    ~TRegisterScan();
    TRegisterScan(const TRegisterScan&) = delete;
    TRegisterScan& operator=(const TRegisterScan&) = delete;

    struct Data;
    std::unique_ptr<Data> d;  // null when none was made or it failed
    // The year's old-stamp balances the pass met, kept by the load that made or took it
    // for LoadOstOldAcz; null when there is none.
    struct Stamps;
    std::unique_ptr<Stamps> stamps;
    // Set by a caller that computes the working period's movements (RecomputeMovements)
    // right after the load: the load then lists the rows in the order that computation
    // puts them in, under the texts it gives them, where it can tell the computation
    // would, so that it finds them in order.
    bool ForMovements = false;
    // Set by a load with ForMovements to the list it filled when it listed the rows so
    // (RecomputeMovements' TListedRows); empty otherwise.
    TListedRows Listed;
};

// Makes LoadRegisterRows' pass over the register table into `scan`, and gathers on the way
// the keys the reference markings need (RefreshReferenceUsage's `readUsed`), so that the
// table is read once for both: the start-up makes it under the first marking's caption.
// The pass repairs the Amount texts as the load would. Nullopt on an error (`scan` then
// holds nothing and the load reads the table itself).
std::optional<TUsedKeys> ScanRegisterRows(TProgramState& st, db::Database& main, TRegisterScan& scan);

// Fills `rows` (SLAllDecl) with the rows of the window except type 8, resolved through
// the reference caches and sharing one product record per EAN13 and one supplier record
// per INN + KPP, followed by the opening rows (pk "-1"). The Amount texts are repaired
// first. True when the window or the older rows held at least one record; false when
// neither did or on an error (the list then keeps what was read; `error`, when given,
// says what failed and stays empty otherwise). `bar` and `label` may be null. `scanned`,
// when it holds a pass made by ScanRegisterRows on `main` for the same window and working
// period, is taken (and emptied) in place of a pass of its own; the table must not have
// changed since. When `scanned` is given, it keeps the old-stamp balances the pass met
// for LoadOstOldAcz, and with its ForMovements the rows may come listed by division
// (see there) instead; the heap's freed pages are then the caller's to give back
// (malloc_trim) once it is done with the rows.
bool LoadRegisterRows(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                      const std::function<void(const std::string&)>& label, TRowList& rows,
                      std::string* error = nullptr, TRegisterScan* scanned = nullptr);

// Refills SLOstOldAcz with the non-zero type-8 balances of NowYear and attaches them to
// the sale rows of SLAllDecl whose division, product and document date-and-time match;
// other rows get an empty balance. Errors are swallowed: the list keeps what was read.
// `scanned`, when it keeps the balances of a load's pass over `main` for NowYear, gives
// them (and is emptied) in place of a read of the table; the table must not have changed
// since the pass.
void LoadOstOldAcz(TProgramState& st, db::Database& main, TRegisterScan* scanned = nullptr);

// Looks up again, in place, what the rows of SLAllDecl carry as not found: the supplier
// of receipts and returns to supplier, the producer (inserting a missing one), the
// product. A product found now also gives the row its form and volume.
void ResolveUnknownReferences(TProgramState& st, db::Database& ref);

} // namespace dh
