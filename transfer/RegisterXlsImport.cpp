/*
 * Copies receipt lines from a workbook sheet into the receipts grid in two passes. The first
 * parses the sheet into TXlsLine records and gives up at a date or quantity it cannot read, before
 * the grid is touched. The second completes each record from the reference database through the
 * lookup functions, picks or inserts a grid row, fills it and then overwrites the name, quantity
 * and decalitre cells with texts worked out from the sheet. A blank EAN13 after the lookup turns
 * the line into a product group, which changes its label, its quantity unit and the fill context
 * used.
 */
#include "transfer/RegisterXlsImport.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/Progress.h"
#include "platform/workbook/Workbook.h"
#include "references/ProductKinds.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterGrids.h"
#include "register/RegisterRows.h"
#include "transfer/RegisterExports.h"

namespace dh {

namespace {

constexpr const char* kImporting = "Импорт из Excel ... ";
constexpr const char* kNoFirstLine = "в листе нет строки с номером 1";

// An empty string counts as blank too; a tab does not.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Clearing bit 0x20 folds ASCII letters to upper case, so "Null" and "null" match as well. The
// length test keeps the loop inside the string.
bool IsNullText(const std::string& s) {
    if (s.size() != 4) return false;
    const char* n = "NULL";
    for (std::size_t i = 0; i < 4; ++i)
        if ((s[i] & ~0x20) != n[i]) return false;
    return true;
}

// One line of the sheet as read.
struct TXlsLine {
    int Line = 0;  // the sheet's row number
    std::string Kind, ProducerName, ProducerInn, ProducerKpp, SalerInn, SalerKpp, DocNumber, Tm;
    TDateTime Date = 0;
    long double Dal = 0;
};

// A number of the reference database ("0.5") or of the program ("0,5"); 0 when unreadable.
long double DbNumber(const std::string& s) {
    long double v = 0;
    return TryStrToFloatAny(s, v) ? v : 0;
}

// Turns the decimal point into a comma for display in the grid.
std::string Fixed3(long double v) {
    std::string s = FloatToStr3(v);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

std::string LineError(int line, int column, const std::string& what) {
    return "строка " + std::to_string(line) + ", столбец " + std::to_string(column) + ": " + what;
}

} // namespace

// When several producers share the INN and KPP, the lowest rowid wins. The "Null" set on failure
// is recognised by IsNullText in LookupProductByKind, which then searches by kind code alone, just
// as it does for an empty key.
void LookupProducerPK(db::Database& ref, TProducer& producer) {
    try {
        db::Statement q(ref, "SELECT PK FROM Producer WHERE INN = :I AND KPP = :K ORDER BY rowid LIMIT 1");
        q.Bind(":I", producer.pInn.str()).Bind(":K", producer.pKpp.str());
        producer.pId = q.Step() ? q.Text(0) : std::string();
    } catch (const std::exception&) {
        producer.pId = "Null";
    }
}

void LookupProductByKind(db::Database& ref, TProduction& product, std::string& error) {
    const std::string key = product.prod.pId.str();
    const bool byProducer = !Blank(key) && !IsNullText(key);
    auto empty = [&] {
        product.Productname = "";
        product.Capacity = 0;
        product.EAN13 = "";
    };
    try {
        db::Statement q(ref, std::string("SELECT capacity, alcvol, productname, ean13 FROM Production WHERE "
                                         "fnscode = :K") +
                                 (byProducer ? " AND producercode = :P" : "") + " ORDER BY rowid");
        q.Bind(":K", product.FNSCode.str());
        if (byProducer) q.Bind(":P", key);
        bool found = false;
        // Each row overwrites the one before, so the product with the highest rowid is the one
        // that stays.
        while (q.Step()) {
            found = true;
            product.Capacity = DbNumber(q.Text(0));
            product.AlcVol = DbNumber(q.Text(1));
            product.Productname = q.Text(2);
            product.EAN13 = q.Text(3);
        }
        if (!found) empty();
    } catch (const std::exception&) {
        error = "Null";
        empty();
    }
}

long double BottlesFromDal(long double dal, long double capacity) {
    // Written as a negated comparison so that a NaN capacity gives 0 as well. Example: 7 dal of
    // 0.5 l is 7 * 10 / 0.5 = 140 containers.
    if (!(capacity > 0)) return 0;
    return dal * 10 / capacity;
}

std::string GroupLabel(const std::string& ean13, const std::string& kindCode, const std::string& name) {
    if (Blank(ean13)) return "группа " + MapKindCode(kindCode, true);
    return name;
}

std::string QuantityText(const std::string& ean13, long double dal, long double containers) {
    if (Blank(ean13)) return FloatToStr3(dal * 10);
    const long double rounded = std::round(containers * 1e6L) / 1e6L;
    const long double whole = std::floor(rounded);
    char buf[32];
    // 2.5 dal of 0.75 l is 33.33 containers and gives "33". A product of unknown capacity arrives
    // here with 0 containers and gives "1".
    std::snprintf(buf, sizeof buf, "%.0Lf", whole < 1 ? 1.0L : whole);
    return buf;
}

bool ImportXLS(TRegisterImportContext& ctx, int tabKind, const std::string& fileName, TextGrid& grid) {
    TProgramState& st = ctx.st;
    ctx.Added = 0;
    ctx.Error.clear();
    if (tabKind != fPrihod) {
        ctx.Error = "импорт из Excel выполняется только на вкладке прихода";
        return false;
    }
    ProgressScope scope(ctx.bar, kImporting);
    // The bar follows the reading of the file first, then the lines.
    const wb::Workbook book = wb::Workbook::Open(fileName, [&](long long done, long long total) {
        if (ctx.bar) StepProgress(*ctx.bar, done, total);
    });
    if (ctx.bar) ResetProgress(*ctx.bar);
    const wb::Sheet& sheet = book.First();
    const wb::UsedRange used = sheet.Used();
    // Cells are addressed from the first used column, so the table may start anywhere on the
    // sheet; offset 0 is the line number.
    const int r0 = used.Row, c0 = used.Column;
    const int last = r0 + used.Rows - 1;

    // The whole sheet first: nothing reaches the grid unless every line reads.
    std::vector<TXlsLine> lines;
    bool started = false;
    for (int r = r0; r <= last; ++r) {
        auto text = [&](int offset) { return sheet.Text(r, c0 + offset); };
        int number = 0;
        // Rows whose first cell is no whole number are passed over, wherever they stand. Numbered
        // rows count only from the first one numbered 1; after that the order of the numbers is
        // not checked.
        if (!TryValInt(text(0), number)) continue;
        if (!started && number != 1) continue;
        started = true;
        TXlsLine l;
        l.Line = r;
        l.Kind = text(2);
        l.ProducerName = text(3);
        l.ProducerInn = text(4);
        l.ProducerKpp = text(5);
        l.SalerInn = text(7);
        l.SalerKpp = text(8);
        const std::string date = text(13);
        // A blank date is accepted and leaves Date at 0; a blank quantity below likewise leaves
        // Dal at 0. Other unreadable text ends the import with the sheet position in the error.
        if (!Blank(date) && !TryStrToDateYY(date, l.Date)) {
            ctx.Error = LineError(r, c0 + 13, "\"" + date + "\" не дата");
            return false;
        }
        l.DocNumber = text(14);
        l.Tm = text(15);
        const std::string dal = text(16);
        if (!Blank(dal) && !TryValFloat(dal, l.Dal)) {
            ctx.Error = LineError(r, c0 + 16, "\"" + dal + "\" не число");
            return false;
        }
        lines.push_back(std::move(l));
    }
    if (lines.empty()) {
        ctx.Error = kNoFirstLine;
        return false;
    }

    // Columns are found by caption, not by position. A missing one gives -1, hence the tests
    // before each SetCell.
    auto col = [&](int caption) { return FindGridColumnByCaption(grid, ArrColCaption[static_cast<std::size_t>(caption)]); };
    const int cSalInn = col(7), cSalKpp = col(8), cName = col(11), cQty = col(12), cDal = col(18);
    // The two contexts differ in CreateQueryGrid: group lines are filled through the one that
    // leaves it unset.
    TGridFillContext fill(st, nullptr, nullptr);
    fill.CreateQueryGrid = ctx.CreateQueryGrid;
    TGridFillContext quiet(st, nullptr, nullptr);

    grid.BeginUpdate();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TXlsLine& l = lines[i];
        TProduction p;
        p.FNSCode = l.Kind;
        p.prod.pName = l.ProducerName;
        p.prod.pInn = l.ProducerInn;
        p.prod.pKpp = l.ProducerKpp;
        LookupProducerPK(ctx.ref, p.prod);
        std::string error;
        LookupProductByKind(ctx.ref, p, error);
        // A group row counts as a row without its product, as the row checks see it.
        p.ProductNameF = Blank(p.EAN13.str()) ? std::string(kProductNotFound) : p.Productname.str();

        TSaler sal;
        NullSaler(st, sal);
        sal.sInn = l.SalerInn;
        sal.sKpp = l.SalerKpp;
        bool licence = false;
        FindSalerByInnKpp(st, ctx.ref, sal, licence, true, false);

        const long double containers = BottlesFromDal(l.Dal, p.Capacity);
        const bool group = Blank(p.EAN13.str());

        int r = grid.LastDataRow();
        // Only a row added here and not yet filled is taken: it was counted when it was
        // added. A stored row without a supplier keeps its data and its key.
        const bool reuse = grid.IsDataRow(r) && IsNewGridRow(grid, r) && cSalInn >= 0 && cSalKpp >= 0 &&
                           grid.Cell(cSalInn, r).empty() && grid.Cell(cSalKpp, r).empty();
        if (!reuse) {
            // This is the index of the first footer row: with 10 rows and one footer row the new
            // row goes in at 9, ahead of the footer.
            r = grid.RowCount() - grid.FooterRows();
            grid.InsertRows(r, 1);
        }

        TDeclaration row;
        NullDecl(st, row);
        row.pk = "";
        row.TypeDecl = fPrihod + 1;
        row.SelfKpp = st.CurOrg.Kpp0;
        row.DeclNum = l.DocNumber;
        row.DeclDate = l.Date;
        row.RepDate = st.CurDEnd;
        row.TM = l.Tm;
        row.sal = sal;
        row.product = p;
        const std::string qty = QuantityText(p.EAN13.str(), l.Dal, containers);
        long double amount = 0;
        // The amount is read back from the text shown, so the stored value and the cell agree:
        // 2.03 dal of 0.7 l gives 29, while a group line keeps its litres, 20.3.
        TryStrToFloatAny(qty, amount);
        row.Amount = amount;
        // Must come before the SetCell calls below, which replace some of the texts it writes.
        FillRegisterRow(group ? quiet : fill, *st.SLErrPrih, row, grid, r);
        // The sheet's own texts where the row fill would show the reference's.
        if (cName >= 0) grid.SetCell(cName, r, GroupLabel(p.EAN13.str(), l.Kind, p.Productname.str()));
        if (cQty >= 0) grid.SetCell(cQty, r, qty);
        if (cDal >= 0) grid.SetCell(cDal, r, Fixed3(l.Dal));
        MarkChangedRow(st, r, grid);
        grid.SetRowChanged(r, true);
        grid.SetRowColor(r, clChangedRow, grid.RowFontColor(r));
        // A reused row was counted when it was added, so only inserted rows raise the count.
        if (!reuse) ++ctx.Added;
        // Progress is measured in sheet rows, so passed-over rows move the bar along too.
        if (ctx.bar) StepProgress(*ctx.bar, l.Line, last);
    }
    // Sums, widths and hidden columns are set up once, after the last row is in.
    const TGridColumns cols = GridColumnsOfLayout(0);
    SetupGridColumns(gsmDataRows, grid, cols.Sums, cols.Widths, cols.Hidden);
    grid.EndUpdate();
    return true;
}

} // namespace dh
