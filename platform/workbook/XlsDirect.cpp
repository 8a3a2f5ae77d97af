// Reader of Excel 97-2003 workbooks through libfreexl, run in the helper program: values
// only (no styles or merges, which the library does not report), dates kept as
// date-formatted serial numbers. The library gives formula cells no value; their cached
// results come from XlsFormulas, which also reads the caps from the file before the
// library makes room for what the file declares. The joins of texts whose results the
// file lacks are joined here, from the cells read.
#include "platform/workbook/XlsFormulas.h"
#include "platform/workbook/XlsReader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include <freexl.h>

namespace dh::wb::detail {

namespace {

// Loads a workbook in two passes over the same path. The raw bytes are scanned first for stored
// cell positions and formula results, then libfreexl is opened and asked for the cells at those
// positions. On each sheet the formula results follow the library's cells, and joins come last
// because they read the finished cells. One text budget and one table of shared strings span all
// the sheets. The finished model can be flattened into tagged records, and a frame puts a tag and
// a length before a payload.
[[noreturn]] void Damaged(const std::string &path, const std::string &why) {
    throw WorkbookError("Файл " + path + " повреждён или не является книгой Excel (.xls): " + why);
}

// Closes the library's handle on every way out of ReadXlsDirect, throws included. freexl_open
// writes straight into h, so a handle set by an open that then fails is closed too.
struct Handle {
    const void *h = nullptr;
    ~Handle() {
        if (h)
            freexl_close(h);
    }
};

void SetDate(Sheet &sheet, int r, int c, double serial, const char *format) {
    sheet.SetNumber(r, c, serial);
    CellStyle st;
    st.NumberFormat = format;
    sheet.SetStyle(r, c, st);
}

// Reports at most about a hundred steps of a reading.
class Steps {
public:
    Steps(const Workbook::Progress &progress, long long total) : progress_(progress), total_(total) {
        // At least 1, so that the remainder in Step never divides by zero when total is below 100.
        // A total of 1,000,000 reports every 10,000th step.
        every_ = std::max<long long>(1, total / 100);
    }
    void Step() {
        if (++done_ % every_ == 0 && progress_)
            progress_(done_, total_);
    }

private:
    // Held by reference: the caller's function must outlive this object.
    const Workbook::Progress &progress_;
    long long total_, done_ = 0, every_;
};

// One cell as libfreexl gives it; a text of the shared string table is held once for all
// its cells.
void ReadCell(const void *h, unsigned r, unsigned short c, Sheet &sheet,
              std::unordered_map<const char *, SharedText> &shared, TextBudget &budget) {
    FreeXL_CellValue v;
    // A cell the library cannot give stays empty and does not fail the whole file.
    if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
        return;
    // The library counts rows and columns from 0, the sheet from 1: (0, 0) becomes (1, 1).
    int row = static_cast<int>(r) + 1, col = c + 1;
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    switch (v.type) {
    case FREEXL_CELL_INT:
        sheet.SetNumber(row, col, v.value.int_value);
        break;
    case FREEXL_CELL_DOUBLE:
        sheet.SetNumber(row, col, v.value.double_value);
        break;
    case FREEXL_CELL_TEXT:
        if (v.value.text_value) {
            std::string text = v.value.text_value;
            budget.Take(text.size());
            sheet.SetValue(row, col, CellValue::Text(std::move(text)));
        }
        break;
    case FREEXL_CELL_SST_TEXT:
        if (v.value.text_value) {
            // The key is the address of the text, not its characters, so equal texts at different
            // addresses are held apart. The addresses belong to the library and mean something
            // only while its handle is open.
            auto it = shared.find(v.value.text_value);
            if (it == shared.end())
                it = shared.emplace(v.value.text_value, SharedText(std::string(v.value.text_value))).first;
            // Charged for each cell although the string is held once: 10 bytes shown in 1,000
            // cells take 10,000 from the budget.
            budget.Take(it->second.size());
            sheet.SetValue(row, col, CellValue::Text(it->second));
        }
        break;
    case FREEXL_CELL_DATE:
        // A date that does not yield all three numbers leaves the cell empty.
        if (v.value.text_value && std::sscanf(v.value.text_value, "%d-%d-%d", &y, &m, &d) == 3)
            SetDate(sheet, row, col, SerialFromDate(y, m, d), kDateFormat);
        break;
    case FREEXL_CELL_DATETIME:
        // The time becomes the fraction of the day added to the serial: 12:30:00 is 45,000 /
        // 86,400, about 0.5208.
        if (v.value.text_value &&
            std::sscanf(v.value.text_value, "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss) == 6)
            SetDate(sheet, row, col, SerialFromDate(y, m, d) + (hh * 3600 + mm * 60 + ss) / 86400.0,
                    "dd.mm.yyyy hh:mm:ss");
        break;
    case FREEXL_CELL_TIME:
        // A time alone has no day part, so 06:00:00 is stored as 0.25.
        if (v.value.text_value && std::sscanf(v.value.text_value, "%d:%d:%d", &hh, &mm, &ss) == 3)
            SetDate(sheet, row, col, (hh * 3600 + mm * 60 + ss) / 86400.0, "hh:mm:ss");
        break;
    default:
        break;
    }
}

// A cell's value as a join takes it: a number as a spreadsheet joins it, without its
// date format.
std::string JoinedValue(const Cell *cell) {
    if (!cell)
        return {};
    switch (cell->Value.Kind) {
    case CellKind::Text:
        return cell->Value.Str;
    case CellKind::Number:
        return NumberText(cell->Value.Num);
    case CellKind::Boolean:
        return cell->Value.Num != 0 ? "TRUE" : "FALSE";
    case CellKind::Empty:
        break;
    }
    return {};
}

// The texts of the joins among `cells`, once the sheet holds its other cells. A join that
// takes another join's cell waits for it; joins that take each other stay empty, and so
// does every join that takes one of them.
void JoinTexts(Sheet &sheet, const std::vector<XlsFormulaCell> &cells, TextBudget &budget) {
    // Position of each join -> its index in `cells`; for a repeated position the first one stays.
    std::map<std::pair<int, int>, size_t> joins;
    for (size_t i = 0; i < cells.size(); ++i)
        if (!cells[i].Joined.empty())
            joins.emplace(std::make_pair(cells[i].Row, cells[i].Col), i);
    if (joins.empty())
        return;
    enum : char { New, Open, Done, Failed };
    std::vector<char> state(cells.size(), New);
    // The join whose cell a part takes, or null when the part is literal text (Row is not
    // positive) or names a cell that is no join.
    auto joinAt = [&](const XlsJoinPart &p) -> const size_t * {
        auto it = p.Row > 0 ? joins.find({p.Row, p.Col}) : joins.end();
        return it == joins.end() ? nullptr : &it->second;
    };
    // An explicit stack in place of recursion, so a long chain of joins cannot exhaust the call
    // stack.
    std::vector<size_t> stack;
    for (size_t first = 0; first < cells.size(); ++first) {
        if (cells[first].Joined.empty() || state[first] != New)
            continue;
        stack.push_back(first);
        while (!stack.empty()) {
            const size_t i = stack.back();
            // The first visit only opens a join and puts the joins it needs above it; the second,
            // once those are finished, builds its text. With A1 = B1 & "x", B1 = C1 & "y" and C1
            // holding "q", B1 becomes "qy" first and then A1 "qyx".
            if (state[i] == New) {
                state[i] = Open;
                for (const XlsJoinPart &p : cells[i].Joined)
                    if (const size_t *j = joinAt(p); j && state[*j] == New)
                        stack.push_back(*j);
                continue;
            }
            stack.pop_back();
            // A join needed twice may lie on the stack twice; the later copy finds it finished and
            // is dropped.
            if (state[i] != Open)
                continue;
            // Every join it takes is done now, but one still open (or this one), which
            // takes this one in turn.
            state[i] = Failed;
            size_t size = 0;
            bool joinable = true;
            for (const XlsJoinPart &p : cells[i].Joined) {
                const size_t *j = joinAt(p);
                // A join taking its own cell stops here as well, its state having just been set to
                // Failed. When A1 and B1 take each other, B1 fails on the open A1, then A1 fails
                // on B1.
                if (j && state[*j] != Done) {
                    joinable = false;
                    break;
                }
                size += p.Row > 0 ? JoinedValue(sheet.Find(p.Row, p.Col)).size() : p.Text.size();
            }
            if (!joinable)
                continue;
            // The size is measured beforehand so that an oversized text is refused before it is
            // built.
            budget.Take(size);
            std::string text;
            text.reserve(size);
            for (const XlsJoinPart &p : cells[i].Joined)
                text += p.Row > 0 ? JoinedValue(sheet.Find(p.Row, p.Col)) : p.Text;
            // An empty result leaves the cell as it is, yet the join counts as done, so joins that
            // take it still succeed.
            if (!text.empty())
                sheet.SetValue(cells[i].Row, cells[i].Col, CellValue::Text(std::move(text)));
            state[i] = Done;
        }
    }
}

// Least significant byte first on any machine: 258 gives the bytes 2, 1, 0, 0.
void PutU32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}
// The length in bytes goes first, so the text may hold any byte, zero included.
void PutStr(std::string &out, const std::string &s) {
    PutU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

} // namespace

Workbook ReadXlsDirect(const std::string &path, const Workbook::Progress &progress) {
    // The caps are read from the file before libfreexl sees it.
    std::vector<XlsFormulaSheet> scan;
    {
        // The block releases the file's bytes before the library opens the same path.
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw WorkbookError("Не удалось открыть файл " + path);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            Damaged(path, "файл не читается");
        try {
            scan = XlsFormulaResults(bytes);
        } catch (const WorkbookError &e) {
            Damaged(path, e.what());
        }
    }
    // Points into `scan`, which must not change from here on.
    std::map<std::string, const XlsFormulaSheet *> byName;
    long long total = 0;
    for (const XlsFormulaSheet &f : scan) {
        byName.emplace(f.Name, &f);
        // Counts stored and formula cells alike, matching the calls of Step below.
        total += static_cast<long long>(f.Stored.size() + f.Cells.size());
    }

    Handle handle;
    int rc = freexl_open(path.c_str(), &handle.h);
    if (rc != FREEXL_OK)
        Damaged(path, "код " + std::to_string(rc));
    unsigned int info = 0;
    if (freexl_get_info(handle.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw WorkbookError("Книга " + path + " защищена паролем");
    unsigned int count = 0;
    if (freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0)
        Damaged(path, "в книге нет листов");

    Workbook out;
    // A new workbook already has a sheet, which would shift the indexes and could clash with a
    // name from the file.
    out.RemoveAllSheets();
    std::unordered_map<const char *, SharedText> shared;
    TextBudget budget("Файл " + path + " повреждён или не является книгой Excel (.xls): слишком много текста");
    Steps steps(progress, total);
    // The library takes 16-bit sheet indexes; the bound keeps the cast from wrapping.
    for (unsigned int i = 0; i < count && i < 0xFFFF; ++i) {
        auto index = static_cast<unsigned short>(i);
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle.h, index, &name) != FREEXL_OK || !name)
            Damaged(path, "лист без имени");
        Sheet *sheet;
        try {
            // Raises for an invalid name and for one already used, compared without case.
            sheet = &out.AddSheet(name);
        } catch (const WorkbookError &) {
            Damaged(path, std::string("неверное имя листа \"") + name + "\"");
        }
        // The dimensions and cell values read below are those of the active worksheet, so the
        // selection must come first.
        if (freexl_select_active_worksheet(handle.h, index) != FREEXL_OK)
            Damaged(path, "лист не читается");
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(handle.h, &rows, &cols) != FREEXL_OK)
            Damaged(path, "размер листа");
        if (rows > static_cast<unsigned>(kMaxRows) || cols > kMaxCols)
            Damaged(path, "размер листа");
        auto found = byName.find(sheet->Name());
        if (found != byName.end()) {
            // Only the cells the file stores, not every place of the declared grid.
            for (const auto &[r, c] : found->second->Stored) {
                ReadCell(handle.h, r, c, *sheet, shared, budget);
                steps.Step();
            }
        } else {
            // Widened before multiplying: the largest grid, 1,048,576 by 16,384, has
            // 17,179,869,184 places and would overflow 32 bits.
            if (static_cast<uint64_t>(rows) * cols > kMaxReadCells)
                Damaged(path, "лист объявляет слишком много ячеек");
            for (unsigned int r = 0; r < rows; ++r)
                for (unsigned short c = 0; c < cols; ++c)
                    ReadCell(handle.h, r, c, *sheet, shared, budget);
            continue;
        }
        for (const XlsFormulaCell &c : found->second->Cells) {
            // Only counted here, to keep the progress in step with the total; JoinTexts builds the
            // text after this loop.
            if (!c.Joined.empty()) {
                steps.Step();
                continue;
            }
            if (c.Value.Kind == CellKind::Text)
                budget.Take(c.Value.Str.size());
            sheet->SetValue(c.Row, c.Col, c.Value);
            if (!c.Format.empty()) {
                CellStyle st;
                st.NumberFormat = c.Format;
                sheet->SetStyle(c.Row, c.Col, st);
            }
            steps.Step();
        }
        JoinTexts(*sheet, found->second->Cells, budget);
    }
    return out;
}

// Writes one stream of records, each opened by a letter. A text is written once as 'U' before the
// first 'T' that refers to it by index, and the indexes run on across sheets: two cells sharing a
// text give U, T 0, T 0. Empty cells are left out, and of the styles only the format of number
// cells is kept.
std::string EncodeXlsWorkbook(const Workbook &wb) {
    std::string out;
    std::unordered_map<const std::string *, uint32_t> texts; // a shared text -> its index
    for (size_t i = 0; i < wb.SheetCount(); ++i) {
        const Sheet &s = wb.SheetAt(i);
        out += 'S';
        PutStr(out, s.Name());
        for (const auto &[pos, cell] : s.Cells()) {
            if (cell.Value.Kind == CellKind::Text) {
                const std::string *key = &cell.Value.Str.str();
                auto it = texts.find(key);
                if (it == texts.end()) {
                    it = texts.emplace(key, static_cast<uint32_t>(texts.size())).first;
                    out += 'U';
                    PutStr(out, *key);
                }
                out += 'T';
                PutU32(out, static_cast<uint32_t>(pos.first));
                PutU32(out, static_cast<uint32_t>(pos.second));
                PutU32(out, it->second);
            } else if (cell.Value.Kind == CellKind::Number) {
                out += 'N';
                PutU32(out, static_cast<uint32_t>(pos.first));
                PutU32(out, static_cast<uint32_t>(pos.second));
                // The eight bytes as this machine holds them, so the decoder must use the same
                // byte order and layout of a double.
                out.append(reinterpret_cast<const char *>(&cell.Value.Num), 8);
                PutStr(out, cell.Style.NumberFormat);
            } else if (cell.Value.Kind == CellKind::Boolean) {
                out += 'B';
                PutU32(out, static_cast<uint32_t>(pos.first));
                PutU32(out, static_cast<uint32_t>(pos.second));
                out += cell.Value.Num != 0 ? '\1' : '\0';
            }
        }
    }
    // Written once after the last sheet, so output cut short can be told from a complete one.
    out += 'E';
    return out;
}

// Tag, four bytes of length, then the payload: 3 bytes of payload make a frame of 8. The payload's
// size must fit in 32 bits.
std::string XlsFrame(char tag, std::string_view payload) {
    std::string out(1, tag);
    PutU32(out, static_cast<uint32_t>(payload.size()));
    out += payload;
    return out;
}

} // namespace dh::wb::detail
