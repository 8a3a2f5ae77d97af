/*
 * Builds an empty workbook for counted stock and turns a filled copy into current expense and
 * remaining stock in the grid. LoadShOst works in two phases: it reads the lines, notes the faulty
 * ones and collects the row changes, writes the error file, and only then touches the grid. The
 * stock each row had before its first load stays as the data object of its aoOst1 cell, and later
 * loads calculate from it instead of from the number shown.
 */
#include "transfer/BalanceTemplate.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "core/Conversions.h"
#include "core/GlobalUtils.h"
#include "platform/text/Text.h"
#include "platform/workbook/Workbook.h"
#include "register/AutoExpense.h"

namespace fs = std::filesystem;

namespace dh {

namespace {

// Fifteen significant digits with a decimal comma: 12.5 gives "12,5", and from 1e15 up the text
// takes an exponent.
std::string NumberText(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// The stock a grid row had before the first load of a template.
long double StockBeforeLoad(TextGrid& grid, int row) {
    // A kept value wins over the cell, which shows the count after a load. With stock 10 and a
    // first count of 4 the cell holds 4; a second load counting 7 must still give 10 - 7 = 3.
    if (auto kept = grid.DataAs<long double>(aoOst1, row)) return *kept;
    const long double stock = grid.Float(aoOst1, row);
    grid.SetData(aoOst1, row, std::make_shared<long double>(stock));
    return stock;
}

std::string ErrorLine(const TShOstLine& l, const std::string& name, const std::string& note) {
    std::string s = "КПП - " + l.Kpp + ";  EAN13 - " + l.Ean13 + ";  Наименование продукции - " + name +
                    ";  Кол-во " + (l.CountOk ? NumberText(l.Pieces) : l.Count);
    if (!note.empty()) s += ";  " + note;
    return s;
}

} // namespace

void WriteShOstTemplate(const std::string& path) {
    wb::Workbook book;
    wb::Sheet& sh = book.First();
    sh.SetName(kShOstSheet);
    sh.SetText(1, 1, "КПП объекта");
    sh.SetText(1, 2, "Код продукции EAN13");
    sh.SetText(1, 3, "Остаток, шт");
    sh.SetBold(wb::CellRange(1, 1, 1, 3));
    sh.SetColumnWidth(1, 14);
    sh.SetColumnWidth(2, 22);
    sh.SetColumnWidth(3, 14);
    // KPP and EAN13 typed as numbers would lose leading zeros or turn into exponents.
    sh.SetNumberFormat(wb::CellRange(2, 1, 2000, 2), wb::kTextFormat);
    sh.FreezePanes(1, 0);
    book.SaveAs(path);
}

bool SaveShOst(FileDialogs& dialogs, std::string& fileName) {
    fileName.clear();
    const std::string folder = SelectFolder(dialogs, kShOstFolderTitle);
    if (folder.empty()) return false;
    const std::string path = (fs::path(folder) / kShOstFileName).string();
    try {
        WriteShOstTemplate(path);
    } catch (const std::exception&) {
        return false;
    }
    fileName = path;
    return true;
}

std::vector<TShOstLine> ReadShOstLines(const std::string& path) {
    const wb::Workbook book = wb::Workbook::Open(path);
    const wb::Sheet& sh = book.First();
    std::vector<TShOstLine> lines;
    for (int r = 2; r <= wb::kMaxRows; ++r) {
        const std::string ean = sh.Text(r, 2);
        if (ean.empty()) break;
        TShOstLine l;
        l.SheetRow = r;
        l.Kpp = text::Left(sh.Text(r, 1), 9);
        l.Ean13 = text::Left(ean, 13);
        l.Count = sh.Text(r, 3);
        long double v = 0;
        // isfinite refuses an infinity or NaN that converts as a number.
        l.CountOk = TryStrToFloatAny(l.Count, v) && std::isfinite(v) && v >= 0;
        l.Pieces = l.CountOk ? v : 0;
        lines.push_back(std::move(l));
    }
    return lines;
}

bool LoadShOst(std::string& fileName, TextGrid& grid, int& errorCount, const TProductNameOf& productName,
               std::string* error) {
    errorCount = 0;
    std::vector<TShOstLine> lines;
    try {
        lines = ReadShOstLines(fileName);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    if (lines.empty()) {
        if (error) *error = "В файле нет строк остатков";
        return false;
    }

    // The first line of a key is the one used; later ones are listed as repeated.
    std::map<std::string, std::size_t> first;
    std::vector<std::string> notes(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // emplace leaves an existing key alone, so the first line stays in the map. A repeated
        // line gets this note even when its count is bad too.
        if (!first.emplace(lines[i].Key(), i).second)
            notes[i] = "повторная строка";
        else if (!lines[i].CountOk)
            notes[i] = "неверное количество";
    }

    struct Change {
        int Row;
        long double Current, Stock;
    };
    std::vector<Change> changes;
    std::set<std::size_t> used;
    for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) {
        // Must be joined in the same order as TShOstLine::Key, KPP first and no separator.
        const auto it = first.find(grid.Cell(aoKpp, r) + grid.Cell(aoEan, r));
        // Only looks at the kept stock and does not store it, because the load can still fail on
        // the error file.
        const long double stock = grid.DataAs<long double>(aoOst1, r) ? *grid.DataAs<long double>(aoOst1, r)
                                                                      : grid.Float(aoOst1, r);
        if (it == first.end()) {
            changes.push_back({r, stock, 0});
            continue;
        }
        used.insert(it->second);
        const TShOstLine& l = lines[it->second];
        if (!l.CountOk) continue;  // listed; the row keeps what it had
        // Kept stock 10 and count 4 give expense 6 and stock 4.
        changes.push_back({r, stock - l.Pieces, l.Pieces});
    }

    std::vector<std::string> errors;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Skips a line only if it has no note and some grid row took it. A good line that no row
        // matched is therefore listed without a note.
        if (notes[i].empty() && used.count(i)) continue;
        const std::string name = productName ? productName(lines[i].Ean13) : std::string();
        errors.push_back(ErrorLine(lines[i], name, notes[i]));
    }
    std::string errorFile;
    if (!errors.empty()) {
        errorFile = (fs::path(fileName).parent_path() / kShOstErrorFile).string();
        std::string content;
        for (const std::string& e : errors) content += text::Utf8ToCp1251(e) + "\r\n";
        // Comes before the first grid change, so a failed write can still return with the grid as
        // it was.
        if (!WriteFileAtomic(errorFile, content)) {
            if (error) *error = "Не удалось записать файл " + errorFile;
            return false;
        }
    }

    grid.BeginUpdate();
    for (const Change& c : changes) {
        // Has to run before the SetFloat on aoOst1 below, or the new count would be kept as the
        // starting stock.
        StockBeforeLoad(grid, c.Row);
        grid.SetFloat(aoCurrent, c.Row, c.Current);
        grid.SetFloat(aoOst1, c.Row, c.Stock);
    }
    grid.EndUpdate();
    if (!errors.empty()) {
        errorCount = static_cast<int>(errors.size());
        fileName = errorFile;
    }
    return true;
}

} // namespace dh
