/*
 * Compares a supplier's deliveries as the division's register holds them with those read from the
 * supplier's XML files, and lays the result out in grids. Files are read into one row list, with a
 * tally of delivery lines that gave no row. CompareSalerData groups both sides by day, waybill and
 * product kind and writes caption, delivery and footer rows, tagging each row with its kind.
 * CorrectTotals relies on those tags to fill the footer, so it runs after the comparison and again
 * whenever the filter changes which rows are shown. The supplier pick lists and the per-division
 * receipts grid stand beside this path.
 */
#include "transfer/Reconciliation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "core/Conversions.h"
#include "core/GlobalUtils.h"
#include "core/GridColors.h"
#include "core/WorkingPeriod.h"
#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "platform/xml/XmlLean.h"
#include "register/Movements.h"
#include "transfer/XmlImport.h"
#include "transfer/XmlReaders.h"

namespace dh {

namespace {

// The position of a caption is its column index, and the code below addresses columns by number:
// 12 is the register volume, 17 the file volume, 18 the difference. Inserting a caption means
// renumbering those cells, the hidden columns and the merges.
const std::vector<std::string> kCorrectHeaders = {
        "№", "Ф.", "Код АП", "КПП объекта", "№ накладной", "Дата накладной", "ИНН поставщика", "КПП поставщика",
        "Наименование поставщика", "Код продукции EAN13", "Наименование продукции", "Кол-во", "Объем, дал", "№ ТД",
        "Наименование производ.", "ИНН производителя", "КПП производителя", "Приход, XML,  дал", "Разница", "PK"};

const TColor kDiffColor = clYellow;

// Differences go through this before they are tested against zero, so the tiny remainder of adding
// floating-point volumes does not count as a discrepancy.
long double Round5(long double v) { return OkruglDataDecl(v); }

// Five decimals with the grid's ",", never "-0,00000".
std::string Num(long double v) {
    // A number too long for the buffer makes to_chars report an error, and the text becomes "0"
    // instead of a cut-off number.
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    if (r.ec != std::errc()) return "0";
    std::string s(buf, r.ptr);
    std::replace(s.begin(), s.end(), '.', ',');
    // A tiny negative such as -0.000001 prints as "-0,00000"; with nothing but minus, zeros and
    // comma in the text, the sign is dropped and "0,00000" remains. A text like "-0,00001" keeps
    // its minus.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0,") == std::string::npos) s.erase(0, 1);
    return s;
}

// One matching half is enough: a pair with the opening INN and some other KPP is still treated as
// the opening supplier and kept out of the pick lists.
bool IsOpening(const std::string& inn, const std::string& kpp) {
    return inn == kOpeningSalerInn || kpp == kOpeningSalerKpp;
}

// The text form of a supplier in the pick lists; SplitSalerItem takes it apart again at the slash,
// so the separator must stay the same in both.
std::string Item(const std::string& inn, const std::string& kpp) { return inn + " / " + kpp; }

// The set has already dropped duplicates and ordered the texts, so the copy is sorted by INN first
// and then by KPP.
std::vector<std::string> Sorted(std::set<std::string> s) { return {s.begin(), s.end()}; }

// Creates the shared error list on first use, so a caller can clear it without testing for null.
// The reference is good only while st keeps that list.
TStringList& Errors(TProgramState& st) {
    if (!st.SLErrXML) st.SLErrXML = std::make_unique<TStringList>();
    return *st.SLErrXML;
}

} // namespace

// Zero-based indexes into kCorrectHeaders. The columns left in view are 0, 1, 9 to 12, 17 and 18;
// the hidden ones are still filled, and the mark filter works on a cell the user need not see.
const std::vector<int>& CorrectColumnsHidden() {
    static const std::vector<int> hidden = {2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 19};
    return hidden;
}

// Takes the number before the word "квартал" and the first four characters after it: "2 квартал
// 2024 года" gives quarter 2 of 2024. On false, first and last are left untouched.
bool QuarterBounds(const std::string& caption, TDateTime& first, TDateTime& last) {
    const std::size_t at = caption.find("квартал");
    if (at == std::string::npos) return false;
    const std::string q = text::Trim(caption.substr(0, at));
    std::string rest = caption.substr(at + std::string("квартал").size());
    rest = text::Trim(rest);
    if (q.empty() || rest.size() < 4) return false;
    int kvart = 0, year = 0;
    // stoi throws both on text without a leading number and on a number too big for int; either
    // way the caption is simply not a quarter.
    try {
        kvart = std::stoi(q);
        year = std::stoi(rest.substr(0, 4));
    } catch (const std::exception&) {
        return false;
    }
    if (kvart < 1 || kvart > 4 || year < 1900) return false;
    first = Kvart_Beg(kvart, year);
    last = Kvart_End(kvart, year);
    return true;
}

// A key is the INN in its first 10 characters followed by up to 9 of KPP. A key of 10 characters
// or fewer gives an empty KPP, and the item then ends after the slash.
std::vector<std::string> SalerItemsFromDeclSalers(const TProgramState& st) {
    std::set<std::string> items;
    if (st.SLDeclSaler)
        for (int i = 0; i < st.SLDeclSaler->Count(); ++i) {
            const std::string& key = st.SLDeclSaler->Strings(i);
            // Compared as a whole key first, so the opening supplier is recognised whatever the
            // lengths of its two parts; the test after the split also catches keys where only one
            // part matches.
            if (key == std::string(kOpeningSalerInn) + kOpeningSalerKpp) continue;
            const std::string inn = key.substr(0, std::min<std::size_t>(10, key.size()));
            const std::string kpp = key.size() > 10 ? key.substr(10, 9) : std::string();
            if (IsOpening(inn, kpp)) continue;
            items.insert(Item(inn, kpp));
        }
    return Sorted(items);
}

// The same kind of list, taken from the suppliers of the actual receipts. Many receipts of one
// supplier collapse into one item; null entries are passed over, but a present one must have its
// supplier set.
std::vector<std::string> SalerItemsFromReceipts(const TProgramState& st) {
    std::set<std::string> items;
    if (st.SLPrih)
        for (int i = 0; i < st.SLPrih->Count(); ++i) {
            const TDecl_Obj* o = st.SLPrih->Objects(i);
            if (!o) continue;
            const std::string inn = o->Data.sal->sInn.str(), kpp = o->Data.sal->sKpp.str();
            if (IsOpening(inn, kpp)) continue;
            items.insert(Item(inn, kpp));
        }
    return Sorted(items);
}

// The inverse of Item: cuts at the first slash and trims both halves. Text without a slash is
// taken as an INN alone, and kpp is cleared so that no earlier value lingers in it.
void SplitSalerItem(const std::string& item, std::string& inn, std::string& kpp) {
    const std::size_t slash = item.find('/');
    if (slash == std::string::npos) {
        inn = text::Trim(item);
        kpp.clear();
        return;
    }
    inn = text::Trim(item.substr(0, slash));
    kpp = text::Trim(item.substr(slash + 1));
}

// --- files ----------------------------------------------------------------------------

namespace {

// Letter case is ignored, and a missing attribute reads as an empty text and so counts as false.
bool IsTrueAttr(const xml::LeanNode& n, const char* attr) { return text::UpperCase(n.AttrOr(attr, "")) == "TRUE"; }

int CountOf(const xml::LeanNode::ChildRange& children) {
    int n = 0;
    for (const auto& child : children) {
        (void)child;
        ++n;
    }
    return n;
}

// The delivery lines of a supplier's file that its reader turns into receipts when they
// are sound, walked as the readers walk them; the returns of a simplified file are none.
int DeliveryLines(const xml::LeanDocument& doc, TXmlFormKind form) {
    const xml::LeanNode root = doc.Root();
    // A document without a root gives an empty node here, and the count ends at 0 instead of
    // searching below nothing.
    const xml::LeanNode docNode = root ? root.FindChild("Документ") : xml::LeanNode();
    if (!docNode) return 0;
    int n = 0;
    if (form == xfSimple) {
        if (!docNode.FindChild("Оборот")) return 0;
        for (const auto& turn : docNode.Children()) {
            if (!turn.FindChild("СведПроизвИмпорт")) continue;
            for (const auto& block : turn.Children()) {
                if (!block.FindChild("Продукция")) continue;
                for (const auto& line : block.Children()) {
                    long double vol = 0;
                    // A negative volume marks a return and is left out. A volume that does not
                    // parse is still counted, so that a line the reader rejects shows up as a
                    // fault: "-1.5" adds nothing, "abc" adds one, and a missing attribute reads as
                    // 0 and adds one.
                    if (!TryValFloat(line.AttrOr("П200000000016", "0"), vol) || vol >= 0) ++n;
                }
            }
        }
        return n;
    }
    for (const auto& block : docNode.Children("ОбъемОборота")) {
        // Forms 11 and 12 skip blocks not flagged as having turnover; form 6 blocks are walked
        // whatever the flag says.
        if (form != xfForm6 && !IsTrueAttr(block, "НаличиеОборота")) continue;
        for (const auto& turn : block.Children("Оборот"))
            for (const auto& pr : turn.Children("СведПроизвИмпорт")) {
                // The forms nest their lines differently: form 11 uses the first supplier node of
                // a producer, form 12 every supplier node, and form 6 the children of each node
                // under the producer once a recipient is among them.
                if (form == xfForm11) {
                    if (const xml::LeanNode sup = pr.FindChild("Поставщик")) n += CountOf(sup.Children());
                } else if (form == xfForm12) {
                    for (const auto& sup : pr.Children("Поставщик")) n += CountOf(sup.Children());
                } else if (pr.FindChild("Получатель")) {
                    for (const auto& recipient : pr.Children()) n += CountOf(recipient.Children());
                }
            }
    }
    return n;
}

// ReadSalerFile, with the file's delivery lines counted into `lines`.
int ReadSalerFileCounted(TProgramState& st, db::Database& ref, const std::string& file, TRowList& rows,
                         const std::string& kpp, const TSaler& saler, int& lines) {
    // Set before anything can fail, so an unreadable file or an unknown form leaves the count at 0
    // and not at the previous file's value.
    lines = 0;
    try {
        const xml::LeanDocument doc = LoadLeanXmlFile(file);
        const TXmlPreloaded preloaded(file, doc);
        const TXmlFormKind form = DetectXmlForm(doc);
        int result = 1;
        switch (form) {
        case xfForm11: result = ReadXmlForm11(st, rows, file, ref, kpp, saler, 0); break;
        case xfForm12: result = ReadXmlForm12(st, rows, file, ref, kpp, 0); break;
        case xfForm6: result = ReadXmlForm6(st, rows, file, ref, kpp, saler); break;
        case xfSimple: {
            bool returns = false;
            // The reader gets its own copy, so the caller's supplier stays the same for the next
            // file.
            TSaler s = saler;
            result = LoadSimplifiedXml(st, ref, fPrihod, rows, doc, returns, kpp, s, 0);
            break;
        }
        default: return 1;
        }
        // A failed count has its own handler, because the outer one would turn a file that was
        // read well into a failure. The result is kept and lines stays 0.
        try {
            lines = DeliveryLines(doc, form);
        } catch (const std::exception&) {
            // A part the reader could not walk either: its lines are not known.
        }
        return result;
    } catch (const std::exception&) {
        return 1;
    }
}

} // namespace

// For a single file: rows are appended to what the list already holds, and the line count is
// dropped. An exception while loading or reading comes back as 1, and rows added before it remain.
int ReadSalerFile(TProgramState& st, db::Database& ref, const std::string& file, TRowList& rows,
                  const std::string& kpp, const TSaler& saler) {
    int lines = 0;
    return ReadSalerFileCounted(st, ref, file, rows, kpp, saler, lines);
}

// The row list and the error list are emptied once, before the first file, so both gather over the
// whole selection.
TSalerFilesReport ReadSalerFiles(TProgramState& st, db::Database& ref, const std::vector<std::string>& files,
                                 TRowList& rows, const std::string& kpp, const TSaler& saler) {
    TSalerFilesReport report;
    rows.Clear();
    Errors(st).Clear();
    for (const std::string& f : files) {
        const int before = rows.Count();
        int lines = 0;
        const int result = ReadSalerFileCounted(st, ref, f, rows, kpp, saler, lines);
        // The growth of the shared list is this file's yield: 12 delivery lines with 10 rows taken
        // adds 2 to FaultLines. The lower bound of 0 matters when the lines could not be counted,
        // since 0 minus 10 would otherwise cancel faults of other files.
        const int taken = rows.Count() - before;
        // Lines, not fault messages: one line may carry several faults, and a line left
        // out with its block (no kind, an unknown producer or supplier) carries none.
        report.FaultLines += std::max(0, lines - taken);
        // Both conditions are needed: a file that reported an error but still gave rows is not
        // listed as unread, and neither is one read without error that gave none.
        if (result != 0 && taken == 0) report.SkippedFiles.push_back(f);
    }
    return report;
}

// Empty when there is nothing to report. With both parts it reads like "Пропущено строк с ошибками
// в файлах: 2; не прочитаны файлы: a.xml, b.xml"; folders are cut off at the last "/".
std::string SalerFilesReportText(const TSalerFilesReport& report) {
    std::string out;
    if (report.FaultLines > 0) out = "Пропущено строк с ошибками в файлах: " + std::to_string(report.FaultLines);
    if (!report.SkippedFiles.empty()) {
        if (!out.empty()) out += "; ";
        out += "не прочитаны файлы: ";
        for (std::size_t i = 0; i < report.SkippedFiles.size(); ++i) {
            if (i) out += ", ";
            const std::string& f = report.SkippedFiles[i];
            const std::size_t slash = f.find_last_of('/');
            out += slash == std::string::npos ? f : f.substr(slash + 1);
        }
    }
    return out;
}

// --- side grid ------------------------------------------------------------------------

void SetupSalerReceiptsGrid(TextGrid& grid) {
    grid.Clear();
    grid.SetColCount(3);
    grid.SetFixedCols(1);
    grid.SetFixedRows(1);
    grid.SetFooter(true);
    grid.SetRowCount(2);
    grid.SetHeaders({"№", "КПП объекта", "Приход, дал"});
    grid.SetAutoNumber(true);
    // The footer adds up column 2, the volume, and shows it with five decimals to match the cells
    // written through Num.
    grid.SetFooterSums({2});
    grid.SetFooterDecimals(5);
}

// Rebuilds the grid from scratch on each call. Lines are matched by INN alone, so a supplier's
// lines under different KPPs all appear.
void FillSalerReceiptsPerKpp(TextGrid& grid, const TSalerList& lines, const std::string& inn) {
    SetupSalerReceiptsGrid(grid);
    grid.BeginUpdate();
    for (int i = 0; i < lines.Count(); ++i) {
        const TSalerDvizenie* d = lines.Objects(i);
        if (!d || d->sInn != inn) continue;
        const int r = grid.AddRow();
        grid.SetCell(1, r, d->SelfKpp);
        grid.SetCell(2, r, Num(d->prihod_dal));
    }
    grid.EndUpdate();
}

// --- comparison grid ------------------------------------------------------------------

void SetupCorrectGrid(TextGrid& grid) {
    grid.Clear();
    grid.SetColCount(kCorrectCols);
    grid.SetFixedCols(1);
    grid.SetFixedRows(1);
    grid.SetFooter(false);
    // Only the header row remains, so the first row added becomes the first data row.
    grid.SetRowCount(1);
    grid.SetHeaders(kCorrectHeaders);
    grid.ClearFilters();
    for (int c : CorrectColumnsHidden()) grid.HideColumn(c);
}

namespace {

struct Group {
    std::vector<const TDeclaration*> rows;
};

// The kind is stored as the object of the mark cell, apart from its text. The text can then carry
// the "1" for the filter while CorrectTotals still reads the kind from the same cell.
int AddKindRow(TextGrid& g, TCorrectRowKind kind) {
    const int r = g.AddRow();
    g.SetObject(kCorrectColMark, r, kind);
    return r;
}

// A group row (waybill or kind): its caption right-aligned over `cols` columns, the row bold.
void GroupCaption(TextGrid& g, int col, int row, int cols) {
    g.MergeCells(col, row, cols, 1);
    g.SetAlignment(col, row, CellAlign::Right);
    g.SetRowBold(row, true);
}

} // namespace

// Returns whether some waybill differs. The register side drives the rows, and file volumes are
// looked up for the same day, waybill number and kind code. Volumes are summed upwards from
// delivery to kind to waybill, so a caption row is added first and its figures are written once
// its children are done.
bool CompareSalerData(const TProgramState& st, const std::string& kpp, const TSaler& saler, const TRowList& fileRows,
                      TextGrid& grid, TDateTime first, TDateTime last, const TRowList& registerRows) {
    (void)st;
    SetupCorrectGrid(grid);
    const std::string inn = saler.sInn.str(), skpp = saler.sKpp.str();
    // Dates are cut to whole days, so a document with a time on the last day still falls within
    // the period; both ends are included.
    const long long d0 = static_cast<long long>(std::floor(first)), d1 = static_cast<long long>(std::floor(last));
    // date -> waybill -> kind -> rows
    using Tree = std::map<long long, std::map<std::string, std::map<std::string, std::vector<const TDeclaration*>>>>;
    // The trees hold pointers into the two row lists, which must not change before the function
    // returns. The maps also set the display order: by day, then by waybill number and kind code
    // as text, so "10" comes before "9".
    Tree own, files;
    for (int i = 0; i < registerRows.Count(); ++i) {
        const TDecl_Obj* o = registerRows.Objects(i);
        if (!o) continue;
        const TDeclaration& d = o->Data;
        if (d.SelfKpp.str() != kpp || d.sal->sInn.str() != inn || d.sal->sKpp.str() != skpp) continue;
        const long long day = static_cast<long long>(std::floor(d.DeclDate));
        if (day < d0 || day > d1) continue;
        own[day][d.DeclNum.str()][d.product->FNSCode.str()].push_back(&d);
    }
    for (int i = 0; i < fileRows.Count(); ++i) {
        const TDecl_Obj* o = fileRows.Objects(i);
        if (!o) continue;
        const TDeclaration& d = o->Data;
        files[static_cast<long long>(std::floor(d.DeclDate))][d.DeclNum.str()][d.product->FNSCode.str()].push_back(&d);
    }
    // Without file rows, columns 17 and 18 stay empty and nothing is marked; otherwise every
    // register volume would look like a discrepancy.
    const bool withFiles = fileRows.Count() > 0;
    const TColor light = LightenColor(kDiffColor, 60);
    bool anyDiff = false;
    int number = 0;
    grid.BeginUpdate();
    for (const auto& [day, waybills] : own) {
        const auto fDay = files.find(day);
        for (const auto& [num, kinds] : waybills) {
            const int wr = AddKindRow(grid, crWaybill);
            grid.SetCell(9, wr, "Дата " + DateToStr(static_cast<TDateTime>(day)) + " Накладная " + num);
            GroupCaption(grid, 9, wr, 3);
            long double ownTotal = 0, fileTotal = 0;
            // Stays null when the files have no such waybill on that day. The file volume is then
            // 0, and the whole register volume appears as a negative difference.
            const std::map<std::string, std::vector<const TDeclaration*>>* fKinds = nullptr;
            if (fDay != files.end()) {
                auto fw = fDay->second.find(num);
                if (fw != fDay->second.end()) fKinds = &fw->second;
            }
            bool waybillDiff = false;
            std::vector<int> groupRows{wr};
            for (const auto& [code, rows] : kinds) {
                const int kr = AddKindRow(grid, crKind);
                groupRows.push_back(kr);
                grid.SetCell(10, kr, "Код АП " + code);
                GroupCaption(grid, 10, kr, 2);
                long double fileVol = 0, ownVol = 0;
                if (fKinds) {
                    auto fk = fKinds->find(code);
                    if (fk != fKinds->end())
                        for (const TDeclaration* f : fk->second) fileVol += f->Vol;
                }
                fileTotal += fileVol;
                for (const TDeclaration* d : rows) {
                    const int r = AddKindRow(grid, crDelivery);
                    groupRows.push_back(r);
                    grid.SetCell(0, r, std::to_string(++number));
                    // A form stored with the row wins; one that is zero or negative is replaced by
                    // the form derived from the product code.
                    grid.SetCell(1, r, std::to_string(d->forma > 0 ? d->forma : FormOfProductCode(code)));
                    grid.SetCell(2, r, code);
                    grid.SetCell(3, r, d->SelfKpp.str());
                    grid.SetCell(4, r, d->DeclNum.str());
                    grid.SetCell(5, r, DateToStr(d->DeclDate));
                    grid.SetCell(6, r, d->sal->sInn.str());
                    grid.SetCell(7, r, d->sal->sKpp.str());
                    grid.SetCell(8, r, d->sal->sName.str());
                    grid.SetCell(9, r, d->product->EAN13.str());
                    grid.SetCell(10, r, d->product->Productname.str());
                    grid.SetCell(11, r, Num(d->Amount));
                    grid.SetCell(12, r, Num(d->Vol));
                    grid.SetCell(13, r, d->TM.str());
                    grid.SetCell(14, r, d->product->prod.pName.str());
                    grid.SetCell(15, r, d->product->prod.pInn.str());
                    grid.SetCell(16, r, d->product->prod.pKpp.str());
                    ownVol += d->Vol;
                }
                ownTotal += ownVol;
                grid.SetCell(12, kr, Num(ownVol));
                grid.SetAlignment(12, kr, CellAlign::Right);
                if (withFiles) {
                    grid.SetCell(17, kr, Num(fileVol));
                    grid.SetAlignment(17, kr, CellAlign::Center);
                    // File minus register: 10 in the files against 12.5 in the register gives
                    // "-2,50000", so a negative figure means the register holds more.
                    const long double diff = Round5(fileVol - ownVol);
                    if (diff != 0) {
                        grid.SetCell(18, kr, Num(diff));
                        grid.SetRowColor(kr, kDiffColor);
                        // The paler colour says that the discrepancy lies in a kind below. If the
                        // waybill totals differ too, the full colour replaces it further down; if
                        // one kind is over by 1 and another under by 1, the totals agree and the
                        // pale colour stays.
                        grid.SetRowColor(wr, light);
                        waybillDiff = true;
                    }
                }
            }
            grid.SetCell(12, wr, Num(ownTotal));
            grid.SetAlignment(12, wr, CellAlign::Right);
            if (withFiles) {
                grid.SetCell(17, wr, Num(fileTotal));
                grid.SetAlignment(17, wr, CellAlign::Right);
                const long double diff = Round5(fileTotal - ownTotal);
                if (diff != 0) {
                    grid.SetCell(18, wr, Num(diff));
                    grid.SetRowColor(wr, kDiffColor);
                    waybillDiff = true;
                }
            }
            // The whole group is marked, matching kinds and deliveries included, so the
            // differences filter shows a waybill complete or not at all.
            if (waybillDiff) {
                anyDiff = true;
                for (int r : groupRows) grid.SetCell(kCorrectColMark, r, "1");
            }
        }
    }
    // The footer is an ordinary last row and always carries the mark, otherwise the filter would
    // hide it. Here it gets only the delivery count; its volumes come from CorrectTotals.
    const int fr = AddKindRow(grid, crFooter);
    grid.SetCell(0, fr, std::to_string(number));
    grid.SetCell(kCorrectColMark, fr, "1");
    if (anyDiff) grid.SetRowColor(fr, kDiffColor);
    grid.EndUpdate();
    return anyDiff;
}

// Works from the cell texts and counts shown rows only, so the footer follows the filter. Register
// volume is taken from delivery rows and file volume from waybill rows; adding the other levels as
// well would count the same volume more than once.
void CorrectTotals(TextGrid& grid) {
    long double own = 0, files = 0;
    int footer = -1;
    for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) {
        const auto kind = grid.Object(kCorrectColMark, r);
        if (kind == crFooter) {
            footer = r;
            continue;
        }
        if (!grid.RowShown(r)) continue;
        long double v12 = 0, v17 = 0;
        // An empty cell means no figure, not zero, so it is ruled out before parsing and gives no
        // difference.
        const bool has12 = !grid.Cell(12, r).empty() && grid.TryFloat(12, r, v12);
        const bool has17 = !grid.Cell(17, r).empty() && grid.TryFloat(17, r, v17);
        if (kind == crDelivery && has12) own += v12;
        if (kind == crWaybill && has17) files += v17;
        if ((kind == crWaybill || kind == crKind) && has12 && has17) grid.SetCell(18, r, Num(Round5(v17 - v12)));
    }
    if (footer < 0) return;
    grid.SetCell(12, footer, Num(Round5(own)));
    bool anyFiles = false;
    // Looks at hidden rows too: when the filter hides every waybill, a comparison with files still
    // shows zero totals in the footer and not blanks.
    for (int r = grid.FirstDataRow(); r < footer && !anyFiles; ++r) anyFiles = !grid.Cell(17, r).empty();
    if (anyFiles) {
        grid.SetCell(17, footer, Num(Round5(files)));
        grid.SetCell(18, footer, Num(Round5(files - own)));
    } else {
        // Clears figures that an earlier call may have left in the footer.
        grid.SetCell(17, footer, "");
        grid.SetCell(18, footer, "");
    }
}

// The filter has to be applied before the totals are recomputed, because CorrectTotals asks each
// row whether it is shown. Switching back removes only the filter on the mark column and leaves
// filtering itself active.
void ShowDifferencesOnly(TextGrid& grid, bool only) {
    if (only)
        grid.SetFilter(kCorrectColMark, "1");
    else
        grid.ClearFilter(kCorrectColMark);
    grid.SetFilterActive(true);
    grid.ApplyFilter();
    CorrectTotals(grid);
}

} // namespace dh
