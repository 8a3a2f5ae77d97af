/*
 * Lays balances out in a text grid, reads one back from a row and narrows the rows by EAN13. The
 * grid holds all the state between calls. The reader and the search address the columns that the
 * fill sets up, so the fill has to come first.
 */
#include "register/BalanceDialogs.h"

#include "core/Conversions.h"
#include "register/RegisterGrids.h"

namespace dh {

void FillAllOstGrid(const TMoveList& balances, TextGrid& grid) {
    grid.BeginUpdate();
    grid.SetFilterActive(false);
    grid.ClearFilters();
    grid.Clear();
    grid.SetFixedRows(1);
    grid.SetFixedCols(1);
    grid.SetColCount(5);
    grid.SetFooter(true);
    // One header row and one footer row surround the data: 3 balances make 5 rows.
    grid.SetRowCount(balances.Count() + 2);
    grid.SetHeaders({kRowNumberCaption, ArrColCaption[0], ArrColCaption[10], ArrColCaption[11], ArrColCaption[36]});
    for (int i = 0; i < balances.Count(); ++i) {
        const TMove* m = balances.Objects(i);
        // A null entry leaves its row blank, because the row number follows the list index.
        if (!m) continue;
        const int r = i + 1;
        grid.SetCell(aocKpp, r, m->SelfKpp.str());
        grid.SetCell(aocEan, r, m->product->EAN13.str());
        grid.SetCell(aocName, r, m->product->Productname.str());
        grid.SetCell(aocAmount, r, FloatToStr5(m->dv.ost1));
        grid.SetData(0, r, std::make_shared<TMove>(*m));
    }
    grid.SetAutoNumber(true);
    grid.SetFooterSums({});
    grid.SetColWidth(aocName, kAllOstNameWidth);
    grid.SetFilterColumns({aocKpp, aocEan, aocName});
    grid.SetFilterActive(true);
    grid.EndUpdate();
}

TEANOst AllOstRow(const TextGrid& grid, int row) {
    TEANOst out;
    if (!grid.IsDataRow(row)) return out;
    out.EAN13 = grid.Cell(aocEan, row);
    out.SelfKpp = grid.Cell(aocKpp, row);
    out.Amount = grid.Float(aocAmount, row);
    return out;
}

int FindAllOstRows(TextGrid& grid, const std::string& part) {
    grid.BeginUpdate();
    grid.ClearFilters();
    if (!part.empty()) grid.SetFilter(aocEan, "*" + part + "*");
    grid.SetFilterActive(true);
    grid.ApplyFilter();
    grid.EndUpdate();
    int found = -1, count = 0;
    for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r)
        if (grid.RowShown(r)) {
            found = r;
            ++count;
        }
    // `found` holds the last row shown, so it counts only when it is the sole one: matches in rows
    // 2 and 5 give -1.
    return count == 1 ? found : -1;
}

} // namespace dh
