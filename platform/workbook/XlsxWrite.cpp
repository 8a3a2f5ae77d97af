/*
 * Turns a Workbook into an .xlsx file with libxlsxwriter and lets it replace the target only after
 * the package has been read back. WriteXlsx builds the book in a scratch file: WriteSheet copies
 * sizes, frozen panes, merges and cells of one sheet after another, and a single Formats object,
 * shared by the sheets, turns cell styles into library formats. Closing the workbook assembles the
 * package, CheckPackage then reads it through, and the bytes finally go to the user's path.
 * Failures along the way are thrown as WorkbookError.
 */
#include "platform/workbook/Workbook.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "platform/shell/Shell.h"
#include "platform/shell/TempFiles.h"

namespace dh::wb::detail {

namespace {

// A write the library refuses, such as a cell beyond the sheet's limits, comes back only as a
// code; throwing stops the export instead of losing the cell silently.
void Check(lxw_error err, const std::string &what) {
    if (err != LXW_NO_ERROR)
        throw WorkbookError(what + ": " + lxw_strerror(err));
}

// Equal keys must mean equal formats, so each style field that Formats::For applies has to be in
// here. The flags and alignments take one character each, and the font size, whose length varies,
// goes last. Bold "0.00" without borders or wrap starts as "0.00", \x01, "100".
std::string StyleKey(const CellStyle &s) {
    return s.NumberFormat + '\x01' + char('0' + s.Bold) + char('0' + s.Borders) + char('0' + s.Wrap) +
           char('0' + static_cast<int>(s.Horizontal)) + char('0' + static_cast<int>(s.Vertical)) +
           std::to_string(s.FontSize);
}

// Makes one library format per distinct style, however many cells use it. The workbook owns the
// formats, so the pointers are valid only until it is closed or freed, and nothing is released
// here.
class Formats {
public:
    explicit Formats(lxw_workbook *wb) : wb_(wb) {}
    lxw_format *For(const CellStyle &s) {
        // A null format means "no formatting" to the library; WriteSheet also relies on it to skip
        // empty cells without a style.
        if (s.IsDefault())
            return nullptr;
        std::string key = StyleKey(s);
        auto it = cache_.find(key);
        if (it != cache_.end())
            return it->second;
        lxw_format *f = workbook_add_format(wb_);
        if (!f)
            throw WorkbookError("Не удалось создать формат ячеек");
        if (!s.NumberFormat.empty())
            format_set_num_format(f, SwapSeparators(s.NumberFormat).c_str());
        if (s.Bold)
            format_set_bold(f);
        // A size of zero leaves the library's default font size in place.
        if (s.FontSize > 0)
            format_set_font_size(f, s.FontSize);
        if (s.Borders)
            format_set_border(f, LXW_BORDER_THIN);
        switch (s.Horizontal) {
        case HAlign::General:
            break;
        case HAlign::Left:
            format_set_align(f, LXW_ALIGN_LEFT);
            break;
        case HAlign::Center:
            format_set_align(f, LXW_ALIGN_CENTER);
            break;
        case HAlign::Right:
            format_set_align(f, LXW_ALIGN_RIGHT);
            break;
        }
        switch (s.Vertical) {
        case VAlign::Bottom:
            break;
        case VAlign::Top:
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
            break;
        case VAlign::Center:
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            break;
        }
        if (s.Wrap)
            format_set_text_wrap(f);
        cache_[key] = f;
        return f;
    }

private:
    lxw_workbook *wb_;
    std::map<std::string, lxw_format *> cache_;
};

// The model counts rows and columns from 1 and the library from 0, so positions lose one on the
// way: row 3, column 2 becomes (2, 1), which is B3.
void WriteSheet(lxw_workbook *wb, Formats &formats, const Sheet &sheet) {
    lxw_worksheet *ws = workbook_add_worksheet(wb, sheet.Name().c_str());
    if (!ws)
        throw WorkbookError("Не удалось добавить лист \"" + sheet.Name() + "\"");
    for (const auto &[col, width] : sheet.ColumnWidths())
        Check(worksheet_set_column(ws, static_cast<lxw_col_t>(col - 1), static_cast<lxw_col_t>(col - 1),
                                   width, nullptr),
              "Ширина столбца");
    for (const auto &[row, height] : sheet.RowHeights())
        Check(worksheet_set_row(ws, static_cast<lxw_row_t>(row - 1), height, nullptr), "Высота строки");
    // These are counts, not positions, so nothing is subtracted: one frozen row passes 1, the
    // zero-based index of the first row that scrolls.
    if (sheet.FrozenRows() > 0 || sheet.FrozenCols() > 0)
        worksheet_freeze_panes(ws, static_cast<lxw_row_t>(sheet.FrozenRows()),
                               static_cast<lxw_col_t>(sheet.FrozenCols()));
    // Merges first: the library pads a merged area with blanks, and the cells written
    // afterwards keep their own values and styles.
    for (const CellRange &m : sheet.Merges()) {
        // The merged area takes the style of its top-left cell, or none if the sheet holds no such
        // cell. The text passed is empty because the cell loop below writes the real value.
        const Cell *first = sheet.Find(m.FirstRow, m.FirstCol);
        lxw_format *f = formats.For(first ? first->Style : CellStyle{});
        Check(worksheet_merge_range(
                  ws, static_cast<lxw_row_t>(m.FirstRow - 1), static_cast<lxw_col_t>(m.FirstCol - 1),
                  static_cast<lxw_row_t>(m.LastRow - 1), static_cast<lxw_col_t>(m.LastCol - 1), "", f),
              "Объединение ячеек");
    }
    for (const auto &[pos, cell] : sheet.Cells()) {
        auto r = static_cast<lxw_row_t>(pos.first - 1);
        auto c = static_cast<lxw_col_t>(pos.second - 1);
        lxw_format *f = formats.For(cell.Style);
        const CellValue &v = cell.Value;
        switch (v.Kind) {
        case CellKind::Text:
            Check(worksheet_write_string(ws, r, c, v.Str.c_str(), f), "Запись текста");
            break;
        case CellKind::Number:
            Check(worksheet_write_number(ws, r, c, v.Num, f), "Запись числа");
            break;
        case CellKind::Boolean:
            Check(worksheet_write_boolean(ws, r, c, v.Num != 0, f), "Запись значения");
            break;
        // An empty cell is written only for its style, so that borders, for example, still show.
        case CellKind::Empty:
            if (f)
                Check(worksheet_write_blank(ws, r, c, f), "Запись формата");
            break;
        }
    }
}

// The name of the root element of an XML part, from its first bytes; empty when none.
std::string RootName(const std::string &head) {
    std::size_t at = 0;
    while ((at = head.find('<', at)) != std::string::npos) {
        // Steps over the declaration, comments and a DOCTYPE. In <?xml version="1.0"?><worksheet
        // xmlns="..."> the first '<' is followed by '?', so the search goes on to the second and
        // returns "worksheet".
        if (at + 1 < head.size() && (head[at + 1] == '?' || head[at + 1] == '!')) {
            ++at;
            continue;
        }
        const std::size_t end = head.find_first_of(" \t\r\n/>", at + 1);
        // A name that runs to the end of the kept bytes may be cut, so it counts as none.
        return end == std::string::npos ? std::string() : head.substr(at + 1, end - at - 1);
    }
    return {};
}

// libxlsxwriter writes each part into a temporary file of its own and does not check those
// writes: on a full disk a part is cut short and the package still closes without an
// error. A finished package is therefore read back: every entry must inflate to its CRC,
// and every XML part must end with the end tag of its root element.
void CheckPackage(const std::string &file, const std::string &path) {
    // Always throws, so the code after each call may rely on the check having passed.
    auto fail = [&](const std::string &why) {
        throw WorkbookError("Не удалось сохранить книгу " + path + ": " + why);
    };
    int code = 0;
    zip_t *za = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za)
        fail("книга записана не полностью");
    // Closes the archive on every way out, including the throws from fail; it was only read, so
    // there is nothing to save.
    struct Close {
        zip_t *za;
        ~Close() { zip_discard(za); }
    } closeArchive{za};
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count <= 0)
        fail("книга записана не полностью");
    std::string chunk(64 * 1024, '\0');
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *entry = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        const std::string name = entry ? entry : "";
        zip_file_t *f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!f)
            fail("часть " + name + " не читается");
        constexpr std::size_t kKept = 512;
        std::string head, tail;
        std::size_t total = 0;
        zip_int64_t got = 0;
        // Entries of every type are read to the end, since libzip can compare the CRC only once
        // all the data has been inflated; a mismatch then gives a negative result.
        while ((got = zip_fread(f, chunk.data(), chunk.size())) > 0) {
            total += static_cast<std::size_t>(got);
            const std::string_view part(chunk.data(), static_cast<std::size_t>(got));
            if (head.size() < kKept)
                head.append(part.substr(0, kKept - head.size()));
            // Keeps just the last 512 bytes across reads: after a full chunk, a further 100 bytes
            // make 612, and the oldest 100 are dropped.
            tail.append(part.size() > kKept ? part.substr(part.size() - kKept) : part);
            if (tail.size() > kKept)
                tail.erase(0, tail.size() - kKept);
        }
        // Closed before the result is tested, because fail would leave the entry open.
        zip_fclose(f);
        if (got < 0)
            fail("часть " + name + " повреждена");
        const bool xml = name.size() > 4 && (name.ends_with(".xml") || name.ends_with(".rels"));
        if (!xml)
            continue;
        while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back())))
            tail.pop_back();
        const std::string root = RootName(head);
        // A root without content closes itself: then the part is no longer than its start.
        const bool selfClosed = total <= kKept && tail.ends_with("/>") &&
                                head.find('<', head.find("<" + root) + 1) == std::string::npos;
        if (root.empty() || !(tail.ends_with("</" + root + ">") || selfClosed))
            fail("часть " + name + " записана не полностью");
    }
}

} // namespace

void WriteXlsx(const Workbook &book, const std::string &path) {
    if (book.SheetCount() == 0)
        throw WorkbookError("В книге нет ни одного листа");
    // The library writes to a named file: it writes one in the run's private folder, and
    // the finished bytes go beside the target through a PendingFile, so that a run killed
    // midway leaves nothing in the user's folder.
    const std::string &runFolder = shell::RunTempFolder();
    if (runFolder.empty())
        throw WorkbookError("Не удалось сохранить книгу " + path + ": нет временной папки");
    std::string name;
    const int fd = shell::CreateTempFor(runFolder + "/book.xlsx", name);
    if (fd < 0)
        throw WorkbookError("Не удалось сохранить книгу " + path + ": " + std::strerror(errno));
    ::close(fd);
    // Declared as soon as the scratch file exists, so that success and every later exception both
    // remove it.
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } scratch{name};

    // The parts' temporaries go to the run's folder too, not to the system's default one.
    std::string partsFolder = runFolder;
    // Zeroed options leave constant_memory off. WriteSheet needs that: it writes merges first and
    // then returns to earlier rows, which that mode would already have flushed.
    lxw_workbook_options options{};
    options.tmpdir = partsFolder.data();
    lxw_workbook *wb = workbook_new_opt(name.c_str(), &options);
    if (!wb)
        throw WorkbookError("Не удалось создать книгу " + path);
    try {
        Formats formats(wb);
        for (size_t i = 0; i < book.SheetCount(); ++i)
            WriteSheet(wb, formats, book.SheetAt(i));
    } catch (...) {
        // workbook_close would free the workbook but also write out the half-built book, so it is
        // freed directly here.
        lxw_workbook_free(wb);
        throw;
    }
    // Frees the workbook even when it fails, so wb must not be used or freed after this.
    lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw WorkbookError("Не удалось сохранить книгу " + path + ": " + lxw_strerror(err));
    CheckPackage(name, path);

    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof())
        throw WorkbookError("Не удалось сохранить книгу " + path);
    // A workbook is an ordinary document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::string why;
    // The mode is what an ordinary new file would get: with a umask of 022, 0666 becomes 0644.
    if (!shell::WriteFileReplacing(path, bytes.str(), 0666 & ~mask, &why))
        throw WorkbookError("Не удалось сохранить книгу " + path + ": " + why);
}

} // namespace dh::wb::detail
