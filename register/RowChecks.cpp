#include "register/RowChecks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/HugePages.h"
#include "core/TextGrid.h"
#include "platform/text/Text.h"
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

// Fixed notation with five decimals and ",".
std::string_view Fixed5(long double v, char (&buf)[128]) {
    // As printf rounds, and never reading the locale.
    const auto r = FixedChars(buf, buf + sizeof buf, v, 5);
    char* end = r.ec == std::errc() ? r.ptr : buf;
    for (char* c = buf; c != end; ++c)
        if (*c == '.') *c = ',';
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    if (s == "-0,00000") s.remove_prefix(1);
    return s;
}

// The place of a value among the cells' kept texts.
constexpr std::size_t kFixedTexts = 512;
std::size_t FixedTextPlace(long double v) {
    const double d = static_cast<double>(v);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    static_assert(kFixedTexts == 512, "nine bits of the hash");
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 55);
}

// Fixed5 of the value into a cell, from the text kept for it: the kept value is this one
// when the two compare equal and have the same sign (zero and minus zero are kept apart);
// a NaN is never kept.
void SetFixed5(TRowCells& cells, int col, long double v) {
    if (!cells.KeepFixedTexts) {
        char buf[128];
        cells.Set(col, Fixed5(v, buf));
        return;
    }
    if (cells.FixedTexts.empty()) cells.FixedTexts.resize(kFixedTexts);
    TRowCells::FixedText& kept = cells.FixedTexts[FixedTextPlace(v)];
    if (kept.Used && kept.Value == v && std::signbit(kept.Value) == std::signbit(v)) {
        cells.Set(col, std::string_view(kept.Text, kept.Size));
        return;
    }
    char buf[128];
    const std::string_view s = Fixed5(v, buf);
    cells.Set(col, s);
    if (s.size() > sizeof kept.Text || v != v) return;
    kept.Value = v;
    kept.Used = true;
    kept.Size = static_cast<std::uint8_t>(s.size());
    std::memcpy(kept.Text, s.data(), s.size());
}

// Two digits of 0 … 99 at `out`.
char* TwoDigits(char* out, int v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
}

// "dd.mm.yyyy" and "hh:nn:ss" as FormatDateTime writes them, without reading a format;
// a year outside 1 … 9999 goes through FormatDateTime. From the parts decoded once.
void SetDate(TRowCells& cells, int col, TDateTime dt, const DateParts& p) {
    if (p.Year < 1 || p.Year > 9999) {
        cells.Set(col, DateToStr(dt));
        return;
    }
    char buf[10];
    char* o = TwoDigits(buf, p.Day);
    *o++ = '.';
    o = TwoDigits(o, p.Month);
    *o++ = '.';
    o = TwoDigits(o, p.Year / 100);
    TwoDigits(o, p.Year % 100);
    cells.Set(col, std::string_view(buf, sizeof buf));
}
void SetDate(TRowCells& cells, int col, TDateTime dt) { SetDate(cells, col, dt, DecodeDateTime(dt)); }

void SetTime(TRowCells& cells, int col, const DateParts& p) {
    char buf[8];
    char* o = TwoDigits(buf, p.Hour);
    *o++ = ':';
    o = TwoDigits(o, p.Minute);
    *o++ = ':';
    TwoDigits(o, p.Second);
    cells.Set(col, std::string_view(buf, sizeof buf));
}

const TMove* FindMove(const TMoveList& moves, const std::string& key) { return FindMoveByKey(moves, key); }

// Whether text::UpperCase(s) is what FoldedByte reads from s itself: ASCII and two-byte
// sequences (Cyrillic among them) only; any other text is folded by text::UpperCase first.
bool FoldsInPlace(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        if (c < 0xC2 || c > 0xDF || i + 1 >= s.size() || (static_cast<unsigned char>(s[i + 1]) & 0xC0) != 0x80)
            return false;
        ++i;
    }
    return true;
}

// Reads the bytes of text::UpperCase(s) one by one from a text that folds in place (or
// that is folded already): a-z and the Cyrillic lower-case letters а … я, ѐ … џ become
// upper case, every other byte stays; -1 at the end.
class FoldedBytes {
public:
    FoldedBytes(std::string_view s, std::size_t from) : s_(s), i_(from) {}
    int Next() {
        if (tail_ >= 0) {
            const int t = tail_;
            tail_ = -1;
            return t;
        }
        if (i_ >= s_.size()) return -1;
        const unsigned char c = static_cast<unsigned char>(s_[i_++]);
        if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
        if ((c != 0xD0 && c != 0xD1) || i_ >= s_.size()) return c;
        const unsigned char next = static_cast<unsigned char>(s_[i_]);
        if ((next & 0xC0) != 0x80) return c;
        ++i_;
        tail_ = next;
        if (c == 0xD0) {
            if (next >= 0xB0) tail_ = next - 0x20;  // а … п
            return c;
        }
        if (next < 0x90) {  // р … я
            tail_ = next + 0x20;
            return 0xD0;
        }
        if (next < 0xA0) {  // ѐ … џ
            tail_ = next - 0x10;
            return 0xD0;
        }
        return c;
    }

private:
    std::string_view s_;
    std::size_t i_;
    int tail_ = -1;
};

// text::UpperCase(a) < text::UpperCase(b) in byte order, for texts that fold in place:
// the equal bytes at the start are skipped back to the start of the character in which
// they end, and the rest is compared folded.
bool FoldedLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t k = 0;
    while (k < n && a[k] == b[k]) ++k;
    // A lead byte folds with the byte after it.
    if (k > 0 && (static_cast<unsigned char>(a[k - 1]) & 0xC0) == 0xC0) --k;
    FoldedBytes x(a, k), y(b, k);
    for (;;) {
        const int p = x.Next(), q = y.Next();
        if (p != q) return p < q;
        if (p < 0) return false;
    }
}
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
    return CheckRegisterRow(st, type, row, move, start, end, CheckSelfKpp(st, row.SelfKpp));
}

bool CheckRegisterRow(TProgramState& st, int type, const TDeclaration& row, const TMove* move, TDateTime start,
                      TDateTime end, int selfKppState) {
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
    if (IsMarked(selfKppState)) return fail(dErrSelfKPP);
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


TRowCells RegisterRowCells(const TProgramState& st, int layout, const TDeclaration& row, const TMoveList& moves) {
    TRowCells cells;
    const int plain = layout == 2 ? 0 : layout == 4 ? 3 : layout;
    // Only a sale of a known product asks for its movement.
    const TMove* move = plain == 1 && !IsMarked(CheckProduct(row.product))
                            ? FindMove(moves, row.SelfKpp + row.product->EAN13.str())
                            : nullptr;
    RegisterRowCells(st, layout, row, move, cells);
    return cells;
}

namespace {
// The kept checks stop growing here: rows whose divisions have texts of their own (not
// shared by the load) are checked one by one.
constexpr std::size_t kKeptKppChecks = 256;

int SelfKppState(const TProgramState& st, const std::string& kpp, TRowCells& cells) {
    if (!cells.KeepKppChecks) return CheckSelfKpp(st, kpp);
    if (const int* kept = cells.KppChecks.Find(&kpp)) return *kept;
    const int state = CheckSelfKpp(st, kpp);
    if (cells.KppChecks.size() < kKeptKppChecks) cells.KppChecks.Put(&kpp, state);
    return state;
}

// A quarter holds a few thousand products: past this many records, rows whose product is a
// record of their own are checked one by one.
constexpr std::size_t kKeptProductChecks = std::size_t{1} << 16;

// CheckProduct and CheckProducer of a product record.
std::pair<int, int> ProductStates(const TProduction& p, TRowCells& cells) {
    cells.MeasuredRecord = nullptr;
    cells.MeasuredFields = nullptr;
    if (!cells.KeepProductChecks) return {CheckProduct(p), CheckProducer(p.prod)};
    TRowCells::ProductCheck* kept = cells.ProductChecks.Find(&p);
    if (!kept) {
        const std::pair<int, int> states{CheckProduct(p), CheckProducer(p.prod)};
        if (cells.ProductChecks.size() >= kKeptProductChecks) return states;
        kept = cells.ProductChecks.Put(&p, {states, 0});
    }
    cells.MeasuredRecord = &p;
    cells.MeasuredFields = &kept->Measured;
    return kept->States;
}
} // namespace

void RegisterRowCells(const TProgramState& st, int layout, const TDeclaration& row, const TMove* saleMove,
                      TRowCells& cells) {
    layout = layout == 2 ? 0 : layout == 4 ? 3 : layout;
    const std::size_t columns = static_cast<std::size_t>(LayoutColumnCount(layout));
    cells.Text.resize(columns);
    cells.View.assign(columns, std::string_view());
    cells.State.assign(columns, 0);
    cells.Source.assign(columns, TextGrid::TextSource{});
    const TProduction& p = row.product;
    const TProducer& pr = p.prod;
    // The fields' numbers in their records: a product's own and its producer's, a supplier's.
    enum { fFns, fEan, fName, fProducer, fProducerInn, fProducerKpp };
    enum { fSalerInn, fSalerKpp, fSalerName };
    const long double vol = row.Amount * 0.1L * p.Capacity;
    const auto [productState, producerState] = ProductStates(p, cells);

    char form[16];
    const auto formEnd = std::to_chars(form, form + sizeof form, FormOfProductCode(p.FNSCode)).ptr;
    cells.Set(1, std::string_view(form, static_cast<std::size_t>(formEnd - form)));
    cells.Show(2, p.FNSCode.str(), &p, fFns);
    cells.Show(3, row.SelfKpp.str(), nullptr, 0);
    cells.Mark({3}, SelfKppState(st, row.SelfKpp.str(), cells));

    if (layout == 1) {
        const DateParts parts = DecodeDateTime(row.DeclDate);
        SetDate(cells, 4, row.DeclDate, parts);
        SetTime(cells, 5, parts);
        cells.Mark({4}, CheckDateInPeriod(st, row.DeclDate));
        cells.Show(6, p.EAN13.str(), &p, fEan);
        cells.Show(7, p.ProductNameF.str(), &p, fName);
        cells.Mark({6, 7}, productState);
        if (!IsMarked(productState)) {
            cells.Mark({6, 7}, saleMove && saleMove->dv.ost1 < 0 ? csNegative : csNone);
        }
        SetFixed5(cells, 8, row.Amount);
        SetFixed5(cells, 9, vol);
        cells.Mark({8, 9}, CheckAmount(true, row.Amount));
        cells.Show(10, pr.pName.str(), &p, fProducer);
        cells.Show(11, pr.pInn.str(), &p, fProducerInn);
        cells.Show(12, pr.pKpp.str(), &p, fProducerKpp);
        cells.Mark({10, 11, 12}, producerState);
        cells.Set(13, row.pk.str());
        return;
    }

    cells.Show(4, row.DeclNum.str(), nullptr, 0);
    if (layout == 0 && row.TypeDecl == 1) cells.Mark({4}, CheckDeclNumber(row.DeclNum));
    SetDate(cells, 5, row.DeclDate);
    cells.Mark({5}, CheckDateInPeriod(st, row.DeclDate));

    if (layout == 3) {
        cells.Show(6, p.EAN13.str(), &p, fEan);
        cells.Show(7, p.ProductNameF.str(), &p, fName);
        cells.Mark({6, 7}, productState);
        SetFixed5(cells, 8, row.Amount);
        cells.Mark({8}, CheckAmount(true, row.Amount));
        SetFixed5(cells, 9, vol);
        cells.Mark({9}, CheckAmount(true, vol));
        cells.Show(10, row.TM.str(), nullptr, 0);
        cells.Show(11, pr.pName.str(), &p, fProducer);
        cells.Show(12, pr.pInn.str(), &p, fProducerInn);
        cells.Show(13, pr.pKpp.str(), &p, fProducerKpp);
        cells.Mark({11, 12, 13}, producerState);
        cells.Set(14, row.pk.str());
        return;
    }

    cells.Show(6, row.sal->sInn.str(), &row.sal.get(), fSalerInn);
    cells.Show(7, row.sal->sKpp.str(), &row.sal.get(), fSalerKpp);
    if (row.TypeDecl == 6 || row.TypeDecl == 7) {
        // A move between own divisions names the organisation itself as its supplier:
        // no supplier or licence to check, no request for it.
        const bool unknown = row.sal->sName.empty() || row.sal->sName == kSalerNotFound;
        cells.Set(8, unknown ? st.CurOrg.SelfName : row.sal->sName.str());
        cells.Mark({6, 7, 8}, csNone);
    } else {
        cells.Show(8, row.sal->sName.str(), &row.sal.get(), fSalerName);
        cells.Mark({6, 7, 8}, CheckSupplier(st, row.sal));
    }
    cells.Show(9, p.EAN13.str(), &p, fEan);
    cells.Show(10, p.ProductNameF.str(), &p, fName);
    cells.Mark({9, 10}, productState);
    SetFixed5(cells, 11, row.Amount);
    cells.Mark({11}, CheckAmount(true, row.Amount));
    SetFixed5(cells, 12, vol);
    cells.Mark({12}, CheckAmount(true, vol));
    cells.Show(13, row.TM.str(), nullptr, 0);
    cells.Show(14, pr.pName.str(), &p, fProducer);
    cells.Show(15, pr.pInn.str(), &p, fProducerInn);
    cells.Show(16, pr.pKpp.str(), &p, fProducerKpp);
    cells.Mark({14, 15, 16}, producerState);
    cells.Set(17, row.pk.str());
}

bool CollectRowErrors(int layout, TStringList& list, const TRowCells& cells, int gridRow, const TMoveList& moves,
                      bool fresh) {
    const int plain = layout == 2 ? 0 : layout == 4 ? 3 : layout;
    const TMove* move = plain == 1 ? FindMove(moves, std::string(cells.Cell(3)).append(cells.Cell(6))) : nullptr;
    return CollectRowErrors(layout, list, cells, gridRow, move, fresh);
}

bool CollectRowErrors(int layout, TStringList& list, const TRowCells& cells, int gridRow, const TMove* saleMove,
                      bool fresh) {
    layout = layout == 2 ? 0 : layout == 4 ? 3 : layout;
    char nameBuf[16];
    const std::string_view rowName(nameBuf,
                                   static_cast<std::size_t>(std::to_chars(nameBuf, nameBuf + sizeof nameBuf, gridRow).ptr - nameBuf));
    if (!fresh)
        for (int i = list.Count() - 1; i >= 0; --i) {
            // The entry's name is the text before its first "=", and the row's name has none.
            const std::string_view entry = list.Strings(i);
            if (entry.size() > rowName.size() && entry[rowName.size()] == '=' && entry.starts_with(rowName))
                list.Delete(i);
        }

    bool added = false;
    // "<row>=" and the message's parts.
    auto add = [&](int objectCol, std::initializer_list<std::string_view> parts) {
        std::size_t size = rowName.size() + 1;
        for (std::string_view part : parts) size += part.size();
        std::string entry;
        entry.reserve(size);
        entry.append(rowName);
        entry.push_back('=');
        for (std::string_view part : parts) entry.append(part);
        list.AddTag(std::move(entry), cells.StateOf(objectCol));
        added = true;
    };
    constexpr std::string_view kppMsg = "Ошибка ввода КПП организации";
    constexpr std::string_view dateMsg = "Дата не входит в отчетный период";
    constexpr std::string_view productMsg = "Не существует продукции с ЕАН13 ";
    constexpr std::string_view producerMsg = "Не существует проиводителя с ИНН ";
    constexpr std::string_view andKpp = " и КПП ";

    switch (layout) {
    case 0:
        if (cells.Marked(3)) add(3, {kppMsg});
        if (cells.Marked(4)) add(4, {"Номер декларации не может бытьпустым"});
        if (cells.Marked(5)) add(5, {dateMsg});
        if (cells.Cell(8) == kSalerNotFound || cells.StateOf(6) == csLicense)
            add(6, {"Не существует поставщика с ИНН ", cells.Cell(6), andKpp, cells.Cell(7)});
        if (cells.Cell(10) == kProductNotFound) add(9, {productMsg, cells.Cell(9)});
        if (cells.Marked(11)) add(11, {"Приход не может быть отрицательным"});
        if (cells.Marked(14)) add(14, {producerMsg, cells.Cell(15), andKpp, cells.Cell(16)});
        break;
    case 1: {
        if (cells.Marked(3)) add(3, {kppMsg});
        if (cells.Marked(4)) add(4, {dateMsg});
        if (cells.Cell(7) == kProductNotFound) add(6, {productMsg, cells.Cell(6)});
        if (saleMove && saleMove->dv.ost1 < 0) add(6, {"Остаток продукции меньше 0", cells.Cell(4)});
        if (cells.Marked(10) && !cells.Cell(10).empty())
            add(10, {producerMsg, cells.Cell(11), andKpp, cells.Cell(12)});
        if (cells.Marked(8))
            add(8, {"Расход не может быть отрицательным/КПП ", cells.Cell(3), " Дата накладной ", cells.Cell(4),
                    " EAN13 ", cells.Cell(6), "/"});
        break;
    }
    case 3:
        if (cells.Marked(3)) add(3, {kppMsg});
        if (cells.Marked(5)) add(5, {dateMsg});
        if (cells.Cell(7) == kProductNotFound) add(6, {productMsg, cells.Cell(6)});
        if (cells.Marked(8)) add(8, {"Приход не может быть отрицательным"});
        if (cells.Marked(11)) add(11, {producerMsg, cells.Cell(12), andKpp, cells.Cell(13)});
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
    // The list's own order (upper-cased code points). Texts are compared folded as they
    // are read; only a text that cannot be read so is folded beforehand.
    const std::size_t n = static_cast<std::size_t>(list.Count());
    std::vector<std::string> folded;
    std::vector<std::int32_t> foldedOf;  // index in `folded`, or -1; empty while none is needed
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& text = list.Strings(static_cast<int>(i));
        if (FoldsInPlace(text)) continue;
        if (foldedOf.empty()) foldedOf.assign(n, -1);
        foldedOf[i] = static_cast<std::int32_t>(folded.size());
        folded.push_back(text::UpperCase(text));
    }
    auto source = [&](std::uint32_t i) -> std::string_view {
        if (!foldedOf.empty() && foldedOf[i] >= 0) return folded[static_cast<std::size_t>(foldedOf[i])];
        return list.Strings(static_cast<int>(i));
    };
    // The first twelve folded bytes of each text beside its index decide most comparisons
    // without reading the texts; equal ones compare the texts, then keep the list's order.
    struct Key {
        std::uint64_t Head = 0;
        std::uint32_t Next = 0;
        std::uint32_t Index = 0;
    };
    std::vector<Key, HugePageAllocator<Key>> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        FoldedBytes bytes(source(static_cast<std::uint32_t>(i)), 0);
        std::uint64_t head = 0;
        std::uint32_t next = 0;
        for (int k = 0; k < 12; ++k) {
            const int b = bytes.Next();
            const std::uint32_t v = b < 0 ? 0 : static_cast<std::uint32_t>(b);
            if (k < 8)
                head = head << 8 | v;
            else
                next = next << 8 | v;
        }
        keys[i] = {head, next, static_cast<std::uint32_t>(i)};
    }
    const auto less = [&](const Key& a, const Key& b) {
        if (a.Head != b.Head) return a.Head < b.Head;
        if (a.Next != b.Next) return a.Next < b.Next;
        const std::string_view x = source(a.Index), y = source(b.Index);
        if (FoldedLess(x, y)) return true;
        if (FoldedLess(y, x)) return false;
        return a.Index < b.Index;
    };
    // The list is mostly in this order already: counted before, then a few entries taken
    // out and a row's new ones added at the end. The run in order is kept, the rest sorted
    // and merged into it; with the position deciding ties that gives the full sort's order.
    const auto run = std::is_sorted_until(keys.begin(), keys.end(), less);
    if (run == keys.end()) {
        list.SetSorted(false);
    } else {
        std::sort(run, keys.end(), less);
        std::inplace_merge(keys.begin(), run, keys.end(), less);
        std::vector<std::uint32_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = keys[i].Index;
        list.Permute(order);
    }
    // Sorted, the entries of one row ("<row>=...") stand together; an entry without a
    // row name counts by its whole text.
    int rows = 0;
    std::string_view last;
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view name = list.Strings(static_cast<int>(i));
        const std::size_t eq = name.find('=');
        if (eq != std::string_view::npos && eq > 0) name = name.substr(0, eq);
        if (i == 0 || name != last) ++rows;
        last = name;
    }
    return rows;
}

} // namespace dh
