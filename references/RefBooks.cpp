/*
 * Fills the three reference grids from the database and builds records back from their rows. The
 * fillers share one course: Prepare resets the grid, a query with an optional name search adds the
 * rows, NameWidth widens the name columns, and EndUpdate closes the update begun at the start.
 * Column positions are the contract between both directions: result column i goes to grid column i
 * + 1, and ProductCopyFromGrid and SalerFromGrid read the same positions. A change to a SELECT
 * list therefore has to be carried through the headers, the column numbers and the readers.
 */
#include "references/RefBooks.h"

#include <exception>
#include <memory>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "platform/text/Text.h"
#include "references/RefLookups.h"
#include "references/RefRecords.h"

namespace dh {

namespace {

// NULL becomes an empty cell, which keeps an unknown value apart from a stored 0.
std::string NumberText(const db::Statement& q, int i) {
    return q.IsNull(i) ? std::string() : ShortNumberText(static_cast<long double>(q.Double(i)));
}

std::string DateText(const std::string& stored) {
    if (stored.empty()) return {};
    const auto d = SqlToDateTime(stored);
    // A stored text that does not parse as a date is shown unchanged, so the user still sees what
    // the database holds.
    return d ? DateToStr(*d) : stored;
}

// Leaves only the header row. It sets all widths to 0, so NameWidth has to run after it.
void Prepare(TextGrid& grid, const std::vector<std::string>& headers, std::vector<int> filterCols) {
    grid.Clear();
    grid.ClearFilters();
    grid.SetFixedCols(1);
    grid.SetFixedRows(1);
    grid.SetColCount(static_cast<int>(headers.size()));
    grid.SetRowCount(1);
    grid.SetHeaders(headers);
    grid.SetAutoNumber(true);
    grid.SetFilterColumns(std::move(filterCols));
    for (int c = 0; c < grid.ColCount(); ++c) grid.SetColWidth(c, 0);
}

// Ten pixels per character of the header; the other columns size to their contents.
void NameWidth(TextGrid& grid, int col) {
    // "Наименование поставщика" has 23 characters and gets 230 pixels.
    grid.SetColWidth(col, 10 * static_cast<int>(text::Length(grid.Cell(col, 0))));
}

// The condition and bound value of a name search.
std::string SearchClause(const std::string& column, const std::string& search) {
    // The clause starts with AND and needs a WHERE before it. `column` goes into the SQL as it is,
    // so pass fixed names only; the search text travels as the bound :S. An empty search yields no
    // :S, which is why the fillers bind it under the same test.
    return search.empty() ? std::string() : " AND " + column + " LIKE :S ESCAPE '\\'";
}

} // namespace

void FillProductReferenceGrid(TextGrid& grid, db::Database& ref, const std::string& search) {
    grid.BeginUpdate();
    Prepare(grid,
            {"№", "Собственный", "Код продукции EAN13", "Код АП", "Наименование продукции", "% спирта", "Емккость",
             "Наименование производ.", "ИНН производителя", "КПП производителя"},
            {3, 8});
    try {
        // The producer's name comes from a subquery with LIMIT 1, so a product keeps one row even
        // if several producers share its INN and KPP; a join would repeat it. The parentheses
        // around the OR are needed because AND binds tighter, and the search would otherwise
        // restrict only the LocRef half.
        db::Statement q(ref,
                        "SELECT p.SelfMade, p.EAN13, p.FNSCode, p.Productname, p.AlcVol, p.Capacity, "
                        "(SELECT r.FullName FROM Producer r WHERE r.INN = p.prodkod AND r.KPP = p.prodcod "
                        "ORDER BY r.rowid LIMIT 1), p.prodkod, p.prodcod FROM Production p "
                        "WHERE (p.SelfMade OR p.LocRef)" +
                            SearchClause("p.Productname", search) + " ORDER BY p.rowid");
        if (!search.empty()) q.Bind(":S", LikeContainsPattern(search));
        while (q.Step()) {
            const int r = grid.AddRow();
            if (q.Int(0) != 0) grid.AddCheckBox(1, r, true);
            // Results 4 and 5 are the strength and the volume, the two numeric columns.
            for (int i = 1; i < 9; ++i)
                grid.SetCell(i + 1, r, i == 4 || i == 5 ? NumberText(q, i) : q.Text(i));
        }
    } catch (const std::exception&) {
    }
    NameWidth(grid, 4);
    NameWidth(grid, 7);
    grid.EndUpdate();
}

void FillSalerReferenceGrid(TextGrid& grid, db::Database& ref, TDateTime quarterStart, const std::string& search) {
    grid.BeginUpdate();
    Prepare(grid,
            {"№", "Собственный", "Наименование поставщика", "ИНН поставщика", "КПП поставщика", "Адрес поставщика",
             "Серия", "Номер", "Дата начала лицензии", "Дата окончания лицензии", "Кем выдана", "PK"},
            {3});
    try {
        // The LEFT JOIN keeps suppliers without a licence, with empty licence cells; a supplier
        // with two licences takes two rows.
        db::Statement q(ref,
                        "SELECT s.SelfMade, s.OrgName, s.OrgINN, s.OrgKPP, s.Address, l.ser, l.num, l.Date_start, "
                        "l.Date_finish, l.regOrg, s.PK, l.PK FROM Saler s LEFT JOIN Saler_license l "
                        "ON l.saler_pk = s.OrgINN AND l.saler_kpp = s.OrgKPP WHERE (s.LocRef OR s.SelfMade)" +
                            SearchClause("s.OrgName", search) + " ORDER BY s.OrgINN, s.OrgKPP");
        if (!search.empty()) q.Bind(":S", LikeContainsPattern(search));
        while (q.Step()) {
            const int r = grid.AddRow();
            if (q.Int(0) != 0) grid.AddCheckBox(1, r, true);
            for (int i = 1; i < 11; ++i)
                grid.SetCell(i + 1, r, i == 7 || i == 8 ? DateText(q.Text(i)) : q.Text(i));
            // One row per licence: the edit writes the licence row this grid row shows.
            if (!q.IsNull(11)) grid.SetData(kSalGridSerCol, r, std::make_shared<std::string>(q.Text(11)));
            // Reads the stored value, not the cell's display text. Only whole days count: a
            // licence ending on the first day of the quarter is not coloured, nor is one whose end
            // date is missing or unreadable.
            const auto end = SqlToDateTime(q.Text(8));
            if (end && DateOf(*end) < DateOf(quarterStart)) grid.SetRowColor(r, clLime);
        }
    } catch (const std::exception&) {
    }
    NameWidth(grid, kSalGridNameCol);
    grid.EndUpdate();
}

void FillProducerReferenceGrid(TextGrid& grid, db::Database& ref, const std::string& search) {
    grid.BeginUpdate();
    Prepare(grid, {"№", "ИНН производителя", "КПП производителя", "Наименование производ.", "Код региона", "Адрес пр-ля"},
            {});
    try {
        // This grid has no check box column, so INN lands in column 1 and the name in column 3.
        db::Statement q(ref,
                        "SELECT INN, KPP, FullName, RegionCode, Address FROM Producer WHERE LocRef" +
                            SearchClause("FullName", search) + " ORDER BY INN, KPP");
        if (!search.empty()) q.Bind(":S", LikeContainsPattern(search));
        while (q.Step()) {
            const int r = grid.AddRow();
            for (int i = 0; i < 5; ++i) grid.SetCell(i + 1, r, q.Text(i));
        }
    } catch (const std::exception&) {
    }
    NameWidth(grid, 3);
    grid.EndUpdate();
}

std::string ShortNumberText(long double v) {
    std::string s = FloatToStr5(v);
    // Zeros are cut only behind a separator: "0,50000" becomes "0,5" and "40,00000" becomes "40",
    // while "100" keeps its zeros.
    if (s.find(FormatSettings().DecimalSeparator) != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == FormatSettings().DecimalSeparator) s.pop_back();
    }
    return s;
}

std::vector<std::string> GridRowTexts(const TextGrid& grid, int row) {
    std::vector<std::string> out;
    for (int c = 0; c < grid.ColCount(); ++c) out.push_back(grid.Cell(c, row));
    return out;
}

// Reverses the column layout of FillProductReferenceGrid: 2 to 5 hold the product's values, 8 and
// 9 the producer's INN and KPP.
TDeclaration ProductCopyFromGrid(TProgramState& st, db::Database& ref, const TextGrid& grid, int row) {
    TProduction p;
    p.EAN13 = grid.Cell(2, row);
    p.FNSCode = grid.Cell(3, row);
    p.Productname = grid.Cell(4, row);
    long double alc = 0;
    // An empty or unreadable strength leaves AlcVol as a new TProduction has it.
    if (TryStrToFloatAny(grid.Cell(5, row), alc)) p.AlcVol = alc;
    p.prod.pInn = grid.Cell(8, row);
    p.prod.pKpp = grid.Cell(9, row);
    // INN and KPP must be set first, as they are the search key. The result is ignored, so an
    // unknown producer does not stop the copy.
    FindProducerByInnKpp(st, ref, p.prod, false, false);
    TDeclaration d;
    d.product = p;
    return d;
}

TSaler SalerFromGrid(const TProgramState& st, const TextGrid& grid, int row) {
    TSaler s;
    s.sName = grid.Cell(kSalGridNameCol, row);
    s.sInn = grid.Cell(kSalGridInnCol, row);
    s.sKpp = grid.Cell(kSalGridKppCol, row);
    s.sAddress = grid.Cell(kSalGridAddressCol, row);
    s.lic.ser = grid.Cell(kSalGridSerCol, row);
    s.lic.num = grid.Cell(kSalGridNumCol, row);
    const auto beg = TryStrToDate(grid.Cell(kSalGridBegCol, row));
    const auto end = TryStrToDate(grid.Cell(kSalGridEndCol, row));
    // The two dates fall back separately: a row with only a start date keeps it and takes CurDEnd
    // as its end.
    s.lic.dBeg = beg ? *beg : st.CurDBeg;
    s.lic.dEnd = end ? *end : st.CurDEnd;
    s.lic.RegOrg = grid.Cell(kSalGridOrgCol, row);
    s.sId = grid.Cell(kSalGridKeyCol, row);
    // The key hangs on the series cell as data, put there by FillSalerReferenceGrid, so both
    // places must use the same column. Without a licence there is no data and lId is left
    // untouched; sId above is the supplier's own key.
    if (const auto key = grid.DataAs<std::string>(kSalGridSerCol, row)) s.lic.lId = *key;
    return s;
}

} // namespace dh
