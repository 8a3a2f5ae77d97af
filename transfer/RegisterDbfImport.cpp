/*
 * Brings dBase receipts, returns and sales into the register grids. ImportDBF chooses an importer
 * by tab kind; each importer turns every record into a TDeclaration, completes it from the
 * reference lookups and only then inserts the batch above the grid's footer rows. The record
 * readers raise on a date or number they cannot parse, and the importers turn that into dirFailed
 * with the reason in ctx.Error. Their variable `record` tells the handler whether the failure
 * belongs to one record, so it is set back to 0 as soon as reading ends.
 */
#include "transfer/RegisterDbfImport.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/Progress.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterGrids.h"
#include "register/RegisterRows.h"
#include "register/RowChecks.h"

namespace dh {

const std::array<const char*, 4> ArrDbfRash = {"selfkpp", "reportdate", "ean13", "amount"};
// Stands in the order of TDbfImportResult, so a result code can index it: dirEmpty (2) is the
// third text. Change the two together.
const std::array<const char*, 4> ArrMsgDBF = {"Импорт из DBF окончен", "Ошибка импорта данных из файла DBF",
                                              "В файле DBF нет движения подукции",
                                              "Не правильный формат файла расхода DBF"};

namespace {

constexpr const char* kImporting = "Импорт из DBF ... ";

// A value of a record that cannot be read: the field's name goes with it.
struct TFieldError : std::runtime_error {
    // Being a runtime_error, it lands in the importers' general handler, which only puts the
    // record number in front of this text.
    TFieldError(const std::string& field, const std::string& what)
        : std::runtime_error("поле " + field + ": " + what) {}
};

// An empty text counts as blank, and so does one of spaces alone; a tab does not.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Texts of a field read by the type the layout gives it, whatever type the file gave it.
std::string TextValue(TDbfTable& t, int record, int field) { return t.ReadFieldText(record, field); }

// An empty field reads as 0 and is no fault; other text that does not parse raises with the
// field's name.
long double NumberValue(TDbfTable& t, int record, int field, const char* name) {
    std::string s = t.ReadFieldText(record, field);
    if (s.empty()) return 0;
    const char sep = FormatSettings().DecimalSeparator;
    // Comma and point both become the current separator, so "12,5" and "12.5" give the same number
    // whatever the settings are.
    std::replace_if(s.begin(), s.end(), [](char c) { return c == ',' || c == '.'; }, sep);
    long double v = 0;
    if (!TryStrToFloatAny(s, v)) throw TFieldError(name, "\"" + s + "\" не число");
    return v;
}

// A field typed as a date is read through the table's own conversion first, and its raw text is
// tried only when that raises. Whichever text comes out must still pass TryStrToDate, or the
// record fails.
TDateTime DateValue(TDbfTable& t, int record, int field, const char* name) {
    std::string s;
    if (t.GetFieldType(field) == dftDate) {
        try {
            s = t.ReadAsString(record, field);
        } catch (const EDbfError&) {
            s = t.ReadFieldText(record, field);
        }
    } else {
        s = t.ReadFieldText(record, field);
    }
    const auto d = TryStrToDate(s);
    if (!d) throw TFieldError(name, "\"" + s + "\" не дата");
    return *d;
}

void Step(Progress* bar, long long done, long long total) {
    if (bar) StepProgress(*bar, done, total);
}

// Kinds other than sales and returns share the receipts list. The list belongs to the program
// state, so faults added through the reference outlast the import.
TStringList& ErrorsOf(TProgramState& st, int tabKind) {
    switch (tabKind) {
    case fRashod: return *st.SLErrRash;
    case fVPost: return *st.SLErrVPost;
    default: return *st.SLErrPrih;
    }
}

// With a TFieldError the whole message reads, for record 3: запись 3, поле amount: "abc" не число.
std::string RecordError(int record, const std::string& what) {
    return "запись " + std::to_string(record) + ", " + what;
}

} // namespace

// Field number 0 means the file lacks the field, and the `if` then leaves the row's value alone.
// Supplier and product are copied, changed and assigned back whole, so their parts without a field
// keep what the fresh row had.
void ReadReceiptDbfRecord(TProgramState& st, TDeclaration& row, TDbfTable& table, int record) {
    auto field = [&](const char* name) { return table.GetFieldNumber(name); };
    if (const int f = field("selfkpp")) {
        const std::string kpp = TextValue(table, record, f);
        row.SelfKpp = Blank(kpp) ? st.CurOrg.Kpp0.str() : kpp;
    }
    if (const int f = field("wbnumber")) row.DeclNum = TextValue(table, record, f);
    if (const int f = field("wbdate")) row.DeclDate = DateValue(table, record, f, "wbdate");
    TSaler sal = *row.sal;
    if (const int f = field("salerinn")) sal.sInn = TextValue(table, record, f);
    if (const int f = field("salerkpp")) sal.sKpp = TextValue(table, record, f);
    row.sal = sal;
    TProduction p = *row.product;
    if (const int f = field("ean13")) p.EAN13 = TextValue(table, record, f);
    row.product = p;
    if (const int f = field("amount")) row.Amount = NumberValue(table, record, f, "amount");
    if (const int f = field("tm")) row.TM = TextValue(table, record, f);
    // The reporting date comes from the program state, never from the file.
    row.RepDate = st.CurDEnd;
}

// Field numbers are used without a test for 0, so the caller must first make sure that every name
// in ArrDbfRash exists, as ImportSalesDbf does.
TDBFRash ReadSalesDbfRecord(TDbfTable& table, int record) {
    TDBFRash r;
    r.selfkpp = TextValue(table, record, table.GetFieldNumber("selfkpp"));
    r.reportdate = DateValue(table, record, table.GetFieldNumber("reportdate"), "reportdate");
    r.ean13 = TextValue(table, record, table.GetFieldNumber("ean13"));
    r.amount = NumberValue(table, record, table.GetFieldNumber("amount"), "amount");
    return r;
}

int ImportReceiptsDbf(TRegisterImportContext& ctx, int tabKind, const std::string& fileName, TextGrid& grid) {
    TProgramState& st = ctx.st;
    ctx.Added = 0;
    ctx.Error.clear();
    ProgressScope scope(ctx.bar, kImporting);
    int record = 0;
    try {
        TDbfTable table(fileName, dcpPoint, ltTrueFalse, dfYYYYMMDD);
        const int n = static_cast<int>(table.RecordsCount());
        // Leaves before the grid is touched, with ctx.Error empty: the result code alone tells the
        // caller.
        if (n == 0) return dirEmpty;
        if (ctx.bar) ctx.bar->SetRange(0, 100);

        // The whole file first: nothing reaches the grid unless every record reads.
        std::vector<TDeclaration> rows;
        rows.reserve(static_cast<std::size_t>(n));
        // Records are numbered from 1, which leaves 0 free to mean that no record is being read.
        for (record = 1; record <= n; ++record) {
            TDeclaration row;
            NullDecl(st, row);
            row.pk = "";
            row.TypeDecl = tabKind + 1;
            ReadReceiptDbfRecord(st, row, table, record);
            TProduction p = *row.product;
            bool producerFound = false;
            FindProductByEan(st, ctx.ref, p, producerFound, true);
            row.product = p;
            TSaler sal = *row.sal;
            bool licence = false;
            FindSalerByInnKpp(st, ctx.ref, sal, licence, true, false);
            row.sal = sal;
            // Must follow the lookup and the assignment above, since the form is derived from the
            // product code now held by the row.
            row.forma = FormOfProductCode(row.product->FNSCode.str());
            rows.push_back(std::move(row));
            Step(ctx.bar, record, n);
        }
        record = 0;

        TStringList& errors = ErrorsOf(st, tabKind);
        TGridFillContext fill(st, nullptr, nullptr);
        fill.CreateQueryGrid = ctx.CreateQueryGrid;
        grid.BeginUpdate();
        // New rows go in front of the footer. With 12 rows, one of them a footer, `first` is 11;
        // three records take rows 11 to 13 and the footer moves to 14.
        const int first = grid.RowCount() - grid.FooterRows();
        grid.InsertRows(first, n);
        for (int i = 0; i < n; ++i) {
            const int r = first + i;
            FillRegisterRow(fill, errors, rows[static_cast<std::size_t>(i)], grid, r);
            MarkChangedRow(st, r, grid);
            grid.SetRowChanged(r, true);
            // Only the background changes: the font colour the row already has is read and passed
            // back.
            grid.SetRowColor(r, clChangedRow, grid.RowFontColor(r));
        }
        // Layout 0 serves receipts and returns alike; sales use layout 1.
        const TGridColumns cols = GridColumnsOfLayout(0);
        SetupGridColumns(gsmDataRows, grid, cols.Sums, cols.Widths, cols.Hidden);
        grid.EndUpdate();
        ctx.Added = n;
        return dirDone;
    } catch (const std::exception& e) {
        ctx.Error = record > 0 ? RecordError(record, e.what()) : e.what();
        return dirFailed;
    }
}

int ImportSalesDbf(TRegisterImportContext& ctx, const std::string& fileName, TextGrid& grid) {
    TProgramState& st = ctx.st;
    ctx.Added = 0;
    ctx.Error.clear();
    ProgressScope scope(ctx.bar, kImporting);
    int record = 0;
    try {
        TDbfTable table(fileName, dcpComma, ltTrueFalse, dfYYYYMMDD);
        const int n = static_cast<int>(table.RecordsCount());
        if (n == 0) return dirEmpty;
        // Checked before any record is read, because ReadSalesDbfRecord relies on all four fields.
        // The missing name goes into ctx.Error.
        for (const char* f : ArrDbfRash)
            if (table.GetFieldNumber(f) == 0) {
                ctx.Error = std::string("нет поля ") + f;
                return dirSalesFormat;
            }
        if (ctx.bar) ctx.bar->SetRange(0, 100);

        std::vector<TDBFRash> records;
        records.reserve(static_cast<std::size_t>(n));
        for (record = 1; record <= n; ++record) {
            records.push_back(ReadSalesDbfRecord(table, record));
            // Progress counts each record twice, once read and once converted. With 50 records,
            // reading ends at 50 of 100 and the loop below goes on from 51.
            Step(ctx.bar, record, 2LL * n);
        }
        // After the sort an index no longer matches a position in the file, so failures in the
        // later steps are reported without a record number.
        record = 0;
        // A stable sort keeps records of the same division and product in file order.
        std::stable_sort(records.begin(), records.end(), [](const TDBFRash& a, const TDBFRash& b) {
            return a.selfkpp + a.ean13 < b.selfkpp + b.ean13;
        });

        std::vector<TDeclaration> rows;
        rows.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const TDBFRash& rec = records[i];
            TDeclaration row;
            NullDecl(st, row);
            row.pk = "";
            row.TypeDecl = fRashod + 1;
            row.Amount = rec.amount;
            TProduction p = *row.product;
            p.EAN13 = rec.ean13;
            bool producerFound = false;
            FindProductByEan(st, ctx.ref, p, producerFound, true);
            row.product = p;
            row.forma = FormOfProductCode(p.FNSCode.str());
            row.SelfKpp = rec.selfkpp;
            row.DeclDate = rec.reportdate;
            row.RepDate = st.CurDEnd;
            // Needs the capacity of the looked-up product, so it comes after the lookup: capacity
            // 0.5 and amount 20 give 0.1 * 0.5 * 20 = 1.
            row.Vol = 0.1L * p.Capacity * row.Amount;
            rows.push_back(std::move(row));
            Step(ctx.bar, n + static_cast<long long>(i) + 1, 2LL * n);
        }

        TGridFillContext fill(st, nullptr, nullptr);
        fill.CreateQueryGrid = ctx.CreateQueryGrid;
        grid.BeginUpdate();
        const int first = grid.RowCount() - grid.FooterRows();
        grid.InsertRows(first, n);
        for (int i = 0; i < n; ++i)
            FillRegisterRowSale(fill, *st.SLErrRash, *st.SLOborotKpp, rows[static_cast<std::size_t>(i)], first + i,
                                grid);
        const TGridColumns cols = GridColumnsOfLayout(1);
        SetupGridColumns(gsmDataRows, grid, cols.Sums, cols.Widths, cols.Hidden);
        grid.EndUpdate();
        ctx.Added = n;
        return dirDone;
    } catch (const std::exception& e) {
        ctx.Error = record > 0 ? RecordError(record, e.what()) : e.what();
        return dirFailed;
    }
}

int ImportDBF(TRegisterImportContext& ctx, int tabKind, const std::string& fileName, TextGrid& grid,
              TDateTime /*workDate*/) {
    switch (tabKind) {
    case fRashod: return ImportSalesDbf(ctx, fileName, grid);
    case fPrihod:
    case fVPost: return ImportReceiptsDbf(ctx, tabKind, fileName, grid);
    default:
        // Neither importer runs here to clear the count, so it is cleared in this branch; a caller
        // would otherwise add the rows of an earlier import again.
        ctx.Added = 0;
        ctx.Error = "на этой вкладке импорт из DBF не выполняется";
        return dirFailed;
    }
}

} // namespace dh
