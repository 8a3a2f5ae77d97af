// Reader of Excel 97-2003 workbooks through libfreexl: values only (no styles or merges,
// which the library does not report), dates kept as date-formatted serial numbers. The
// library gives formula cells no value; their cached results come from XlsFormulas.
//
// libfreexl reads out of bounds on some damaged files, so it runs in a child process that
// sends the values back through a pipe; a crash there is a damaged file here.
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsFormulas.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <freexl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dh::wb::detail {

namespace {

[[noreturn]] void Damaged(const std::string &path, const std::string &why) {
    throw WorkbookError("Файл " + path + " повреждён или не является книгой Excel (.xls): " + why);
}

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

} // namespace

static Workbook ReadXlsDirect(const std::string &path) {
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

    std::vector<XlsFormulaSheet> formulas;
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            Damaged(path, "файл не читается");
        try {
            formulas = XlsFormulaResults(bytes);
        } catch (const WorkbookError &e) {
            Damaged(path, e.what());
        }
    }

    Workbook out;
    out.RemoveAllSheets();
    for (unsigned int i = 0; i < count && i < 0xFFFF; ++i) {
        auto index = static_cast<unsigned short>(i);
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle.h, index, &name) != FREEXL_OK || !name)
            Damaged(path, "лист без имени");
        Sheet *sheet;
        try {
            sheet = &out.AddSheet(name);
        } catch (const WorkbookError &) {
            Damaged(path, std::string("неверное имя листа \"") + name + "\"");
        }
        if (freexl_select_active_worksheet(handle.h, index) != FREEXL_OK)
            Damaged(path, "лист не читается");
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(handle.h, &rows, &cols) != FREEXL_OK)
            Damaged(path, "размер листа");
        if (rows > static_cast<unsigned>(kMaxRows) || cols > kMaxCols)
            Damaged(path, "размер листа");
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle.h, r, c, &v) != FREEXL_OK)
                    continue;
                int row = static_cast<int>(r) + 1, col = c + 1;
                int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    sheet->SetNumber(row, col, v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    sheet->SetNumber(row, col, v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    if (v.value.text_value)
                        sheet->SetValue(row, col, CellValue::Text(v.value.text_value));
                    break;
                case FREEXL_CELL_DATE:
                    if (v.value.text_value && std::sscanf(v.value.text_value, "%d-%d-%d", &y, &m, &d) == 3)
                        SetDate(*sheet, row, col, SerialFromDate(y, m, d), kDateFormat);
                    break;
                case FREEXL_CELL_DATETIME:
                    if (v.value.text_value &&
                        std::sscanf(v.value.text_value, "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss) == 6)
                        SetDate(*sheet, row, col,
                                SerialFromDate(y, m, d) + (hh * 3600 + mm * 60 + ss) / 86400.0,
                                "dd.mm.yyyy hh:mm:ss");
                    break;
                case FREEXL_CELL_TIME:
                    if (v.value.text_value && std::sscanf(v.value.text_value, "%d:%d:%d", &hh, &mm, &ss) == 3)
                        SetDate(*sheet, row, col, (hh * 3600 + mm * 60 + ss) / 86400.0, "hh:mm:ss");
                    break;
                default:
                    break;
                }
            }
        for (const XlsFormulaSheet &f : formulas) {
            if (f.Name != sheet->Name())
                continue;
            for (const XlsFormulaCell &c : f.Cells) {
                sheet->SetValue(c.Row, c.Col, c.Value);
                if (!c.Format.empty()) {
                    CellStyle st;
                    st.NumberFormat = c.Format;
                    sheet->SetStyle(c.Row, c.Col, st);
                }
            }
            break;
        }
    }
    return out;
}

namespace {

constexpr size_t kMaxReply = 1ull << 30;

void PutU32(std::string &out, uint32_t v) {
    out.append(reinterpret_cast<const char *>(&v), 4);
}
void PutStr(std::string &out, const std::string &s) {
    PutU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// The child's reply: 'S' name, then 'T' row col text / 'N' row col number format /
// 'B' row col byte per cell, per sheet; 'X' message for an error; 'E' at the end.
std::string Encode(const Workbook &wb) {
    std::string out;
    for (size_t i = 0; i < wb.SheetCount(); ++i) {
        const Sheet &s = wb.SheetAt(i);
        out += 'S';
        PutStr(out, s.Name());
        for (const auto &[pos, cell] : s.Cells()) {
            if (cell.Value.Kind == CellKind::Text) {
                out += 'T';
                PutU32(out, static_cast<uint32_t>(pos.first));
                PutU32(out, static_cast<uint32_t>(pos.second));
                PutStr(out, cell.Value.Str);
            } else if (cell.Value.Kind == CellKind::Number) {
                out += 'N';
                PutU32(out, static_cast<uint32_t>(pos.first));
                PutU32(out, static_cast<uint32_t>(pos.second));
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
    out += 'E';
    return out;
}

class Reply {
public:
    Reply(const std::string &path, const std::string &bytes) : path_(path), b_(bytes) {}
    char Tag() { return Take(1)[0]; }
    uint32_t U32() {
        uint32_t v;
        std::memcpy(&v, Take(4), 4);
        return v;
    }
    double Num() {
        double v;
        std::memcpy(&v, Take(8), 8);
        return v;
    }
    std::string Str() {
        uint32_t n = U32();
        return std::string(Take(n), n);
    }

private:
    const char *Take(size_t n) {
        if (b_.size() - pos_ < n)
            Damaged(path_, "чтение прервано");
        const char *p = b_.data() + pos_;
        pos_ += n;
        return p;
    }
    const std::string &path_;
    const std::string &b_;
    size_t pos_ = 0;
};

Workbook Decode(const std::string &path, const std::string &bytes) {
    Reply r(path, bytes);
    Workbook out;
    out.RemoveAllSheets();
    Sheet *sheet = nullptr;
    for (;;) {
        char tag = r.Tag();
        if (tag == 'E')
            break;
        if (tag == 'X')
            throw WorkbookError(r.Str());
        if (tag == 'S') {
            sheet = &out.AddSheet(r.Str());
            continue;
        }
        if (!sheet || (tag != 'T' && tag != 'N' && tag != 'B'))
            Damaged(path, "чтение прервано");
        int row = static_cast<int>(r.U32()), col = static_cast<int>(r.U32());
        if (tag == 'T') {
            sheet->SetValue(row, col, CellValue::Text(r.Str()));
        } else if (tag == 'B') {
            sheet->SetBoolean(row, col, r.Tag() != 0);
        } else {
            double v = r.Num();
            std::string format = r.Str();
            sheet->SetNumber(row, col, v);
            if (!format.empty()) {
                CellStyle st;
                st.NumberFormat = format;
                sheet->SetStyle(row, col, st);
            }
        }
    }
    if (out.SheetCount() == 0)
        Damaged(path, "в книге нет листов");
    return out;
}

bool WriteAll(int fd, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

Workbook ReadXls(const std::string &path) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw WorkbookError("Не удалось прочитать файл " + path + ": " + std::strerror(errno));
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw WorkbookError("Не удалось прочитать файл " + path + ": " + std::strerror(errno));
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(120); // a file that sends the library round in circles ends here
        std::string reply;
        try {
            reply = Encode(ReadXlsDirect(path));
        } catch (const std::exception &e) {
            reply = "X";
            PutStr(reply, e.what());
        }
        bool ok = WriteAll(fds[1], reply);
        ::close(fds[1]);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    std::string bytes;
    char buf[65536];
    bool tooBig = false;
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (bytes.size() + static_cast<size_t>(n) > kMaxReply) {
            tooBig = true;
            ::kill(pid, SIGKILL);
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (tooBig)
        Damaged(path, "слишком много данных");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Damaged(path, "файл не читается");
    return Decode(path, bytes);
}

} // namespace dh::wb::detail
