#pragma once
// The automatic expense without a widget: the split of a balance into the part sold and
// the part kept (a percentage per declaration form or per product kind), the sales made
// from balances, the manual balances grid and its result, the kept-percentage settings
// and the negative-balance mark of sale rows.
#include <string>
#include <utility>
#include <vector>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

namespace dh {

// The split of balance B = move.dv.ost1 by the percentage of the product's kind in
// SLProcOst (0 when the kind is not there): "29" products sell everything, "27" ones keep
// B x p / 100 unless that is below 1, others keep whole pieces. A balance below 0 sells
// nothing and keeps the balance. The movement's rash and ost1 (pieces and decalitres)
// become the sold and kept parts.
void SplitBalance(const TProgramState& st, TMove& move, long double& sold, long double& kept, long double& keptDal,
                  long double& soldDal, long double capacity);

// One sale to add: division, the product's balance (with its product) and the quantity sold.
struct TExpenseLine {
    TMove Balance;
    long double Sold = 0;
};
// A line per non-zero balance of `balances`, in order, also when nothing is sold.
std::vector<TExpenseLine> AutoExpenseLines(const TProgramState& st, std::vector<TMove>& balances);

// The manual balances grid (SG_Ost): one row per movement whose closing balance is above 0.
enum TAddOstColumn { aoKpp = 1, aoFns = 2, aoEan = 3, aoName = 4, aoCapacity = 5, aoAlc = 6, aoOst0 = 7,
                     aoPrih = 8, aoOther = 9, aoRash = 10, aoCurrent = 11, aoOst1 = 12 };
void FillAddOstGrid(const std::vector<TMove>& moves, TextGrid& grid);
// SG_OstCellValidate: the typed current expense (column 11) or kept balance (column 12),
// taken as its absolute value, and the other column so that both add up to what is
// available; false for another column or a text that is no number.
bool AddOstCellValidate(TextGrid& grid, int col, int row, const std::string& text);
// btn1Click: "KPP + EAN13 = kept" for each row with a current expense above 0.
std::vector<std::string> AddOstResult(const TextGrid& grid);
// AddManualExpenseRows: a line per entry whose division and product have a movement,
// selling all that is available less the balance kept (never below 0).
std::vector<TExpenseLine> ManualExpenseLines(const std::vector<TMove>& moves, const std::vector<std::string>& entries);

// The error shown when a kept percentage did not reach the settings file.
inline constexpr const char* kProcOstSaveFailed = "Не удалось сохранить процент остатка в файл настроек";

// The kept-percentage settings of the organisation ini file.
class TProcOstStore {
public:
    virtual ~TProcOstStore() = default;
    // Section "Parameters".
    virtual bool WriteParameter(const std::string& key, const std::string& value) = 0;
    // Section "ProcOst": "code=percent" entries, and one entry written.
    virtual std::vector<std::string> ReadProcOst() = 0;
    virtual bool WriteProcOst(const std::string& code, const std::string& value) = 0;
    // Several "ProcOst" entries changed together: all or none. A store over a file
    // rewrites it once; this fallback writes them one by one.
    virtual bool WriteProcOstAll(const std::vector<std::pair<std::string, std::string>>& entries) {
        for (const auto& [code, value] : entries)
            if (!WriteProcOst(code, value)) return false;
        return true;
    }
};
// The store over an ini file.
class TIniProcOstStore : public TProcOstStore {
public:
    explicit TIniProcOstStore(std::string file) : file_(std::move(file)) {}
    bool WriteParameter(const std::string& key, const std::string& value) override;
    std::vector<std::string> ReadProcOst() override;
    bool WriteProcOst(const std::string& code, const std::string& value) override;
    // One atomic rewrite of the file for all entries.
    bool WriteProcOstAll(const std::vector<std::pair<std::string, std::string>>& entries) override;

private:
    std::string file_;
};

// SaveProcOst: form 11 or 12 percentage into "Parameters", then into memory; false, and
// memory unchanged, when the write fails.
bool SaveProcOst(TProgramState& st, TProcOstStore& store, int percent, int form);
// rb_formClick / rb_fnsClick: TypeOst 1 or 2 stored; SLProcOst from the form percentages
// (1) or from section "ProcOst" (2, the form percentages when it is empty); a failed write
// leaves memory unchanged.
bool SelectProcOstType(TProgramState& st, TProcOstStore& store, int type);
// FillProcentKinds: the distinct kinds of `moves` ascending: column 1 the code as a
// number, column 2 the kind's entry, column 3 its percentage from SLProcOst; one empty
// row when there is none.
void FillProcentKinds(const TProgramState& st, const std::vector<TMove>& moves, TextGrid& grid);
// SG_FNSExit with TypeOst 2: the grid's percentages into section "ProcOst", all in one
// write, and into SLProcOst once they are stored. False (SLProcOst unchanged) when the
// write fails.
bool StoreProcentKinds(TProgramState& st, TProcOstStore& store, const TextGrid& grid);
// The form-11 panel is hidden for an individual entrepreneur (12-character INN).
bool ShowForm11Percent(const std::string& inn);
// The form-12 panel is shown when a beer code (500, 510, 520) is in the grid.
bool ShowForm12Percent(const TextGrid& kinds);

// 5 (the negative-balance cell state) when the movement of the product at the division
// has a closing balance below 0, else -1.
int NegativeBalanceMark(const TMoveList& moves, const std::string& kpp, const std::string& ean13);

} // namespace dh
