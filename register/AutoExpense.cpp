/*
 * Turns closing balances into sales, either by a kept percentage per product kind or from balances
 * typed into a grid. The automatic path runs from AutoExpenseLines through SplitBalance, which
 * looks the percentage up in SLProcOst. The manual path fills a grid, keeps its two editable
 * columns consistent, extracts "key=kept" entries and turns them into lines with
 * ManualExpenseLines. The remaining functions maintain the percentages: they write to a
 * TProcOstStore first and change the program state after the write succeeds, so SLProcOst has to
 * be filled before an automatic split.
 */
#include "register/AutoExpense.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "core/Conversions.h"
#include "platform/ini/IniFile.h"
#include "references/ProductKinds.h"
#include "register/Movements.h"
#include "register/ProcOst.h"
#include "register/RegisterGrids.h"
#include "register/RowChecks.h"

namespace dh {

namespace {

constexpr const char* kParametersSection = "Parameters";
constexpr const char* kProcOstSection = "ProcOst";

// Gives 0 for a missing list, a missing code or a text that is no number, and with 0 percent a
// positive balance is sold whole. A fraction is dropped: 12.5 counts as 12.
int PercentOfKind(const TProgramState& st, const std::string& code) {
    if (!st.SLProcOst) return 0;
    const int i = st.SLProcOst->IndexOfName(code);
    if (i < 0) return 0;
    long double v = 0;
    return TryStrToFloatAny(st.SLProcOst->ValueFromIndex(i), v) ? static_cast<int>(v) : 0;
}

// Rebuilds the balance from its parts instead of reading ost1, which SplitBalance overwrites with
// the kept part.
long double Available(const TMove& m) {
    const TDvizenie& d = m.dv;
    return d.ost0 + d.prih - d.rash - d.vozv_post + d.vozv_pokup - d.brak + d.move_in - d.move_out;
}

// Two decimals with a comma as separator, so 2.5 becomes "2,50".
std::string Fixed2(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2Lf", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

void SetPercent(TStringList& list, const std::string& code, const std::string& value) {
    const int i = list.IndexOfName(code);
    if (i >= 0) list.SetString(i, code + "=" + value);
    else list.Add(code + "=" + value);
}

} // namespace

// The order of the branches matters: a negative balance is caught before the product prefix is
// looked at. The results go out through the references and also into the movement itself, so a
// second call on the same movement would split the kept part again.
void SplitBalance(const TProgramState& st, TMove& move, long double& sold, long double& kept, long double& keptDal,
                  long double& soldDal, long double capacity) {
    const long double b = move.dv.ost1;
    const std::string ean = move.product->EAN13.str();
    const int p = PercentOfKind(st, move.product->FNSCode.str());
    if (b < 0) {
        // Nothing is held: nothing can be sold.
        sold = 0;
        kept = b;
    } else if (ean.rfind("29", 0) == 0) {
        sold = b;
        kept = 0;
    } else if (ean.rfind("27", 0) == 0) {
        // The kept part may be fractional here: 15 percent of 10 keeps 1.5, while 15 percent of 5
        // gives 0.75, which is below 1 and becomes 0, so all 5 are sold.
        kept = b * p / 100;
        if (kept < 1) kept = 0;
        sold = b - kept;
    } else {
        // Truncation leaves the remainder on the sold side: 15 percent of 7 is 1.05, so 1 is kept
        // and 6 are sold.
        kept = std::trunc(b * p / 100);
        sold = b - kept;
    }
    move.dv.rash = sold;
    move.dv.ost1 = kept;
    // The factor 0.1 turns litres into decalitres: 6 pieces of 0.5 litres make 0.3.
    soldDal = capacity * sold * 0.1L;
    keptDal = capacity * kept * 0.1L;
    move.dv_dal.rash = soldDal;
    move.dv_dal.ost1 = keptDal;
}

std::vector<TExpenseLine> AutoExpenseLines(const TProgramState& st, std::vector<TMove>& balances) {
    std::vector<TExpenseLine> out;
    for (TMove& m : balances) {
        if (m.dv.ost1 == 0) continue;
        long double sold = 0, kept = 0, keptDal = 0, soldDal = 0;
        // Changes the element of balances in place, so the copy put into the line below already
        // carries the sold and kept parts. A balance of -3 also gets a line, with Sold 0.
        SplitBalance(st, m, sold, kept, keptDal, soldDal, m.product->Capacity);
        out.push_back({m, sold});
    }
    return out;
}

void FillAddOstGrid(const std::vector<TMove>& moves, TextGrid& grid) {
    grid.BeginUpdate();
    grid.Clear();
    grid.SetFooter(true);
    grid.SetFixedRows(1);
    grid.SetFixedCols(1);
    grid.SetColCount(13);
    grid.SetRowCount(2);
    grid.SetHeaders({"№", "КПП объекта", "Код АП", "Код продукции EAN13", "Наименование продукции", "Емккость",
                     "% спирта", "Остаток Н.П.", "Приход", "Прочее", "Расход за квартал", "Текущий расход",
                     "Остаток К.П."});
    // The column is hidden but still filled, which keeps the column numbers equal to the
    // TAddOstColumn values.
    grid.HideColumn(aoAlc);
    grid.SetColWidth(aoName, 10 * 22);
    grid.SetAutoNumber(true);
    for (const TMove& m : moves) {
        if (m.dv.ost1 <= 0) continue;
        const int r = grid.AddRow();
        const TDvizenie& d = m.dv;
        grid.SetCell(aoKpp, r, m.SelfKpp.str());
        grid.SetCell(aoFns, r, m.product->FNSCode.str());
        grid.SetCell(aoEan, r, m.product->EAN13.str());
        grid.SetCell(aoName, r, m.product->ProductNameF.str());
        grid.SetFloat(aoCapacity, r, m.product->Capacity);
        grid.SetFloat(aoAlc, r, m.product->AlcVol);
        grid.SetFloat(aoOst0, r, d.ost0);
        grid.SetFloat(aoPrih, r, d.prih);
        // Gathers the returns, defects and transfers with their signs, so that opening balance +
        // receipts + this column - expense gives the same sum as Available.
        grid.SetFloat(aoOther, r, d.vozv_pokup - d.vozv_post - d.brak - d.move_out + d.move_in);
        grid.SetFloat(aoRash, r, d.rash);
        // Starts at 0, so a row the user never edits yields no entry in AddOstResult.
        grid.SetFloat(aoCurrent, r, 0);
        grid.SetFloat(aoOst1, r, d.ost1);
    }
    grid.SetFooterSums({aoOst0, aoPrih, aoOther, aoRash, aoCurrent, aoOst1});
    grid.EndUpdate();
}

// Works from what is available in the row, a, and rewrites both editable columns together. With a
// = 10, typing -4 as the current expense stores 4 there and 6 as the kept balance.
bool AddOstCellValidate(TextGrid& grid, int col, int row, const std::string& text) {
    if ((col != aoCurrent && col != aoOst1) || !grid.IsDataRow(row)) return false;
    long double t = 0;
    if (!TryStrToFloatAny(text, t)) return false;
    t = std::fabs(t);
    const long double a = grid.Float(aoOst0, row) + grid.Float(aoPrih, row) + grid.Float(aoOther, row) -
                          grid.Float(aoRash, row);
    const int other = col == aoCurrent ? aoOst1 : aoCurrent;
    if (a - t >= 0) {
        grid.SetCell(col, row, Fixed2(t));
        grid.SetCell(other, row, Fixed2(a - t));
    } else {
        // More than is available was typed: with a = 10 and 15 typed, the edited column is held at
        // 10 and the other becomes 0.
        grid.SetCell(aoCurrent, row, Fixed2(col == aoCurrent ? a : 0));
        grid.SetCell(aoOst1, row, Fixed2(col == aoCurrent ? 0 : a));
    }
    return true;
}

// The text before the equals sign is the KPP directly followed by the EAN13, the same key that
// ManualExpenseLines builds for its search. The value is the balance kept, not the quantity sold.
std::vector<std::string> AddOstResult(const TextGrid& grid) {
    std::vector<std::string> out;
    for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r)
        if (grid.Float(aoCurrent, r) > 0)
            out.push_back(grid.Cell(aoKpp, r) + grid.Cell(aoEan, r) + "=" + grid.Cell(aoOst1, r));
    return out;
}

// Entries without a matching movement are dropped, and the movements stay unchanged because each
// line holds a copy. With 12 available and an entry keeping 4, the line sells 8.
std::vector<TExpenseLine> ManualExpenseLines(const std::vector<TMove>& moves, const std::vector<std::string>& entries) {
    std::vector<TExpenseLine> out;
    for (const std::string& e : entries) {
        const auto eq = e.find('=');
        const std::string name = e.substr(0, eq);
        long double kept = 0;
        // An entry with no equals sign or with an unreadable number keeps 0, which sells
        // everything available.
        if (eq != std::string::npos && !TryStrToFloatAny(e.substr(eq + 1), kept)) kept = 0;
        auto m = std::find_if(moves.begin(), moves.end(), [&](const TMove& mv) {
            return mv.SelfKpp.str() + mv.product->EAN13.str() == name;
        });
        if (m == moves.end()) continue;
        const long double sold = std::max<long double>(0, Available(*m) - kept);
        out.push_back({*m, sold});
    }
    return out;
}

bool TIniProcOstStore::WriteParameter(const std::string& key, const std::string& value) {
    ini::IniFile f(file_);
    // Loading comes first because Save writes the whole file; if it fails, nothing is saved over
    // the existing settings.
    if (!f.Load() || !f.WriteString(kParametersSection, key, value)) return false;
    return f.Save();
}

std::vector<std::string> TIniProcOstStore::ReadProcOst() {
    ini::IniFile f(file_);
    if (!f.Load()) return {};
    return f.ReadSectionValues(kProcOstSection);
}

bool TIniProcOstStore::WriteProcOst(const std::string& code, const std::string& value) {
    ini::IniFile f(file_);
    if (!f.Load() || !f.WriteString(kProcOstSection, code, value)) return false;
    return f.Save();
}

bool TIniProcOstStore::WriteProcOstAll(const std::vector<std::pair<std::string, std::string>>& entries) {
    ini::IniFile f(file_);
    if (!f.Load()) return false;
    // A failed entry returns before Save, so the file never receives just a part of the set.
    for (const auto& [code, value] : entries)
        if (!f.WriteString(kProcOstSection, code, value)) return false;
    return f.Save();
}

// The percentage is limited to 0..99, so 120 is stored as 99. An unknown form is refused before
// anything is written.
bool SaveProcOst(TProgramState& st, TProcOstStore& store, int percent, int form) {
    percent = std::clamp(percent, 0, 99);
    if (form != 11 && form != 12) return false;
    // Memory follows the file: a write that fails leaves both as they were.
    if (!store.WriteParameter(form == 11 ? "ProcOst_11" : "ProcOst_12", std::to_string(percent))) return false;
    (form == 11 ? st.ProcOst11 : st.ProcOst12) = percent;
    return true;
}

bool SelectProcOstType(TProgramState& st, TProcOstStore& store, int type) {
    if (!st.SLProcOst) st.SLProcOst = std::make_unique<TStringList>();
    if (!store.WriteParameter("TypeOst", std::to_string(type))) return false;
    st.TypeOst = type;
    if (type == 2) {
        st.SLProcOst->Clear();
        // The ini store also returns an empty list when its file cannot be loaded, so that case
        // too falls back to FillProcOstList.
        for (const std::string& item : store.ReadProcOst()) st.SLProcOst->Add(item);
        if (st.SLProcOst->Empty()) FillProcOstList(st);
    } else {
        FillProcOstList(st);
    }
    return true;
}

void FillProcentKinds(const TProgramState& st, const std::vector<TMove>& moves, TextGrid& grid) {
    grid.BeginUpdate();
    grid.Clear();
    grid.SetFixedRows(1);
    grid.SetFixedCols(1);
    grid.SetColCount(4);
    grid.SetRowCount(1);
    grid.SetHeaders({"N", "Код продукции", "Наименование", "Процент остатка"});
    // The map removes repeated kinds and orders them by numeric code.
    std::map<int, std::string> kinds;
    for (const TMove& m : moves) {
        // The movement's own code wins, and the product's code is used when that is empty. An
        // empty code is a prefix of any entry, so the length test below is what rejects it.
        const std::string code = m.FNS.str().empty() ? m.product->FNSCode.str() : m.FNS.str();
        for (const char* entry : ArrFNS)
            if (std::string(entry).rfind(code, 0) == 0 && code.size() == 3) {
                kinds[std::atoi(code.c_str())] = entry;
                break;
            }
    }
    int n = 0;
    for (const auto& [code, entry] : kinds) {
        const int r = grid.AddRow();
        grid.SetCell(0, r, std::to_string(++n));
        // Passing through int drops leading zeros; the entry in column 2 keeps the code as
        // written, which is why StoreProcentKinds reads it from there.
        grid.SetCell(1, r, std::to_string(code));
        grid.SetCell(2, r, entry);
        const std::string c = std::string(entry).substr(0, 3);
        if (st.SLProcOst) {
            const int i = st.SLProcOst->IndexOfName(c);
            if (i >= 0) grid.SetCell(3, r, st.SLProcOst->ValueFromIndex(i));
        }
    }
    // The blank row has no three-character code in column 2, so StoreProcentKinds skips it.
    if (kinds.empty()) grid.AddRow();
    grid.EndUpdate();
}

// Returns true without writing when TypeOst is not 2 or the grid holds no kinds: there is nothing
// to store, which is no failure.
bool StoreProcentKinds(TProgramState& st, TProcOstStore& store, const TextGrid& grid) {
    if (st.TypeOst != 2) return true;
    if (!st.SLProcOst) st.SLProcOst = std::make_unique<TStringList>();
    std::vector<std::pair<std::string, std::string>> entries;
    for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) {
        const std::string code = std::string(grid.Cell(2, r)).substr(0, 3);
        if (code.size() != 3) continue;
        long double v = 0;
        // Text that is no number is stored as 0, 150 as 99, and a fraction is cut off.
        const int percent = TryStrToFloatAny(grid.Cell(3, r), v) ? std::clamp(static_cast<int>(v), 0, 99) : 0;
        entries.emplace_back(code, std::to_string(percent));
    }
    if (entries.empty()) return true;
    if (!store.WriteProcOstAll(entries)) return false;
    // Updates the listed codes in place and leaves other entries of SLProcOst alone.
    for (const auto& [code, value] : entries) SetPercent(*st.SLProcOst, code, value);
    return true;
}

// Only the length decides, so an empty INN shows the panel as well.
bool ShowForm11Percent(const std::string& inn) { return inn.size() != 12; }

// Reads the numeric code text that FillProcentKinds puts into column 1, so the grid has to be
// filled first.
bool ShowForm12Percent(const TextGrid& kinds) {
    for (int r = kinds.FirstDataRow(); r <= kinds.LastDataRow(); ++r) {
        const std::string& c = kinds.Cell(1, r);
        if (c == "500" || c == "510" || c == "520") return true;
    }
    return false;
}

// A product without a movement at the division gets -1, the same as one with a balance of 0 or
// more.
int NegativeBalanceMark(const TMoveList& moves, const std::string& kpp, const std::string& ean13) {
    const TMove* m = FindMoveByKey(moves, kpp + ean13);
    return m && m->dv.ost1 < 0 ? csNegative : -1;
}

} // namespace dh
