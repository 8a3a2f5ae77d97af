#include "register/RowChecks.h"

#include <charconv>
#include <cstdio>
#include <set>
#include <vector>

#include "core/Checks.h"
#include "core/DateTime.h"
#include "core/TextGrid.h"
#include "platform/text/Text.h"
#include "register/AutoExpense.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"

namespace dh {

namespace {

bool IsNineDigitKpp(std::string_view kpp) { return kpp.size() == 9 && IsDigits(kpp) && kpp != "000000000"; }

bool IsValidInn(std::string_view inn) { return CheckInn12(inn) || CheckInn10(inn); }

// The licence end is a day; a licence ending on the period's first day still covers it.
bool LicenseFails(const TSaler& sal, TDateTime periodStart) {
    if (IsTransferSaler(sal)) return false;
    // A licence the look-up did not find carries the working quarter as its dates, which
    // would pass the date test; it is an error all the same.
    if (sal.lic.RegOrg == kLicenseNotFound) return true;
    return DateOf(sal.lic.dEnd) < DateOf(periodStart);
}

std::string Fixed5(long double v) {
    // to_chars rounds as printf does, several times faster, and never reads the locale.
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
    for (char& c : s)
        if (c == '.') c = ',';
    if (s == "-0,00000") s = "0,00000";
    return s;
}

const TMove* FindMove(const TMoveList& moves, const std::string& key) { return FindMoveByKey(moves, key); }

} // namespace

bool IsTransferSaler(const TSaler& sal) { return sal.sInn == kTransferSalerInn && sal.sKpp == kTransferSalerKpp; }

int CheckSelfKpp(const TProgramState& st, std::string_view kpp) {
    if (!IsNineDigitKpp(kpp)) return csInput;
    if (!st.SLKpp) return csMissing;
    // The divisions' own spelling first; IndexOf (letter case ignored) only when it fails.
    for (int i = 0; i < st.SLKpp->Count(); ++i)
        if (st.SLKpp->Strings(i) == kpp) return csNone;
    if (st.SLKpp->IndexOf(kpp) < 0) return csMissing;
    return csNone;
}

int CheckDeclNumber(std::string_view number) { return number.empty() ? csInput : csNone; }

int CheckDateInPeriod(const TProgramState& st, TDateTime date) {
    return DayInPeriod(date, st.CurDBeg, st.CurDEnd) ? csNone : csInput;
}

int CheckSupplier(const TProgramState& st, const TSaler& sal) {
    if (!IsNineDigitKpp(sal.sKpp) || !IsValidInn(sal.sInn)) return csInput;
    if (sal.sName == kSalerNotFound) return csMissing;
    if (LicenseFails(sal, st.CurDBeg)) return csLicense;
    return csNone;
}

int CheckProduct(const TProduction& product) {
    if (!CheckEan13(product.EAN13)) return csInput;
    if (product.Productname.str().find(kProductNotFound) != std::string::npos) return csMissing;
    return csNone;
}

int CheckAmount(bool strict, long double value) {
    if (strict ? value <= 0 : value < 0) return csInput;
    return csNone;
}

int CheckProducer(const TProducer& producer) {
    if (!IsNineDigitKpp(producer.pKpp) || !IsValidInn(producer.pInn)) return csInput;
    if (producer.pName == kProducerNotFound) return csMissing;
    return csNone;
}

bool CheckRegisterRow(TProgramState& st, int type, const TDeclaration& row, const TMoveList& moves,
                      TDateTime start, TDateTime end) {
    const TMove* move = type == 2 ? FindMove(moves, row.SelfKpp + row.product->EAN13.str()) : nullptr;
    return CheckRegisterRow(st, type, row, move, start, end);
}

bool CheckRegisterRow(TProgramState& st, int type, const TDeclaration& row, const TMove* move, TDateTime start,
                      TDateTime end) {
    st.DeclErrs.clear();
    auto fail = [&](TDeclErr e) {
        st.DeclErrs.push_back(e);
        return true;
    };
    const bool withSupplier = type == 1 || type == 3;
    if (type == 2 && move) {
        if (move->dv.ost0 < 0 || move->dv.ost1 < 0) return fail(dErrOst);
        if (row.Ost->Value != 0 && OkruglDataDecl(move->dv.ost1 - row.Ost->Value) < 0) return fail(dErrOst);
    }
    if (withSupplier && row.sal->sName == kSalerNotFound) return fail(dErrNoSal);
    if (withSupplier && LicenseFails(row.sal, start)) return fail(dErrDataLic);
    if (row.product->Productname == kProductNotFound) return fail(dErrNoProd);
    if (row.product->prod.pName == kProducerNotFound) return fail(dErrNoProducer);
    if (!DayInPeriod(row.DeclDate, start, end)) return fail(dErrDate);
    if (row.Amount <= 0) return fail(dErrAmount);
    if (IsMarked(CheckSelfKpp(st, row.SelfKpp))) return fail(dErrSelfKPP);
    if (type == 1 && row.DeclNum.empty()) return fail(dErrDeclNum);
    return false;
}

int LayoutOfTab(int tabKind) {
    switch (tabKind) {
    case fRashod: return 1;
    case fVPok:
    case fBrak: return 3;
    default: return 0;
    }
}

int LayoutColumnCount(int layout) {
    switch (layout) {
    case 1: return 14;
    case 3: return 15;
    default: return 18;
    }
}

const std::string& TRowCells::Cell(int c) const {
    static const std::string empty;
    return c >= 0 && c < static_cast<int>(Text.size()) ? Text[static_cast<std::size_t>(c)] : empty;
}

int TRowCells::StateOf(int c) const {
    return c >= 0 && c < static_cast<int>(State.size()) ? State[static_cast<std::size_t>(c)] : 0;
}

void TRowCells::Mark(std::initializer_list<int> cols, int state) {
    for (int c : cols) State.at(static_cast<std::size_t>(c)) = state;
}

TRowCells RegisterRowCells(const TProgramState& st, int layout, const TDeclaration& row, const TMoveList& moves) {
    layout = layout == 2 ? 0 : layout == 4 ? 3 : layout;
    TRowCells cells(LayoutColumnCount(layout));
    const TProduction& p = row.product;
    const TProducer& pr = p.prod;
    const long double vol = row.Amount * 0.1L * p.Capacity;
    const int productState = CheckProduct(p);
    const int producerState = CheckProducer(pr);

    cells.Set(1, std::to_string(FormOfProductCode(p.FNSCode)));
    cells.Set(2, p.FNSCode);
    cells.Set(3, row.SelfKpp);
    cells.Mark({3}, CheckSelfKpp(st, row.SelfKpp));

    if (layout == 1) {
        cells.Set(4, DateToStr(row.DeclDate));
        cells.Set(5, FormatDateTime("hh:nn:ss", row.DeclDate));
        cells.Mark({4}, CheckDateInPeriod(st, row.DeclDate));
        cells.Set(6, p.EAN13);
        cells.Set(7, p.ProductNameF);
        cells.Mark({6, 7}, productState);
        if (!IsMarked(productState)) {
            cells.Mark({6, 7}, NegativeBalanceMark(moves, row.SelfKpp.str(), p.EAN13.str()));
        }
        cells.Set(8, Fixed5(row.Amount));
        cells.Set(9, Fixed5(vol));
        cells.Mark({8, 9}, CheckAmount(true, row.Amount));
        cells.Set(10, pr.pName);
        cells.Set(11, pr.pInn);
        cells.Set(12, pr.pKpp);
        cells.Mark({10, 11, 12}, producerState);
        cells.Set(13, row.pk);
        return cells;
    }

    cells.Set(4, row.DeclNum);
    if (layout == 0 && row.TypeDecl == 1) cells.Mark({4}, CheckDeclNumber(row.DeclNum));
    cells.Set(5, DateToStr(row.DeclDate));
    cells.Mark({5}, CheckDateInPeriod(st, row.DeclDate));

    if (layout == 3) {
        cells.Set(6, p.EAN13);
        cells.Set(7, p.ProductNameF);
        cells.Mark({6, 7}, productState);
        cells.Set(8, Fixed5(row.Amount));
        cells.Mark({8}, CheckAmount(true, row.Amount));
        cells.Set(9, Fixed5(vol));
        cells.Mark({9}, CheckAmount(true, vol));
        cells.Set(10, row.TM);
        cells.Set(11, pr.pName);
        cells.Set(12, pr.pInn);
        cells.Set(13, pr.pKpp);
        cells.Mark({11, 12, 13}, producerState);
        cells.Set(14, row.pk);
        return cells;
    }

    cells.Set(6, row.sal->sInn);
    cells.Set(7, row.sal->sKpp);
    if (row.TypeDecl == 6 || row.TypeDecl == 7) {
        // A move between own divisions names the organisation itself as its supplier:
        // no supplier or licence to check, no request for it.
        const bool unknown = row.sal->sName.empty() || row.sal->sName == kSalerNotFound;
        cells.Set(8, unknown ? st.CurOrg.SelfName : row.sal->sName.str());
        cells.Mark({6, 7, 8}, csNone);
    } else {
        cells.Set(8, row.sal->sName);
        cells.Mark({6, 7, 8}, CheckSupplier(st, row.sal));
    }
    cells.Set(9, p.EAN13);
    cells.Set(10, p.ProductNameF);
    cells.Mark({9, 10}, productState);
    cells.Set(11, Fixed5(row.Amount));
    cells.Mark({11}, CheckAmount(true, row.Amount));
    cells.Set(12, Fixed5(vol));
    cells.Mark({12}, CheckAmount(true, vol));
    cells.Set(13, row.TM);
    cells.Set(14, pr.pName);
    cells.Set(15, pr.pInn);
    cells.Set(16, pr.pKpp);
    cells.Mark({14, 15, 16}, producerState);
    cells.Set(17, row.pk);
    return cells;
}

bool CollectRowErrors(int layout, TStringList& list, const TRowCells& cells, int gridRow, const TMoveList& moves,
                      bool fresh) {
    layout = layout == 2 ? 0 : layout == 4 ? 3 : layout;
    const std::string rowName = std::to_string(gridRow);
    if (!fresh)
        for (int i = list.Count() - 1; i >= 0; --i)
            if (list.Names(i) == rowName) list.Delete(i);

    bool added = false;
    auto add = [&](int objectCol, const std::string& message) {
        list.AddTag(rowName + "=" + message, cells.StateOf(objectCol));
        added = true;
    };
    const std::string kppMsg = "Ошибка ввода КПП организации";
    const std::string dateMsg = "Дата не входит в отчетный период";
    const std::string productMsg = "Не существует продукции с ЕАН13 ";
    const std::string producerMsg = "Не существует проиводителя с ИНН ";

    switch (layout) {
    case 0:
        if (cells.Marked(3)) add(3, kppMsg);
        if (cells.Marked(4)) add(4, "Номер декларации не может бытьпустым");
        if (cells.Marked(5)) add(5, dateMsg);
        if (cells.Cell(8) == kSalerNotFound || cells.StateOf(6) == csLicense)
            add(6, "Не существует поставщика с ИНН " + cells.Cell(6) + " и КПП " + cells.Cell(7));
        if (cells.Cell(10) == kProductNotFound) add(9, productMsg + cells.Cell(9));
        if (cells.Marked(11)) add(11, "Приход не может быть отрицательным");
        if (cells.Marked(14)) add(14, producerMsg + cells.Cell(15) + " и КПП " + cells.Cell(16));
        break;
    case 1: {
        if (cells.Marked(3)) add(3, kppMsg);
        if (cells.Marked(4)) add(4, dateMsg);
        if (cells.Cell(7) == kProductNotFound) add(6, productMsg + cells.Cell(6));
        const TMove* m = FindMove(moves, cells.Cell(3) + cells.Cell(6));
        if (m && m->dv.ost1 < 0) add(6, "Остаток продукции меньше 0" + cells.Cell(4));
        if (cells.Marked(10) && !cells.Cell(10).empty())
            add(10, producerMsg + cells.Cell(11) + " и КПП " + cells.Cell(12));
        if (cells.Marked(8))
            add(8, "Расход не может быть отрицательным/КПП " + cells.Cell(3) + " Дата накладной " + cells.Cell(4) +
                       " EAN13 " + cells.Cell(6) + "/");
        break;
    }
    case 3:
        if (cells.Marked(3)) add(3, kppMsg);
        if (cells.Marked(5)) add(5, dateMsg);
        if (cells.Cell(7) == kProductNotFound) add(6, productMsg + cells.Cell(6));
        if (cells.Marked(8)) add(8, "Приход не может быть отрицательным");
        if (cells.Marked(11)) add(11, producerMsg + cells.Cell(12) + " и КПП " + cells.Cell(13));
        break;
    default:
        break;
    }
    return added;
}

bool CollectRowErrors(const TProgramState& st, int layout, TStringList& list, const TDeclaration& row,
                      int gridRow, const TMoveList& moves) {
    return CollectRowErrors(layout, list, RegisterRowCells(st, layout, row, moves), gridRow, moves);
}

bool CollectRowErrors(int layout, TStringList& list, const TextGrid& grid, int gridRow, const TMoveList& moves) {
    TRowCells cells(grid.ColCount());
    for (int c = 0; c < grid.ColCount(); ++c) {
        cells.Set(c, grid.Cell(c, gridRow));
        cells.State[static_cast<std::size_t>(c)] = static_cast<int>(grid.Object(c, gridRow));
    }
    return CollectRowErrors(layout, list, cells, gridRow, moves);
}

int CountDistinctNames(TStringList& list) {
    if (list.Empty()) return 0;
    // The list's own order (upper-cased code points), each text folded once instead of in
    // every comparison.
    std::vector<std::string> folded(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) folded[static_cast<std::size_t>(i)] = text::UpperCase(list.Strings(i));
    list.CustomSort([&folded](const TStringList&, int a, int b) {
        const int r = folded[static_cast<std::size_t>(a)].compare(folded[static_cast<std::size_t>(b)]);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    });
    // Sorted, the entries of one row ("<row>=...") stand together.
    int rows = 0;
    std::string last;
    for (int i = 0; i < list.Count(); ++i) {
        std::string name = list.Names(i);
        if (name.empty()) name = list.Strings(i);
        if (i == 0 || name != last) ++rows;
        last = std::move(name);
    }
    return rows;
}

} // namespace dh
