#include "declarations/PrintForm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "platform/text/Text.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"

namespace dh {

namespace {

// --- header layout -------------------------------------------------------------------

struct Caption {
    int Col1, Row1, Col2, Row2;
    const char* Text;
};

const Caption kHeader1[] = {
    {0, 0, 0, 3, "№ п/п"},
    {1, 0, 1, 3, "Вид продукции"},
    {2, 0, 2, 3, "Код вида продукции"},
    {3, 0, 5, 0, "Сведения о производителе Российской Федерации/организации-импортере Российской Федерации"},
    {3, 1, 3, 3, "Наименование   производителя/ организации-импортера"},
    {4, 1, 4, 3, "ИНН"},
    {5, 1, 5, 3, "КПП"},
    {6, 0, 6, 3, "Остаток на начало отчетного периода"},
    {7, 0, 14, 0, "Поступление"},
    {7, 1, 10, 1, "закупки"},
    {7, 2, 9, 2, "в том числе"},
    {7, 3, 7, 3, "от орг.-производит."},
    {8, 3, 8, 3, "от орг. опт. торг."},
    {9, 3, 9, 3, "по импорту"},
    {10, 2, 10, 3, "итого"},
    {11, 1, 11, 3, "возврат от покупателя"},
    {12, 1, 12, 3, "прочее поступление"},
    {13, 1, 13, 3, "перемещение внутри одной организации"},
    {14, 1, 14, 3, "всего"},
    {15, 0, 19, 0, "Расход"},
    {15, 1, 15, 3, "объем розничной продажи"},
    {16, 1, 16, 3, "прочий расход"},
    {17, 1, 17, 3, "возврат поставщику"},
    {18, 1, 18, 3, "перемещение внутри одной организации"},
    {19, 1, 19, 3, "Всего"},
    {20, 0, 20, 3, "Остаток на конец отчетного периода"},
};

const Caption kHeader2[] = {
    {0, 0, 0, 2, "№ п/п"},
    {1, 0, 1, 2, "Вид продукции"},
    {2, 0, 2, 2, "Код вида продукции"},
    {3, 0, 5, 0, "Сведения о производителе Российской Федерации/организации-импортере Российской Федерации"},
    {3, 1, 3, 2, "Наименование   производителя/ организации-импортера"},
    {4, 1, 4, 2, "ИНН"},
    {5, 1, 5, 2, "КПП"},
    {6, 0, 6, 2, "Наименование организации"},
    {7, 0, 7, 2, "ИНН"},
    {8, 0, 8, 2, "КПП"},
    {9, 0, 12, 0, "Лицензия"},
    {9, 1, 9, 2, "серия, номер"},
    {10, 1, 10, 2, "дата выдачи"},
    {11, 1, 11, 2, "дата окончания"},
    {12, 1, 12, 2, "кем выдана"},
    {13, 0, 13, 2, "Дата закупки"},
    {14, 0, 14, 2, "Номер товарно-транспортной наладной"},
    {15, 0, 15, 2, "Номер  таможенной декларации"},
    {16, 0, 16, 2, "Объем закупленной продукции"},
};

// Widths in pixels; a sheet column gets a seventh of it in characters.
const int kWidths1[kPrintCols1] = {35, 160, 50, 160, 85, 75, 70, 70, 70, 70, 70, 70, 70, 80, 70, 70, 70, 70, 80, 70, 70};
const int kWidths2[kPrintCols2] = {35, 160, 50, 160, 85, 75, 160, 85, 75, 110, 75, 75, 120, 75, 90, 110, 80};

template <std::size_t N>
void BuildHeader(TPrintGrid& g, int table, int headerRows, int cols, const Caption (&captions)[N],
                 const int* widths) {
    g.Table = table;
    g.SheetNumbers.clear();
    g.SheetTexts.clear();
    TextGrid& t = g.Grid;
    t.BeginUpdate();
    t.ClearFilters();
    t.SetFooter(false);
    t.SetColCount(cols);
    t.SetFixedCols(0);
    t.SetRowCount(headerRows + 1);
    t.SetFixedRows(headerRows);
    t.Clear();
    for (const Caption& c : captions) {
        t.SetCell(c.Col1, c.Row1, c.Text);
        t.MergeCells(c.Col1, c.Row1, c.Col2 - c.Col1 + 1, c.Row2 - c.Row1 + 1);
    }
    // The row of column numbers: "А", then 1, 2, ...
    const int numbers = headerRows - 1;
    t.SetCell(0, numbers, "А");
    for (int c = 1; c < cols; ++c) t.SetCell(c, numbers, std::to_string(c));
    for (int c = 0; c < cols; ++c) t.SetColWidth(c, widths[c]);
    t.EndUpdate();
}

// The grid's header rows copied into the sheet below the organisation's two lines.
void WriteSheetHeader(const TPrintGrid& g, wb::Sheet& sh) {
    const int h = g.HeaderRows();
    const int cols = g.Grid.ColCount();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < cols; ++c)
            if (!g.Grid.Cell(c, r).empty()) sh.SetValue(h + r + 1, c + 1, wb::CellValue::Text(g.Grid.Cell(c, r)));
    const wb::CellRange all(h + 1, 1, 2 * h, cols);
    sh.SetBorders(all);
    sh.SetBold(all);
    sh.SetWrap(all);
    sh.SetHorizontalAlignment(all, wb::HAlign::Center);
    sh.SetVerticalAlignment(all, wb::VAlign::Center);
    for (const TPrintMerge& m : g.Grid.Merges(0, h - 1)) sh.Merge(wb::CellRange(h + m.Row1 + 1, m.Col1 + 1, h + m.Row2 + 1, m.Col2 + 1));
    for (int c = 0; c < cols; ++c) sh.SetColumnWidth(c + 1, g.Grid.ColWidth(c) / 7.0);
}

// --- writing rows into the grid and the sheet at once --------------------------------

// At most five decimals, without trailing zeros: "1,5", "2,25", "3".
std::string Shown(long double v) {
    std::string s = FloatToStr5(v);
    if (s.find(',') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == ',') s.pop_back();
    }
    return s;
}

// Rows are written into the grid; what the sheet needs beyond the grid's texts is noted
// beside it, and WritePrintSheetRows makes the sheet's rows from both.
class Writer {
public:
    explicit Writer(TPrintGrid& g) : g_(g), h_(g.HeaderRows()), cols_(g.Grid.ColCount()) {}

    int Row() const { return row_; }
    int Cols() const { return cols_; }
    TextGrid& Grid() { return g_.Grid; }

    // The first row below the header, or the next row.
    void NewRow() {
        row_ = row_ < 0 ? h_ : row_ + 1;
        if (g_.Grid.RowCount() <= row_) g_.Grid.SetRowCount(row_ + 1);
    }

    void Text(int col, const std::string& s) { g_.Grid.SetCell(col, row_, s); }
    // A cell whose sheet text differs from the one shown.
    void Text(int col, const std::string& shown, std::string sheet) {
        g_.Grid.SetCell(col, row_, shown);
        if (sheet != shown) g_.SheetTexts.push_back({row_, col, std::move(sheet)});
    }
    // The row number or the kind's code: the sheet makes it a number from the text.
    void Integer(int col, int n) { g_.Grid.SetCell(col, row_, std::to_string(n)); }
    void Number(int col, long double v) {
        g_.Grid.SetCell(col, row_, Shown(v));
        g_.SheetNumbers.push_back({row_, col, static_cast<double>(v)});
    }
    // A sheet number or text noted for a cell of the row.
    void SheetNumber(int col, double v) { g_.SheetNumbers.push_back({row_, col, v}); }
    void SheetText(int col, std::string text) { g_.SheetTexts.push_back({row_, col, std::move(text)}); }
    // A value column: written only when above zero.
    void Value(int col, long double v) {
        if (v > 0) Number(col, v);
    }

    // A bold row merged over all columns: "По организации" and the division headings.
    void Heading(const std::string& caption) {
        NewRow();
        g_.Grid.SetCell(0, row_, caption);
        g_.Grid.MergeCells(0, row_, cols_, 1);
        g_.Grid.SetRowBold(row_, true);
    }

    // A grey total row: the caption over grid cells 1..lastCol (sheet 0..lastCol).
    void TotalRow(const std::string& caption, int lastCol) {
        NewRow();
        g_.Grid.SetRowColor(row_, kPrintTotalColor);
        g_.Grid.SetCell(1, row_, caption);
        g_.Grid.MergeCells(1, row_, lastCol, 1);
        g_.Grid.SetRowBold(row_, true);
    }

    int Next() { return ++number_; }

    // The sum of the numbers shown in a column over grid rows.
    long double ColumnSum(int col, const std::vector<int>& rows) const {
        long double s = 0;
        for (int r : rows) s += g_.Grid.Float(col, r);
        return OkruglDataDecl(s);
    }

private:
    TPrintGrid& g_;
    int h_, cols_;
    int row_ = -1;
    int number_ = 0;
};

// The two lines of the organisation, the frozen header and the "По организации" row.
void StartTable(Writer& w, TPrintGrid& g, wb::Sheet& sh, const TPrintInput& in) {
    WriteSheetHeader(g, sh);
    static const TOrganization none;
    const TOrganization& org = in.Org ? *in.Org : none;
    sh.SetValue(1, 2, wb::CellValue::Text(org.SelfName + ", " + org.Inn));
    if (!org.Address.empty()) sh.SetValue(2, 2, wb::CellValue::Text(org.Address));
    sh.FreezePanes(2 * g.HeaderRows(), 0);
    w.Heading("По организации");
}

// The product-kind name of a code; false when the list has none.
bool KindName(const TStringList* kinds, const std::string& code, std::string& name) {
    int tag = 0;
    if (!kinds || !TryValInt(code, tag)) return false;
    const int i = kinds->IndexOfTag(tag);
    if (i < 0) return false;
    name = kinds->Strings(i);
    return true;
}

// --- table 1 ---------------------------------------------------------------------------

// Decalitre sums of one producer, kind, division or the organisation.
struct Sums1 {
    long double ost0 = 0, prih = 0, vozv_pokup = 0, rash = 0, brak = 0, vozv_post = 0, ost1 = 0, move_in = 0,
                move_out = 0;
    void Add(const TDvizenie& d) {
        ost0 += d.ost0;
        prih += d.prih;
        vozv_pokup += d.vozv_pokup;
        rash += d.rash;
        brak += d.brak;
        vozv_post += d.vozv_post;
        ost1 += d.ost1;
        move_in += d.move_in;
        move_out += d.move_out;
    }
    void Add(const Sums1& s) {
        ost0 += s.ost0;
        prih += s.prih;
        vozv_pokup += s.vozv_pokup;
        rash += s.rash;
        brak += s.brak;
        vozv_post += s.vozv_post;
        ost1 += s.ost1;
        move_in += s.move_in;
        move_out += s.move_out;
    }
};

// The value columns of table 1 from a set of sums. The moves between the organisation's
// own divisions are receipts and expenses of the division too: columns 13 and 18 hold
// them and the totals 14 and 19 include them, so opening + received - spent = closing.
std::vector<std::pair<int, long double>> Values1(const Sums1& s) {
    auto r = [](long double v) { return OkruglDataDecl(v); };
    return {{6, r(s.ost0)},
            {8, r(s.prih)},
            {10, r(s.prih)},
            {11, r(s.vozv_pokup)},
            {13, r(s.move_in)},
            {14, r(s.prih + s.vozv_pokup + s.move_in)},
            {15, r(s.rash)},
            {16, r(s.brak)},
            {17, r(s.vozv_post)},
            {18, r(s.move_out)},
            {19, r(s.rash + s.vozv_post + s.brak + s.move_out)},
            {20, r(s.ost1)}};
}

void WriteValues1(Writer& w, const Sums1& s) {
    for (const auto& [col, v] : Values1(s)) w.Value(col, v);
}

Sums1 KindsBlock1(Writer& w, int form, const std::vector<const TMove*>& all, const TStringList* kinds) {
    std::vector<const TMove*> recs;
    for (const TMove* m : all)
        if (m && m->forma == form) recs.push_back(m);
    std::vector<std::string> codes;
    for (const TMove* m : recs) codes.push_back(m->FNS.str());
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    Sums1 block;
    for (const std::string& code : codes) {
        std::vector<const TMove*> kind;
        for (const TMove* m : recs)
            if (m->FNS.str() == code) kind.push_back(m);
        std::stable_sort(kind.begin(), kind.end(), [](const TMove* a, const TMove* b) {
            return a->product->prod.pId.str() < b->product->prod.pId.str();
        });
        std::string name;
        const bool named = KindName(kinds, code, name);
        Sums1 kindSums;
        std::vector<int> rows;
        for (std::size_t i = 0; i < kind.size();) {
            const std::string& pid = kind[i]->product->prod.pId.str();
            Sums1 s;
            std::size_t j = i;
            for (; j < kind.size() && kind[j]->product->prod.pId.str() == pid; ++j) s.Add(kind[j]->dv_dal);
            const TProducer& pr = kind[j - 1]->product->prod;
            kindSums.Add(s);
            i = j;
            // A kind the kind list does not know gets no rows of its own.
            if (!named) continue;
            w.NewRow();
            rows.push_back(w.Row());
            w.Integer(0, w.Next());
            w.Text(1, code + name);
            int codeNumber = 0;
            if (TryValInt(code, codeNumber))
                w.Integer(2, codeNumber);
            else
                w.Text(2, code);
            w.Text(3, pr.pName.str());
            w.Text(4, pr.pInn.str());
            w.Text(5, pr.pKpp.str());
            WriteValues1(w, s);
        }
        w.TotalRow("Итого по коду " + code, 5);
        auto values = Values1(kindSums);
        for (auto& [col, v] : values) {
            const long double shown = w.ColumnSum(col, rows);
            if (shown > 0) v = shown;
            w.Value(col, v);
        }
        block.Add(kindSums);
    }
    return block;
}

// --- table 2 ---------------------------------------------------------------------------

// What table 2 shows of one receipt from a supplier. The receipts tab's rows lie all over
// memory and the table visits them in its own order, once per block they appear in: what
// it needs of each row is read once, in the tab's order.
struct Receipt2 {
    const TProduction* Product;
    const TSaler* Saler;
    const std::string* DeclNum;
    const std::string* TM;
    const std::string* Date;  // the document date as shown; null for none
    std::uint32_t Division;  // place among the divisions; kNoDivision for another one
    long double Volume;  // after the division, which then fills the hole before it
};
constexpr std::uint32_t kNoDivision = UINT32_MAX;

// The quarter's receipts from suppliers of both forms, each form's in the tab's order, and
// the divisions with receipts of either form (a division of the other form's receipts
// alone still gets its total).
struct QuarterReceipts {
    std::array<std::vector<Receipt2>, 2> OfForm;  // form 11, form 12
    std::vector<std::string_view> Divisions;      // the divisions listed, each once
    std::vector<char> AnyOf;                      // by place among Divisions
    // A quarter's receipts fall on a few dozen days: each is formatted once.
    std::unordered_map<TDateTime, std::string> Dates;
};

QuarterReceipts GatherReceipts(const TPrintInput& in) {
    QuarterReceipts out;
    std::unordered_map<std::string_view, std::uint32_t> divisionOf;
    for (const std::string& kpp : in.Kpps)
        if (divisionOf.try_emplace(kpp, static_cast<std::uint32_t>(out.Divisions.size())).second)
            out.Divisions.push_back(kpp);
    out.AnyOf.assign(out.Divisions.size(), 0);
    if (!in.Prih) return out;
    // Only receipts from suppliers are purchases: the receipts tab also lists the moves out
    // to another own division, which are no purchase and which the declaration leaves out
    // as well.
    const TRowList& tab = *in.Prih;
    // Either form may have all of the tab's rows: room for them, rather than lists grown by
    // copies.
    for (std::vector<Receipt2>& form : out.OfForm) form.reserve(static_cast<std::size_t>(tab.Count()));
    const std::string* lastKpp = nullptr;
    std::uint32_t division = kNoDivision;
    // The tab lists the rows mostly by day.
    TDateTime lastDay = 0;
    const std::string* lastDate = nullptr;
    const int count = tab.Count();
    // The rows are asked for a steady distance ahead, and a row's product capacity once its
    // row has come, so that their memory comes while earlier rows are worked on.
    constexpr int kRowsAhead = 16, kProductsAhead = 8;
    for (int i = 0; i < count; ++i) {
        PrefetchRowAhead(tab, i, kRowsAhead);
        if (i + kProductsAhead < count)
            if (const TDecl_Obj* ahead = tab.Objects(i + kProductsAhead)) __builtin_prefetch(&ahead->Data.product->Capacity);
        const TDecl_Obj* o = tab.Objects(i);
        if (!o || o->Data.TypeDecl != 1) continue;
        const TDeclaration& r = o->Data;
        const std::string& kpp = r.SelfKpp.str();
        if (&kpp != lastKpp) {
            lastKpp = &kpp;
            const auto at = divisionOf.find(kpp);
            division = at == divisionOf.end() ? kNoDivision : at->second;
        }
        if (division != kNoDivision) out.AnyOf[division] = 1;
        if (r.forma != 11 && r.forma != 12) continue;
        const TProduction& p = r.product.get();
        const std::string* date = nullptr;
        if (r.DeclDate) {
            if (!lastDate || r.DeclDate != lastDay) {
                const auto [at, added] = out.Dates.try_emplace(r.DeclDate);
                if (added) at->second = DateToStr(r.DeclDate);
                lastDay = r.DeclDate;
                lastDate = &at->second;
            }
            date = lastDate;
        }
        out.OfForm[r.forma == 11 ? 0 : 1].push_back(
            {&p, &r.sal.get(), &r.DeclNum.str(), &r.TM.str(), date, division, r.Amount * 0.1L * p.Capacity});
    }
    return out;
}

// The receipts of one form in the table's order: by kind code, then by producer id, the
// rows of one code and producer as listed. A quarter lists few products over many rows:
// the groups are found per product and ordered once, and the rows placed in one pass.
struct Receipts2 {
    const std::vector<Receipt2>* Of = nullptr;  // the receipts in the quarter's order
    std::vector<std::uint32_t> Order;  // the place in `Of` of each row in the table's order
    std::vector<std::uint32_t> Group;  // each row's (code, producer id) group, numbered in the table's order
    std::vector<std::uint32_t> Kind;   // each group's code, numbered in the table's order
    std::size_t Size() const { return Order.size(); }
    const Receipt2& Row(std::size_t k) const { return (*Of)[Order[k]]; }
};

// Product records to numbers in one open-addressing table: a few thousand records met over
// tens of thousands of receipts, one probe each.
class ProductNumbers {
public:
    ProductNumbers() : slots_(1024) {}
    // The number of `p`, `added` when it had none (then `fresh` is its number).
    std::uint32_t& Find(const TProduction* p, std::uint32_t fresh, bool& added) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        Slot& s = slots_[Place(p)];
        added = !s.key;
        if (added) {
            s = {p, fresh};
            ++count_;
        }
        return s.number;
    }

private:
    struct Slot {
        const TProduction* key = nullptr;
        std::uint32_t number = 0;
    };
    std::size_t Place(const TProduction* p) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
        while (slots_[i].key && slots_[i].key != p) i = (i + 1) & mask;
        return i;
    }
    void Grow() {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.key) slots_[Place(s.key)] = s;
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

Receipts2 InTableOrder(const std::vector<Receipt2>& recs) {
    using Key = std::pair<std::string_view, std::string_view>;
    ProductNumbers groupOfProduct;
    std::map<Key, std::uint32_t> groupOfKey;
    std::vector<std::uint32_t> groupOf;
    groupOf.reserve(recs.size());
    std::vector<std::size_t> counts;
    const TProduction* last = nullptr;
    std::uint32_t lastGroup = 0;
    for (const Receipt2& r : recs) {
        const TProduction* p = r.Product;
        if (p != last) {
            bool added = false;
            std::uint32_t& group = groupOfProduct.Find(p, 0, added);
            if (added) {
                const auto [key, fresh] = groupOfKey.try_emplace(Key(p->FNSCode.str(), p->prod.pId.str()),
                                                                 static_cast<std::uint32_t>(counts.size()));
                if (fresh) counts.push_back(0);
                group = key->second;
            }
            last = p;
            lastGroup = group;
        }
        groupOf.push_back(lastGroup);
        ++counts[lastGroup];
    }
    Receipts2 out;
    // Each group's first place and number in the table's order.
    std::vector<std::size_t> place(counts.size());
    std::vector<std::uint32_t> number(counts.size());
    std::size_t next = 0;
    std::uint32_t kind = 0;
    std::string_view code;
    for (const auto& [key, g] : groupOfKey) {
        if (!out.Kind.empty() && key.first != code) ++kind;
        code = key.first;
        place[g] = next;
        next += counts[g];
        number[g] = static_cast<std::uint32_t>(out.Kind.size());
        out.Kind.push_back(kind);
    }
    out.Of = &recs;
    out.Order.resize(recs.size());
    out.Group.resize(recs.size());
    for (std::size_t k = 0; k < recs.size(); ++k) {
        const std::uint32_t g = groupOf[k];
        out.Order[place[g]] = static_cast<std::uint32_t>(k);
        out.Group[place[g]] = number[g];
        ++place[g];
    }
    return out;
}

// What table 2 shows of a supplier's licence, the same on all the supplier's rows.
struct LicenceTexts {
    std::string Licence, Begin, End;
    std::optional<std::string> Sheet;  // the sheet's licence when cut to its width
};

// Table 2's blocks: the organisation's first, then the divisions', whose rows repeat
// rows of the organisation's block and share their texts.
class Table2 {
public:
    Table2(Writer& w, const Receipts2& receipts, const TStringList* kinds)
        : w_(w), r_(receipts), kinds_(kinds), orgRow_(receipts.Size(), -1), shown_(receipts.Size(), 0) {}

    // The kinds block of the rows at `places` (in the table's order, ascending; all of them
    // for the organisation's block, which is written first). Returns its volume.
    long double Block(const std::vector<std::uint32_t>* places) {
        const bool org = !places;
        const std::size_t size = org ? r_.Size() : places->size();
        const auto place = [&](std::size_t k) -> std::size_t { return org ? k : (*places)[k]; };
        const int last = kPrintCols2 - 1;
        long double block = 0;
        for (std::size_t k = 0; k < size;) {
            const std::uint32_t kind = r_.Kind[r_.Group[place(k)]];
            const std::string& code = r_.Row(place(k)).Product->FNSCode.str();
            std::string name;
            const bool named = KindName(kinds_, code, name);
            int codeNumber = 0;
            kindName_ = code + name;
            kindCode_ = TryValInt(code, codeNumber) ? std::to_string(codeNumber) : code;
            long double kindTotal = 0;
            while (k < size && r_.Kind[r_.Group[place(k)]] == kind) {
                const std::uint32_t group = r_.Group[place(k)];
                // The producer's total adds up the volumes its rows show.
                long double shown = 0;
                std::size_t j = k;
                for (; j < size && r_.Group[place(j)] == group; ++j) {
                    const std::size_t p = place(j);
                    const Receipt2& r = r_.Row(p);
                    kindTotal += r.Volume;
                    if (!named) continue;
                    w_.NewRow();
                    WriteRow(r, p, org);
                    shown += shown_[p];
                }
                const std::string& producer = r_.Row(place(j - 1)).Product->prod.pName.str();
                w_.TotalRow("Итого по производителю " + producer + " и коду " + code, last - 1);
                w_.Value(last, OkruglDataDecl(shown));
                k = j;
            }
            w_.TotalRow("Итого по коду " + code, last - 1);
            w_.Value(last, OkruglDataDecl(kindTotal));
            block += kindTotal;
        }
        return block;
    }

private:
    // One receipt's row; kindName_ and kindCode_ hold its kind's texts.
    void WriteRow(const Receipt2& r, std::size_t place, bool org) {
        const TSaler& sal = *r.Saler;
        const LicenceTexts& lic = Licence(sal);
        number_ = std::to_string(w_.Next());
        TextGrid& grid = w_.Grid();
        const int row = w_.Row();
        if (org) {
            orgRow_[place] = row;
            const TProducer& pr = r.Product->prod;
            ShownVolume& volume = Volume(r.Volume);
            const std::string_view texts[kPrintCols2] = {
                number_,          kindName_,       kindCode_,        pr.pName.str(),    pr.pInn.str(),
                pr.pKpp.str(),    sal.sName.str(), sal.sInn.str(),   sal.sKpp.str(),    lic.Licence,
                lic.Begin,        lic.End,         sal.lic.RegOrg.str(), r.Date ? std::string_view(*r.Date) : std::string_view(),
                *r.DeclNum,       *r.TM,           volume.Text};
            // A product's and a supplier's texts repeat on all their rows: the cells of one
            // source share one copy. A receipt's own texts are on two rows at most (its
            // division's block), too few to be worth a look-up of every receipt.
            using Src = TextGrid::TextSource;
            const Src sources[kPrintCols2] = {{},        {&pr, 3},  {},        {&pr, 0},  {&pr, 1},  {&pr, 2},
                                              {&sal, 0}, {&sal, 1}, {&sal, 2}, {&sal, 3}, {&sal, 4}, {&sal, 5},
                                              {&sal, 6}, {},        {},        {},        {}};
            grid.SetCellViews(row, 0, texts, sources);
            // What the producer's total adds up: the volume as the row shows it.
            if (!volume.Read) {
                volume.Value = grid.Float(kPrintCols2 - 1, row);
                volume.Read = true;
            }
            shown_[place] = volume.Value;
        } else {
            // The row repeats the organisation's row but for its number.
            grid.SetCell(0, row, number_);
            grid.ShareRowTexts(orgRow_[place], row, 1, kPrintCols2 - 1);
        }
        if (lic.Sheet) w_.SheetText(9, *lic.Sheet);
        w_.SheetNumber(16, static_cast<double>(r.Volume));
    }

    const LicenceTexts& Licence(const TSaler& sal) {
        const auto [at, added] = licences_.try_emplace(&sal);
        LicenceTexts& t = at->second;
        if (added) {
            t.Licence = sal.lic.ser.str() + ", " + sal.lic.num.str();
            t.Begin = sal.lic.dBeg ? Date(sal.lic.dBeg) : std::string();
            t.End = sal.lic.dEnd ? Date(sal.lic.dEnd) : std::string();
            // The sheet's licence cell holds at most 32 characters.
            if (std::string cut = text::Left(t.Licence, 32); cut != t.Licence) t.Sheet = std::move(cut);
        }
        return t;
    }

    // A quarter's receipts come in few sizes, so their volumes take few values: each is
    // shown and read back once.
    struct ShownVolume {
        std::string Text;
        long double Value = 0;
        bool Read = false;  // Value holds the text read as a number
    };
    ShownVolume& Volume(long double v) {
        if (!std::isfinite(v)) {
            odd_ = ShownVolume{Shown(v)};
            return odd_;
        }
        const auto [at, added] = volumes_.try_emplace(v);
        if (added) at->second.Text = Shown(v);
        return at->second;
    }

    const std::string& Date(TDateTime d) {
        const auto [at, added] = dates_.try_emplace(d);
        if (added) at->second = DateToStr(d);
        return at->second;
    }

    Writer& w_;
    const Receipts2& r_;
    const TStringList* kinds_;
    std::vector<int> orgRow_;           // each receipt's row in the organisation's block
    std::vector<long double> shown_;    // each receipt's volume as its row shows it
    std::string kindName_, kindCode_, number_;
    // The library's hash of a long double takes its exponent apart with a library call:
    // its value bits are hashed instead, both zeros alike, as they compare equal.
    struct VolumeHash {
        std::size_t operator()(long double v) const {
            static_assert(std::numeric_limits<long double>::digits == 64, "an x87 extended value");
            if (v == 0) return 0;
            std::uint64_t significand = 0;
            std::uint16_t exponent = 0;
            std::memcpy(&significand, &v, sizeof significand);
            std::memcpy(&exponent, reinterpret_cast<const char*>(&v) + sizeof significand, sizeof exponent);
            return static_cast<std::size_t>((significand ^ (std::uint64_t{exponent} << 48)) * 0x9E3779B97F4A7C15ull >> 16);
        }
    };
    std::unordered_map<long double, ShownVolume, VolumeHash> volumes_;
    ShownVolume odd_;
    std::unordered_map<const TSaler*, LicenceTexts> licences_;
    std::unordered_map<TDateTime, std::string> dates_;
};

// Table 2 of one form from the quarter's receipts.
void FillGrid2(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in, const QuarterReceipts& quarter) {
    Writer w(g);
    g.Grid.BeginUpdate();
    // Texts shared only while this fill runs: the rows' records may change after it.
    struct Sharing {
        TextGrid& t;
        explicit Sharing(TextGrid& grid) : t(grid) { t.BeginSharedTexts(); }
        ~Sharing() { t.EndSharedTexts(); }
    } sharing(g.Grid);
    StartTable(w, g, sheet, in);
    if (in.Moves && !in.Moves->Empty()) {
        const int last = kPrintCols2 - 1;
        const Receipts2 receipts = InTableOrder(quarter.OfForm[form == 11 ? 0 : 1]);
        // At most: each block's rows with a total per group and per kind, the organisation's
        // block and one per division, each division's heading and total, and the three
        // totals of the organisation.
        const std::size_t blocks = in.Kpps.size() > 1 ? in.Kpps.size() : 0;
        const std::size_t totals = receipts.Kind.size() + (receipts.Kind.empty() ? 0 : receipts.Kind.back() + 1);
        const std::size_t rows = 3 + 2 * receipts.Size() + (1 + blocks) * totals + 2 * blocks;
        g.Grid.ReserveRows(g.Grid.RowCount() + static_cast<int>(rows));
        // A sheet number for each receipt's volume and each total's.
        g.SheetNumbers.reserve(g.SheetNumbers.size() + rows);
        Table2 table(w, receipts, in.Kinds);
        const long double org = table.Block(nullptr);
        w.TotalRow("Итого по организации:", last - 1);
        w.Value(last, OkruglDataDecl(org));

        long double divisions = 0;
        if (in.Kpps.size() > 1) {
            // Each division's rows of this form in the table's order.
            std::vector<std::vector<std::uint32_t>> own(quarter.Divisions.size());
            for (std::size_t p = 0; p < receipts.Size(); ++p)
                if (const std::uint32_t d = receipts.Row(p).Division; d != kNoDivision)
                    own[d].push_back(static_cast<std::uint32_t>(p));
            const std::string name = in.Org ? in.Org->SelfName : std::string();
            for (const std::string& kpp : in.Kpps) {
                w.Heading("По обособленному подразделению: " + name + ", КПП" + kpp);
                const std::size_t d = static_cast<std::size_t>(
                    std::find(quarter.Divisions.begin(), quarter.Divisions.end(), kpp) - quarter.Divisions.begin());
                if (!quarter.AnyOf[d]) continue;
                const long double sum = table.Block(&own[d]);
                w.TotalRow("Итого по КПП" + kpp + ":", last - 1);
                w.Value(last, OkruglDataDecl(sum));
                divisions += sum;
            }
        } else {
            // Without division blocks the organisation's total is the block's own.
            divisions = org;
        }
        w.TotalRow("Итого по организации:", last - 1);
        w.Value(last, OkruglDataDecl(divisions));
    }
    g.Grid.EndUpdate();
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::optional<TPrintMerge> TPrintGrid::MergeAt(int col, int row) const {
    const GridSpan s = Grid.SpanAt(col, row);
    if (s.Col1 != col || s.Row1 != row || (s.Cols() == 1 && s.Rows() == 1)) return std::nullopt;
    return s;
}

void BuildPrintHeader1(TPrintGrid& g) { BuildHeader(g, 1, kPrintHeaderRows1, kPrintCols1, kHeader1, kWidths1); }

void BuildPrintHeader2(TPrintGrid& g) { BuildHeader(g, 2, kPrintHeaderRows2, kPrintCols2, kHeader2, kWidths2); }

void FillPrintTable1(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in) {
    FillPrintGrid1(form, g, sheet, in);
    WritePrintSheetRows(g, sheet);
}

void FillPrintTable2(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in) {
    FillPrintGrid2(form, g, sheet, in);
    WritePrintSheetRows(g, sheet);
}

void WritePrintSheetRows(const TPrintGrid& g, wb::Sheet& sh) {
    const auto byCell = [](const auto& a, const auto& b) { return std::tie(a.Row, a.Col) < std::tie(b.Row, b.Col); };
    std::vector<TPrintSheetNumber> numbers = g.SheetNumbers;
    std::vector<TPrintSheetText> texts = g.SheetTexts;
    std::stable_sort(numbers.begin(), numbers.end(), byCell);
    std::stable_sort(texts.begin(), texts.end(), byCell);
    auto number = numbers.cbegin();
    auto text = texts.cbegin();
    const TextGrid& t = g.Grid;
    const int h = g.HeaderRows();
    const int cols = t.ColCount();
    for (int r = h; r < t.RowCount(); ++r) {
        const int row = r + h + 1;
        // A total's caption sits in the sheet's first column, the grid's second.
        const bool total = t.RowColor(r) == kPrintTotalColor;
        for (int c = 0; c < cols; ++c) {
            bool isNumber = false;
            double value = 0;
            // A cell written twice holds what was written last.
            for (; number != numbers.cend() && number->Row == r && number->Col == c; ++number) {
                isNumber = true;
                value = number->Value;
            }
            std::string_view shown = !total ? t.TextView(c, r) : c == 0 ? t.TextView(1, r)
                                                             : c == 1 ? std::string_view() : t.TextView(c, r);
            for (; text != texts.cend() && text->Row == r && text->Col == c; ++text) shown = text->Text;
            // The row number and the kind's code are whole numbers, kept as their texts.
            if (int whole = 0; !isNumber && !total && (c == 0 || c == 2) && TryValInt(shown, whole)) {
                isNumber = true;
                value = whole;
            }
            if (isNumber)
                sh.SetNumber(row, c + 1, value);
            else if (!shown.empty())
                sh.SetValue(row, c + 1, wb::CellValue::Text(std::string(shown)));
        }
        const wb::CellRange line(row, 1, row, cols);
        sh.SetBorders(line);
        if (t.RowBold(r)) sh.SetBold(line);
    }
    for (const TPrintMerge& m : t.Merges(h)) {
        const bool total = t.RowColor(m.Row1) == kPrintTotalColor;
        sh.Merge(wb::CellRange(m.Row1 + h + 1, total ? 1 : m.Col1 + 1, m.Row2 + h + 1, m.Col2 + 1));
    }
}

void FillPrintGrid1(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in) {
    Writer w(g);
    g.Grid.BeginUpdate();
    StartTable(w, g, sheet, in);
    const TMoveList* records = in.Declared ? in.Declared : in.Moves;
    if (in.Moves && !in.Moves->Empty() && records) {
        std::vector<const TMove*> all;
        for (const auto& item : *records) all.push_back(item.Object);
        const Sums1 org = KindsBlock1(w, form, all, in.Kinds);
        w.TotalRow("Итого по организации:", 5);
        WriteValues1(w, org);

        Sums1 divisions;
        const std::string name = in.Org ? in.Org->SelfName : std::string();
        for (const std::string& kpp : in.Kpps) {
            w.Heading("По обособленному подразделению: " + name + ", КПП " + kpp);
            std::vector<const TMove*> own;
            for (const auto& item : *records)
                if (StartsWith(item.Text, kpp)) own.push_back(item.Object);
            if (own.empty()) continue;
            const Sums1 division = KindsBlock1(w, form, own, in.Kinds);
            w.TotalRow("Итого по КПП " + kpp + ":", 5);
            WriteValues1(w, division);
            divisions.Add(division);
        }
        w.TotalRow("Итого по организации:", 5);
        WriteValues1(w, divisions);
    }
    g.Grid.EndUpdate();
}

void FillPrintGrid2(int form, TPrintGrid& g, wb::Sheet& sheet, const TPrintInput& in) {
    FillGrid2(form, g, sheet, in, GatherReceipts(in));
}

TDeclPrintForm::TDeclPrintForm() {
    book_.RemoveAllSheets();
    for (const char* name : kPrintSheetNames) book_.AddSheet(name);
    RebuildHeaders();
}

wb::Workbook& TDeclPrintForm::Book() {
    WritePendingRows();
    return book_;
}

void TDeclPrintForm::WritePendingRows() {
    if (!pending_) return;
    pending_ = false;
    for (std::size_t i = 0; i < Grids.size(); ++i) WritePrintSheetRows(Grids[i], book_.SheetAt(static_cast<int>(i)));
}

void TDeclPrintForm::RebuildHeaders() {
    // The grids are about to lose the rows the workbook still has to be given.
    WritePendingRows();
    BuildPrintHeader1(Grids[0]);
    BuildPrintHeader2(Grids[1]);
    BuildPrintHeader1(Grids[2]);
    BuildPrintHeader2(Grids[3]);
}

void TDeclPrintForm::Clear() {
    book_.RemoveAllSheets();
    for (const char* name : kPrintSheetNames) book_.AddSheet(name);
    pending_ = false;
    RebuildHeaders();
    printed_ = false;
}

void TDeclPrintForm::Fill(const TPrintInput& in) {
    Clear();
    printed_ = true;
    pending_ = true;
    FillPrintGrid1(11, Grids[0], book_.SheetAt(0), in);
    FillPrintGrid1(12, Grids[2], book_.SheetAt(2), in);
    // Both forms' tables from one visit of the quarter's receipts.
    const QuarterReceipts receipts = GatherReceipts(in);
    FillGrid2(11, Grids[1], book_.SheetAt(1), in, receipts);
    FillGrid2(12, Grids[3], book_.SheetAt(3), in, receipts);
}

bool TDeclPrintForm::Export(FileDialogs& dialogs, Desktop& desktop, const std::string& startDir,
                            std::string* saved) {
    if (!printed_) return false;
    std::string chosen;
    const std::string suggested = (std::filesystem::path(startDir) / kPrintExportName).string();
    if (!dialogs.SaveFile("Экспорт печатной формы", "Книга Excel|*.xlsx", suggested, chosen) || chosen.empty())
        return false;
    Book().SaveAs(chosen);
    if (saved) *saved = chosen;
    desktop.OpenPath(chosen);
    return true;
}

} // namespace dh
