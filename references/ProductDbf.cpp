/*
 * Imports products from a DBF file: the records become TProduction values, are compared with the
 * reference database and appear in two grids, one for new products and one for those that differ.
 * LoadProductDbf runs these steps in the order they depend on each other. In the grid of new
 * products the cell colour carries state: it marks missing or corrected values and decides which
 * cells may be edited. TakeDbfNewRow does not rely on the colours but checks the texts of a row
 * again before handing them over. Separate checks recognise a file's layout by its field names.
 */
#include "references/ProductDbf.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "core/DbfTable.h"
#include "core/Progress.h"
#include "references/RefRecords.h"

namespace dh {

// Each list identifies one file layout. HasFields wants all three names present; their order in
// the file and further fields do not matter.
const std::array<const char*, 3> ArrDbfProd = {"PRODNAME", "ALCVOL", "CAPACITY"};
const std::array<const char*, 3> ArrDbfPrihNames = {"SELFKPP", "WBNUMBER", "WBDATE"};
const std::array<const char*, 3> ArrDbfRashNames = {"REPORTDATE", "AMOUNT", "SELFKPP"};

namespace {

constexpr const char* kReading = "Чтение данных DBF ... ";
constexpr const char* kStep1 = "Подготовка данных шаг 1 ... ";
constexpr const char* kStep2 = "Подготовка данных шаг 2... ";
constexpr const char* kRussia = "Россия";

bool HasFields(const std::string& fileName, const std::array<const char*, 3>& names) {
    TDbfTable t(fileName);
    return std::all_of(names.begin(), names.end(), [&](const char* n) { return t.GetFieldNumber(n) > 0; });
}

std::string Trim(std::string s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // Length is last minus first plus one: in "  ab " the first kept position is 2 and the last 3,
    // giving 2 characters. Text of blanks only has returned already, so both positions exist.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool Blank(const std::string& s) { return Trim(s).empty(); }

// The shortest text of a number with the program's decimal separator.
std::string NumberText(long double v) {
    char buf[64];
    // Fifteen significant digits hide the noise of binary fractions, and %g drops trailing zeros:
    // 0.50 becomes "0,5" and 40.0 becomes "40". CompareProductDbf relies on this to compare
    // volumes as text.
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// Nine zeros have the right form but count as not filled in.
bool KppValid(const std::string& kpp) { return kpp.size() == 9 && IsDigits(kpp) && kpp != "000000000"; }
// CheckInn10 weighs the first ten characters only: an eleven-digit text whose first ten
// check out would pass it, so the length is held to ten or twelve as well.
bool InnValid(const std::string& inn) {
    return (inn.size() == 10 && CheckInn10(inn)) || (inn.size() == 12 && CheckInn12(inn));
}

// A field's text, empty when the file has no such field.
std::string FieldText(TDbfTable& t, int record, const char* name) {
    const int f = t.GetFieldNumber(name);
    return f > 0 ? t.GetField(record, f).ValueCharacter : std::string();
}

long double NumberOf(std::string text) {
    text = Trim(text);
    // A missing or blank field reads as 0 instead of failing; the grid of new products then marks
    // that 0 as missing.
    if (text.empty()) return 0;
    return StrToFloatAny(text);
}

} // namespace

bool IsProductDbf(const std::string& fileName) { return HasFields(fileName, ArrDbfProd); }

bool IsErrDbfStruct(const std::string& fileName, bool receiptLayout) {
    // The result is inverted: true means that at least one field of the chosen layout is missing.
    return !HasFields(fileName, receiptLayout ? ArrDbfPrihNames : ArrDbfRashNames);
}

TDbfProductFlags CheckDbfProduct(const TProduction& product) {
    TDbfProductFlags f;
    // In both flag structures true means a fault, not a valid value.
    f.Ean = !CheckEan13(product.EAN13.str());
    const std::string name = product.Productname.str();
    f.Name = Blank(name) || name == kProductNotFound;
    return f;
}

TDbfProducerFlags CheckDbfProducer(const TProducer& producer) {
    TDbfProducerFlags f;
    const std::string name = producer.pName.str();
    // The placeholder name for an unknown producer counts as no name, just like a blank one.
    f.Name = Blank(name) || name == kProducerNotFound;
    f.Inn = !InnValid(producer.pInn.str());
    f.Kpp = !KppValid(producer.pKpp.str());
    f.Address = Blank(producer.pAddress.str());
    return f;
}

long double DbfStrengthValue(std::string text) {
    // A range keeps its lower bound: "11-13%" is cut at the dash to "11". Without a dash the
    // percent sign is cut, so "40%" gives 40. Text that starts with a dash becomes empty and gives
    // 0.
    if (const auto p = text.find('-'); p != std::string::npos) text.erase(p);
    if (const auto p = text.find('%'); p != std::string::npos) text.erase(p);
    return NumberOf(text);
}

long double DbfCapacityValue(std::string text) {
    // Everything from the unit on is dropped: "0.5 л" leaves "0.5 ", and NumberOf trims the blank.
    if (const auto p = text.find("л"); p != std::string::npos) text.erase(p);
    return NumberOf(text);
}

std::vector<TProduction> ReadProductDbf(const std::string& fileName, Progress* bar) {
    TDbfTable t(fileName);
    const int n = static_cast<int>(t.RecordsCount());
    // An empty table still gets a range of at least one step.
    if (bar) bar->SetRange(0, std::max(n, 1));
    std::vector<TProduction> out;
    std::unordered_set<std::string> seen;
    // DBF records are numbered from 1, so the number in an error message is the record's own.
    for (int r = 1; r <= n; ++r) {
        // Set before each conversion and declared outside the try block, so the handler can name
        // the field that failed.
        const char* field = "";
        try {
            TProduction p;
            NullProd(p);
            field = "EAN13";
            p.EAN13 = Trim(FieldText(t, r, "EAN13"));
            field = "PRODNAME";
            p.Productname = Trim(FieldText(t, r, "PRODNAME"));
            field = "ALCVOL";
            p.AlcVol = DbfStrengthValue(FieldText(t, r, "ALCVOL"));
            field = "CAPACITY";
            p.Capacity = DbfCapacityValue(FieldText(t, r, "CAPACITY"));
            field = "MANUFNAME";
            p.prod.pName = Trim(FieldText(t, r, "MANUFNAME"));
            field = "MANUFINN";
            p.prod.pInn = Trim(FieldText(t, r, "MANUFINN"));
            field = "MANUFKPP";
            p.prod.pKpp = Trim(FieldText(t, r, "MANUFKPP"));
            field = "MANUFADDR";
            const std::string addr = Trim(FieldText(t, r, "MANUFADDR"));
            // A missing address is replaced by the country, so the grid does not mark it as
            // missing.
            p.prod.pAddress = addr.empty() ? std::string(kRussia) : addr;
            field = "VAP";
            p.FNSCode = Trim(FieldText(t, r, "VAP"));
            p.ProductNameF = ProductDescription(p.Productname.str(), p.AlcVol, p.Capacity);
            // The first record of an EAN13 wins and later ones are dropped. Records without a code
            // share the empty key, so only the first of them is kept.
            if (seen.insert(p.EAN13.str()).second) out.push_back(p);
        } catch (const std::exception& e) {
            // One bad record ends the whole import; the records read so far are not returned.
            throw std::runtime_error("запись " + std::to_string(r) + ", поле " + field + ": " + e.what());
        }
        if (bar) {
            bar->SetPosition(r);
            bar->ProcessEvents();
        }
    }
    return out;
}

TDbfProductCompare CompareProductDbf(db::Database& ref, const std::vector<TProduction>& products) {
    TDbfProductCompare out;
    // Prepared once, then reset and bound again for each product. The inner join needs a producer
    // with both the same INN and KPP, so a product whose producer is not in the table yields no
    // row and counts as new.
    db::Statement q(ref,
                    "SELECT DISTINCT p.EAN13, p.FNSCode, p.Productname, p.AlcVol, p.Capacity, r.FullName, r.INN, "
                    "r.KPP FROM Production p JOIN Producer r ON r.INN = p.prodkod AND r.KPP = p.prodcod "
                    "WHERE p.EAN13 = :E");
    for (const TProduction& p : products) {
        q.Reset();
        q.Bind(":E", p.EAN13.str());
        std::vector<TProduction> rows;
        while (q.Step()) {
            TProduction d;
            NullProd(d);
            d.EAN13 = q.Text(0);
            d.FNSCode = q.Text(1);
            d.Productname = q.Text(2);
            d.AlcVol = CacheTextToFloat(q.Text(3));
            d.Capacity = CacheTextToFloat(q.Text(4));
            d.prod.pName = q.Text(5);
            d.prod.pInn = q.Text(6);
            d.prod.pKpp = q.Text(7);
            rows.push_back(d);
            // Two rows already show that the code is ambiguous, so the rest need not be fetched.
            if (rows.size() > 1) break;
        }
        // No row means new, and exactly one row is compared. A code with two or more distinct rows
        // goes into neither list, as there is no single record to set against the file.
        if (rows.empty()) {
            out.New.push_back(p);
        } else if (rows.size() == 1) {
            const TProduction& d = rows.front();
            // Only volume and product kind code decide. A different name, strength or producer
            // does not put a product in the list.
            if (NumberText(d.Capacity) != NumberText(p.Capacity) || d.FNSCode.str() != p.FNSCode.str())
                out.Differ.push_back({d, p});
        }
    }
    return out;
}

void SetupDbfImportGrids(TextGrid& cur, TextGrid& nw) {
    nw.BeginUpdate();
    nw.Clear();
    nw.SetFooter(false);
    nw.SetColCount(dnColCount);
    nw.SetFixedRows(1);
    nw.SetRowCount(1);
    // The order of the headers must match the dn column numbers by which FillDbfImportGrids writes
    // the cells.
    nw.SetHeaders({"№", "EAN13", "Наименование", "Емкость", "Код АП", "% спирта", "Производитель", "ИНН", "КПП",
                   "Адрес"});
    nw.SetAutoNumber(true);
    nw.EndUpdate();

    cur.BeginUpdate();
    cur.Clear();
    cur.SetFooter(false);
    cur.SetColCount(11);
    // Two header rows: the producer title in column 8 of the upper row stands over INN, KPP and
    // name in columns 8 to 10 of the lower one.
    cur.SetFixedRows(2);
    cur.SetRowCount(2);
    const std::vector<std::string> top = {"№", "EAN13", "Наименование", "Емкость", "Емкость DBF", "Код АП",
                                          "Код АП DBF", "% спирта", "Производитель", "", ""};
    const std::vector<std::string> second = {"", "", "", "", "", "", "", "", "ИНН", "КПП", "Наименование"};
    for (int c = 0; c < 11; ++c) {
        cur.SetCell(c, 0, top[static_cast<std::size_t>(c)]);
        cur.SetCell(c, 1, second[static_cast<std::size_t>(c)]);
    }
    cur.SetAutoNumber(true);
    cur.EndUpdate();
}

void FillDbfImportGrids(const TDbfProductCompare& compare, TextGrid& nw, TextGrid& cur) {
    nw.BeginUpdate();
    for (const TProduction& p : compare.New) {
        const int r = nw.AddRow();
        nw.SetCell(dnEan, r, p.EAN13.str());
        nw.SetCell(dnName, r, p.Productname.str());
        nw.SetCell(dnCapacity, r, NumberText(p.Capacity));
        nw.SetCell(dnKind, r, p.FNSCode.str());
        nw.SetCell(dnAlcVol, r, NumberText(p.AlcVol));
        nw.SetCell(dnProducer, r, p.prod.pName.str());
        nw.SetCell(dnInn, r, p.prod.pInn.str());
        nw.SetCell(dnKpp, r, p.prod.pKpp.str());
        nw.SetCell(dnAddress, r, p.prod.pAddress.str());
        const TDbfProducerFlags pf = CheckDbfProducer(p.prod);
        // Indexed by column number, so the order has to follow the grid's columns. The leading
        // false stands for the row number column, which the loop below skips.
        const bool marks[dnColCount] = {false,
                                        !CheckEan13(p.EAN13.str()),
                                        Blank(p.Productname.str()),
                                        p.Capacity == 0,
                                        Blank(p.FNSCode.str()),
                                        p.AlcVol == 0,
                                        pf.Name,
                                        pf.Inn,
                                        pf.Kpp,
                                        pf.Address};
        for (int c = 1; c < dnColCount; ++c)
            if (marks[c]) nw.SetCellColor(c, r, clDbfMissing);
    }
    nw.EndUpdate();

    cur.BeginUpdate();
    for (const TDbfProductPair& pair : compare.Differ) {
        const int r = cur.AddRow();
        const TProduction& d = pair.Db;
        // Cell i goes to column i + 1, since column 0 holds the row number: EAN13 lands in column
        // 1 and the producer's name in column 10. Volume and kind code appear twice, the database
        // value first and the file's value next to it.
        const std::vector<std::string> cells = {d.EAN13.str(),
                                                d.Productname.str(),
                                                NumberText(d.Capacity),
                                                NumberText(pair.File.Capacity),
                                                d.FNSCode.str(),
                                                pair.File.FNSCode.str(),
                                                NumberText(d.AlcVol),
                                                d.prod.pInn.str(),
                                                d.prod.pKpp.str(),
                                                d.prod.pName.str()};
        for (std::size_t i = 0; i < cells.size(); ++i) cur.SetCell(static_cast<int>(i) + 1, r, cells[i]);
    }
    cur.EndUpdate();
}

void LoadProductDbf(db::Database& ref, const std::string& fileName, TextGrid& nw, TextGrid& cur, Progress* bar) {
    // Comes first so that rows of an earlier import are gone even if reading throws. The grids are
    // passed here in the opposite order to FillDbfImportGrids; both have the same type, so a
    // mix-up would still compile.
    SetupDbfImportGrids(cur, nw);
    ProgressScope scope(bar, kReading);
    const std::vector<TProduction> products = ReadProductDbf(fileName, bar);
    if (bar) {
        bar->SetText(kStep1);
        bar->ProcessEvents();
    }
    const TDbfProductCompare compare = CompareProductDbf(ref, products);
    if (bar) {
        bar->SetText(kStep2);
        bar->ProcessEvents();
    }
    FillDbfImportGrids(compare, nw, cur);
}

bool DbfCellMarked(const TextGrid& nw, int col, int row) {
    const TColor c = nw.CellColor(col, row);
    // A corrected cell still counts as marked, so it can be edited again.
    return c == clDbfMissing || c == clDbfCorrected;
}

bool DbfNewCellValid(int col, const std::string& text) {
    switch (col) {
    case dnEan: return CheckEan13(text);
    case dnInn: return InnValid(text);
    case dnKpp: return KppValid(text);
    case dnCapacity:
    case dnAlcVol: {
        long double v = 0;
        // Zero is refused along with text that is not a number, because 0 is what an empty field
        // was read as.
        return TryStrToFloatAny(text, v) && v > 0;
    }
    default: return !Blank(text);
    }
}

void RemarkDbfNewCell(TextGrid& nw, int col, int row) {
    // The colour is set whatever it was before, so a call for a cell that was never marked makes
    // it marked, and editable if its column allows that.
    nw.SetCellColor(col, row, DbfNewCellValid(col, nw.Cell(col, row)) ? clDbfCorrected : clDbfMissing);
}

bool DbfNewCellEditable(const TextGrid& nw, int col, int row) {
    // Name, kind code and producer cells can be marked but not edited. The row is tested before
    // the colour, so header rows are ruled out first.
    return (col == dnEan || col == dnCapacity || col == dnAlcVol) && nw.IsDataRow(row) && DbfCellMarked(nw, col, row);
}

bool TakeDbfNewRow(const TextGrid& nw, int row, TDbfNewRow& out) {
    if (!nw.IsDataRow(row)) return false;
    auto cell = [&](int c) { return Trim(nw.Cell(c, row)); };
    // The values follow the field order of TDbfNewRow, not that of the grid, where the volume
    // comes before kind code and strength. They are all strings, so a swapped pair would compile.
    TDbfNewRow r{cell(dnEan),      cell(dnName),     cell(dnKind), cell(dnAlcVol), cell(dnCapacity),
                 cell(dnProducer), cell(dnInn),      cell(dnKpp),  cell(dnAddress)};
    // Both numbers are parsed only for checking; the row is handed over as text. A strength of 0
    // passes although its cell is marked, while a volume of 0 does not.
    long double alc = 0, cap = 0;
    // A product is added with a volume above 0 only, as on the product card: an empty
    // CAPACITY reads as 0 and stays back until corrected.
    if (!CheckEan13(r.Ean) || r.Name.empty() || !TryStrToFloatAny(r.AlcVol, alc) ||
        !TryStrToFloatAny(r.Capacity, cap) || cap <= 0 || r.Kind.empty() || r.Producer.empty() ||
        !InnValid(r.Inn) || !KppValid(r.Kpp))
        return false;
    if (r.Address.empty()) r.Address = kRussia;
    // `out` is assigned only after all checks, so a refused row leaves the caller's value as it
    // was.
    out = r;
    return true;
}

} // namespace dh
