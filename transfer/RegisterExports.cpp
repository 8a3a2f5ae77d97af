/*
 * Saves register grids as text, workbook or dBase files, and other grids as formatted workbooks.
 * For a register, RunRegisterExport asks for a name, settles the format and calls ExportRegister,
 * which picks the writer, turns any exception into false and leaves the user message to its
 * caller. For other grids RunGridExport passes the name to ExportGridAndReport, which saves
 * through ExportGridToExcel and speaks up only when something did not work. Text and dBase files
 * are completed first and then put in place of the target, while workbooks are saved by the
 * workbook class itself.
 */
#include "transfer/RegisterExports.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/SavedFile.h"
#include "core/Progress.h"
#include "platform/text/Text.h"
#include "platform/workbook/Workbook.h"
#include "platform/shell/Shell.h"
#include "platform/shell/TempFiles.h"

namespace dh {

// The position sets the field number, index plus one. The caption is the key by which the grid
// column is found, so it must equal the grid's header exactly; a caption that is not found leaves
// its field blank in every record.
const std::array<TDbfPrihField, 10> ArrDbfPrih = {{
    {"selfkpp", dftCharacter, 9, 0, "КПП объекта"},
    {"wbnumber", dftCharacter, 50, 0, "№ накладной"},
    {"wbdate", dftDate, 8, 0, "Дата накладной"},
    {"salerinn", dftCharacter, 12, 0, "ИНН поставщика"},
    {"salerkpp", dftCharacter, 9, 0, "КПП поставщика"},
    {"ean13", dftCharacter, 13, 0, "Код продукции EAN13"},
    {"amount", dftNumeric, 4, 0, "Кол-во"},
    {"inn", dftCharacter, 12, 0, "ИНН производителя"},
    {"kpp", dftCharacter, 9, 0, "КПП производителя"},
    {"tm", dftCharacter, 50, 0, "№ ТД"},
}};

namespace {

// The register grids' first exported column: column 0 numbers the rows, column 1 is the form.
constexpr int kFirstExportedColumn = 2;

void Step(Progress *bar, long long done, long long total) {
    if (bar)
        StepProgress(*bar, done, total);
}

// Writes the whole text to `path`: beside it, unnamed (else recorded for the start-up
// clean-up) until complete, then put in place.
void WriteFileAtomically(const std::string &path, const std::string &bytes) {
    std::string why;
    if (!shell::WriteFileReplacing(path, bytes, 0644, &why))
        throw ExportError("Не удалось записать файл " + path + ": " + why);
}

std::string ReadFileBytesOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // A file that could not be opened leaves the stream failed but not at its end, and that is the
    // case caught here.
    if (!in.good() && !in.eof())
        throw ExportError("Не удалось прочитать файл " + path);
    return s.str();
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    // The length is compared first; without that the subtraction would wrap around for a name
    // shorter than the tail.
    return s.size() >= tail.size() && text::SameText(s.substr(s.size() - tail.size()), tail);
}

// Looks only at the part after the last slash, so a dot in a folder name does not count. ".txt"
// and "name." have no extension, while "report.2" has one.
bool HasExtension(std::string_view fileName) {
    std::size_t slash = fileName.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    std::size_t dot = base.find_last_of('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < base.size();
}

// Writes one cell into its field of the receipts layout; false when the text does not fit.
bool WriteDbfField(TDbfTable &table, int record, int fieldNumber, const TDbfPrihField &f,
                   const std::string &cell) {
    switch (f.Type) {
    case dftCharacter:
        table.WriteCharacter(record, fieldNumber, cell);
        return true;
    case dftNumeric: {
        long double v = 0;
        // A blank amount is refused rather than written as 0, and a refused cell ends the whole
        // export.
        if (text::Trim(cell).empty() || !TryStrToFloatAny(cell, v))
            return false;
        // Only whole numbers from 0 to kDbfAmountMax pass: 2.5 and -1 are refused. NaN is refused
        // too, since it never equals itself.
        if (v != std::floor(v) || v < 0 || v > kDbfAmountMax)
            return false;
        table.WriteNumeric(record, fieldNumber, static_cast<double>(v));
        return true;
    }
    case dftDate: {
        // An empty or unreadable date is refused like a bad amount; no blank date is written in
        // its place.
        std::optional<TDateTime> d = TryStrToDate(text::Trim(cell));
        if (!d)
            return false;
        table.WriteDate(record, fieldNumber, *d);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Compares with header row 0, skipping the fixed columns. The match is exact, the first one wins,
// and -1 means there is none.
int FindGridColumnByCaption(const TextGrid &grid, std::string_view caption) {
    for (int c = grid.FixedCols(); c < grid.ColCount(); ++c)
        if (grid.Cell(c, 0) == caption)
            return c;
    return -1;
}

bool ExportRegisterText(const std::string &fileName, const TextGrid &grid, Progress *bar) {
    std::string out;
    const int total = grid.RowCount();
    // Row 0 is the header, so the captions are exported as the first line; rows after the last
    // data row are left out.
    for (int r = 0; r <= grid.LastDataRow(); ++r) {
        std::string line;
        for (int c = kFirstExportedColumn; c < grid.ColCount(); ++c) {
            // The tab goes before each cell, not between cells, so every line starts with one:
            // cells "a" and "b" give a tab, a, a tab, b.
            line += '\t';
            line += grid.Cell(c, r);
        }
        // Converted row by row so that the message can name the row, counted with the header as 0.
        // The file is written only after the loop, so a character that cannot be converted leaves
        // an existing target as it was.
        std::optional<std::string> bytes = text::Utf8ToCp1251Strict(line);
        if (!bytes)
            throw ExportError("Строка " + std::to_string(r) +
                              " содержит символ, которого нет в кодировке windows-1251");
        out += *bytes;
        out += "\r\n";
        Step(bar, r, total);
    }
    WriteFileAtomically(fileName, out);
    return true;
}

bool ExportRegisterExcel(const std::string &fileName, const TextGrid &grid, Progress *bar) {
    try {
        wb::Workbook book;
        wb::Sheet &sheet = book.First();
        const int total = grid.RowCount();
        for (int r = 0; r <= grid.LastDataRow(); ++r) {
            // Sheet rows are the grid's plus one, but column numbers are kept, so the first
            // exported column lands in sheet column 2 and nothing is put in column 1.
            for (int c = kFirstExportedColumn; c < grid.ColCount(); ++c)
                sheet.SetText(r + 1, c, "'" + grid.Cell(c, r));
            Step(bar, r, total);
        }
        // The name may gain an "x" here. RunRegisterExport works out the name it shows with the
        // same function, so the two must stay in step.
        book.SaveAs(WorkbookFileName(fileName));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool ExportRegisterDbf(int kind, const std::string &fileName, const TextGrid &grid, Progress *bar) {
    if (kind != fPrihod)
        return true;
    // The table class writes a named file: it is made in the run's private folder, and
    // only the finished bytes go beside the target.
    const std::string &runFolder = shell::RunTempFolder();
    if (runFolder.empty())
        return false;
    // This call settles a free name; the file it made is removed at once and the table creates its
    // own under that name.
    std::string temp = shell::CreateTempFileFor(runFolder + "/export.dbf");
    if (temp.empty())
        return false;
    ::unlink(temp.c_str());
    // Stays false until the target has been replaced. Exceptions are caught inside the function,
    // so the removal of the temporary file at the end is reached after a failure as well.
    bool ok = false;
    try {
        TDbfTable table(temp, dcpPoint, ltTrueFalse, dfYYYYMMDD);
        for (const TDbfPrihField &f : ArrDbfPrih)
            table.AddField(f.Name, f.Type, f.Length, f.Decimals);
        table.CreateTable();
        // The table reports a failed creation by its state, not by an exception; raising here
        // sends it down the common failure path. The text is not shown to anyone.
        if (table.ErrorCode() != 0 || table.IsFileClosed())
            throw ExportError("create");
        // Captions are looked up once, before the rows, and a missing one is kept as -1.
        std::array<int, ArrDbfPrih.size()> columns{};
        for (std::size_t i = 0; i < ArrDbfPrih.size(); ++i)
            columns[i] = FindGridColumnByCaption(grid, ArrDbfPrih[i].Caption);
        const int total = grid.DataRowCount();
        int record = 0;
        bool fits = true;
        // `fits` stands in both loop conditions, so the first refused cell stops everything: one
        // amount of "2.5" means no file at all, not a file short of a row.
        for (int r = grid.FirstDataRow(); fits && r <= grid.LastDataRow(); ++r) {
            table.Append();
            ++record;
            for (std::size_t i = 0; fits && i < ArrDbfPrih.size(); ++i) {
                // Table fields count from 1: ean13, at index 5, is field 6.
                const int field = static_cast<int>(i) + 1;
                if (columns[i] < 0) {
                    // A blank of the field's own kind: spaces for texts, nothing for the rest.
                    if (ArrDbfPrih[i].Type == dftCharacter)
                        table.WriteCharacter(record, field, "");
                    continue;
                }
                fits = WriteDbfField(table, record, field, ArrDbfPrih[i], grid.Cell(columns[i], r));
            }
            Step(bar, record, total);
        }
        // Closed before the file is read back, so that the bytes copied are those of the finished
        // table.
        table.Close();
        // The order of the conditions matters: the target is replaced only after all cells fitted
        // and the table reported no error.
        ok = fits && table.ErrorCode() == 0 && shell::WriteFileReplacing(fileName, ReadFileBytesOf(temp), 0644);
    } catch (const std::exception &) {
        ok = false;
    }
    ::unlink(temp.c_str());
    return ok;
}

bool ExportRegister(int kind, int fileKind, const std::string &fileName, const TextGrid &grid,
                    Progress *bar) {
    bool result = false;
    try {
        switch (fileKind) {
        case efkText:
            result = ExportRegisterText(fileName, grid, bar);
            break;
        case efkExcel:
            result = ExportRegisterExcel(fileName, grid, bar);
            break;
        case efkDbf:
            // Only receipts have a DBF layout: another tab would be told "saved" with no file.
            result = kind == fPrihod && ExportRegisterDbf(kind, fileName, grid, bar);
            break;
        default:
            result = false;
        }
    } catch (const std::exception &) {
        result = false;
    }
    // Done after success and failure alike, so the bar does not stay where a broken export left
    // it.
    if (bar)
        bar->SetPosition(0);
    return result;
}

// The order of the filters is part of the contract: RunRegisterExport takes the index of the
// chosen filter as the file kind, so text, workbook and DBF must stay in the order of the efk
// values.
std::string RegisterExportFilter(int kind) {
    std::string filter = "Экспорт в TXT (*.txt);;Экспорт в XLS (*.xlsx *.xls)";
    if (kind == fPrihod)
        filter += ";;Экспорт в DBF (*.dbf)";
    return filter;
}

// Case does not matter, so "REPORT.XLSX" is a workbook. 0 stands for an extension that has no
// writer.
int ExportFileKindOfName(std::string_view fileName) {
    if (EndsWithNoCase(fileName, ".txt"))
        return efkText;
    if (EndsWithNoCase(fileName, ".xls") || EndsWithNoCase(fileName, ".xlsx"))
        return efkExcel;
    if (EndsWithNoCase(fileName, ".dbf"))
        return efkDbf;
    return 0;
}

// "a.xls" becomes "a.xlsx" and other names stay as they are, so applying it twice gives the same
// name as applying it once.
std::string WorkbookFileName(const std::string &fileName) {
    if (EndsWithNoCase(fileName, ".xls"))
        return fileName + "x";
    return fileName;
}

bool RunRegisterExport(int kind, const TextGrid &grid, FileDialogs &dialogs, Messenger &messenger,
                       Progress *bar) {
    std::string chosen;
    int filterIndex = 0;
    // A cancelled dialog returns false without a message, unlike a failed export, which shows one.
    if (!dialogs.SaveFileAs(kExportDialogTitle, RegisterExportFilter(kind), "", chosen, filterIndex) ||
        chosen.empty())
        return false;
    // The filter chosen decides the kind; a name without that kind's extension gets it.
    // Without a filter the name's extension decides, and a bare name is text.
    const int kinds = kind == fPrihod ? efkDbf : efkExcel;
    // An index outside the filters offered for this tab becomes 0, and the name then decides. DBF
    // counts as a valid index on the receipts tab only.
    int fileKind = filterIndex >= efkText && filterIndex <= kinds ? filterIndex : 0;
    if (fileKind != 0) {
        // The extension is appended, never replaced: "sales.txt" with the workbook filter becomes
        // "sales.txt.xlsx". "sales.xls" already fits that filter and is left for WorkbookFileName.
        if (ExportFileKindOfName(chosen) != fileKind)
            chosen += fileKind == efkText ? ".txt" : fileKind == efkExcel ? ".xlsx" : ".dbf";
    } else {
        if (!HasExtension(chosen))
            chosen += ".txt";
        // A name such as "report.doc" keeps its extension and gets kind 0, so the export fails
        // with the usual message.
        fileKind = ExportFileKindOfName(chosen);
    }
    const std::string written = fileKind == efkExcel ? WorkbookFileName(chosen) : chosen;
    if (ExportRegister(kind, fileKind, chosen, grid, bar)) {
        messenger.ShowMsg(kExportSaved + written, mkInfo);
        return true;
    }
    messenger.ShowMsg(kExportImpossible, mkError);
    return false;
}

// Returns true once the workbook is saved, even if it could not then be opened; `opened` carries
// that second result. Both output pointers may be null and are left untouched when saving fails.
bool ExportGridToExcel(const std::string &fileName, const TextGrid &grid, int firstNumeric, Desktop &desktop,
                       std::string *savedAs, bool *opened) {
    const std::string target = WorkbookFileName(fileName);
    try {
        wb::Workbook book;
        wb::Sheet &sheet = book.First();
        sheet.SetName(kGridExportSheet);

        std::vector<int> columns;
        // Takes the visible columns in their order without column 0, and they close up on the
        // sheet: grid columns 1, 2 and 4 become sheet columns 1, 2 and 3.
        for (int c : grid.VisibleColumns())
            if (c >= 1)
                columns.push_back(c);
        // Counts the header row but not the footer rows.
        const int rows = grid.RowCount() - grid.FooterRows();
        const int width = static_cast<int>(columns.size());

        // The lower bound of 0 matters because a negative count would turn into a huge size.
        std::vector<std::vector<wb::CellValue>> values(static_cast<std::size_t>(std::max(rows, 0)));
        for (int r = 0; r < rows; ++r) {
            auto &line = values[static_cast<std::size_t>(r)];
            line.reserve(columns.size());
            for (int c : columns) {
                const std::string &cell = grid.Cell(c, r);
                long double v = 0;
                // The header and the columns left of firstNumeric go out as text even when they
                // look like numbers, which keeps leading zeros in codes. From firstNumeric on, a
                // blank becomes an empty cell instead of 0, and a number too large for a double
                // stays text.
                if (r == 0 || c < firstNumeric)
                    line.push_back(wb::CellValue::Text(cell));
                else if (text::Trim(cell).empty())
                    line.push_back(wb::CellValue::Empty());
                else if (TryStrToFloatAny(cell, v) && std::isfinite(static_cast<double>(v)))
                    line.push_back(wb::CellValue::Number(static_cast<double>(v)));
                else
                    // Kept as it reads rather than losing the whole export over one cell.
                    line.push_back(wb::CellValue::Text(cell));
            }
        }

        // With no rows or columns there is no range to format, and the workbook is saved with just
        // its named sheet.
        if (rows > 0 && width > 0) {
            for (int j = 0; j < width; ++j) {
                const int g = columns[static_cast<std::size_t>(j)];
                sheet.SetNumberFormat(wb::CellRange(1, j + 1, rows, j + 1),
                                      g < firstNumeric - 1 ? wb::kTextFormat : wb::kThreeDecimals);
            }
            sheet.Fill(1, 1, values);
            const wb::CellRange all(1, 1, rows, width);
            sheet.SetBorders(all);
            sheet.SetHorizontalAlignment(all, wb::HAlign::Center);
            sheet.SetVerticalAlignment(all, wb::VAlign::Top);
            // These are sheet columns, not grid columns. They are set after the whole range was
            // centred, as the centring would otherwise override them; a narrower table skips those
            // it lacks.
            for (int col : {3, 5})
                if (col <= width)
                    sheet.SetHorizontalAlignment(wb::CellRange(1, col, rows, col), wb::HAlign::Left);
        }
        book.SaveAs(target);
    } catch (const std::exception &) {
        return false;
    }
    if (savedAs)
        *savedAs = target;
    // The saved workbook is left for the user in their spreadsheet program.
    const bool shown = desktop.OpenPath(target);
    if (opened)
        *opened = shown;
    return true;
}

bool RunGridExport(const TextGrid &grid, int firstNumeric, FileDialogs &dialogs, Desktop &desktop,
                   Messenger &messenger) {
    std::string chosen;
    if (!dialogs.SaveFile(kExportDialogTitle, "Экспорт в XLS (*.xlsx *.xls)", "", chosen) || chosen.empty())
        return false;
    if (!HasExtension(chosen))
        chosen += ".xlsx";
    return ExportGridAndReport(chosen, grid, firstNumeric, desktop, messenger);
}

bool ExportGridAndReport(const std::string &fileName, const TextGrid &grid, int firstNumeric, Desktop &desktop,
                         Messenger &messenger) {
    std::string saved;
    bool opened = false;
    if (!ExportGridToExcel(fileName, grid, firstNumeric, desktop, &saved, &opened)) {
        messenger.ShowMsg(kExportImpossible, mkError);
        return false;
    }
    // An opened workbook is its own confirmation, so the saved name is reported only when opening
    // failed. The export counts as done in both cases.
    if (!opened)
        ReportSavedFiles(messenger, {saved}, true);
    return true;
}

} // namespace dh
