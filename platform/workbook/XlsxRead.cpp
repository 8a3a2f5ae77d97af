// Reader of .xlsx workbooks: the package is opened with libzip and its parts parsed with
// libxml2 without network access, DTDs or entity expansion.
#include "platform/workbook/Workbook.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/zip/Zip.h"

namespace dh::wb::detail {

namespace {

// Caps on what a package may make us hold: each part within the archive caps of the zip
// layer (64 MiB, ratio), and at most so many cells and merges in all sheets and shared
// strings (the caps of Workbook.h); a part of 64 MiB holds about kMaxReadCells real cells.
// The counts are taken from the part's text before it is parsed, so a refused part never
// becomes a document tree. The text the cells hold is counted as they are read, a shared
// string once per cell that shows it (the string itself is held once).
constexpr size_t kMaxSharedStrings = 1u << 20; // 1,048,576

// A cap on the elements of one local name, over all the parts counted with it.
struct ElementCap {
    const char *Element;
    size_t Cap;
    // Points to the caller's counter, so one cap can span several parts: ReadXlsx passes the same
    // two counters for each worksheet.
    size_t *Used;
};

// How many elements of local name `local` (with or without a prefix) the text holds.
size_t CountElements(const std::string &xml, const std::string &local) {
    // Takes the name after each '<' up to a blank, '/' or '>'. In a closing tag the '/' comes at
    // once and leaves an empty name, so "<c>5</c>" counts as one "c".
    size_t count = 0;
    for (size_t i = xml.find('<'); i != std::string::npos; i = xml.find('<', i + 1)) {
        size_t b = i + 1, e = b;
        while (e < xml.size() && xml[e] != '>' && xml[e] != '/' && xml[e] != ' ' && xml[e] != '\t' &&
               xml[e] != '\r' && xml[e] != '\n')
            ++e;
        // Moves the start past the prefix: "x:c" is compared as "c".
        for (size_t k = b; k < e; ++k)
            if (xml[k] == ':')
                b = k + 1;
        if (e - b == local.size() && xml.compare(b, local.size(), local) == 0)
            ++count;
    }
    return count;
}

[[noreturn]] void Damaged(const std::string &path, const std::string &why) {
    throw WorkbookError("Файл " + path + " повреждён или не является книгой Excel (.xlsx): " + why);
}

struct DocFreer {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFreer>;

// The open archive together with the path its error messages name. Failures throw WorkbookError
// through Damaged; only a part that is absent comes back as null.
class Package {
public:
    explicit Package(const std::string &path) : path_(path), zip_(path) {
        if (!zip_.IsOpen())
            Damaged(path, "архив не читается");
    }

    bool Has(const std::string &name) const { return zip_.Has(name); }

    // The part parsed, or null when the package has no such part. Each cap holds the
    // elements of its name, with those already counted in `Used`, to `Cap`; `Used` grows
    // by the part's count.
    Doc Parse(const std::string &name, std::initializer_list<ElementCap> caps = {}) const {
        // Absence is left to the caller to judge: a workbook without styles is still read, while a
        // missing worksheet part ends the reading.
        if (!zip_.Has(name))
            return nullptr;
        std::string bytes;
        std::string why;
        if (!zip_.Read(name, bytes, &why))
            Damaged(path_, name + ": " + why);
        for (const ElementCap &c : caps) {
            // The count includes what earlier parts used. With 10 cells counted before and 5 in
            // this part, 15 is held against the cap and becomes the new count.
            size_t n = CountElements(bytes, c.Element) + *c.Used;
            if (n > c.Cap)
                Damaged(path_, name + ": слишком много элементов " + c.Element);
            *c.Used = n;
        }
        // Entity substitution is not asked for, and the network is barred. The size fits an int
        // because the zip layer holds a part to 64 MiB.
        xmlDoc *doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc)
            Damaged(path_, name + " не разбирается как XML");
        // Ownership is taken before the checks below, so that the tree is freed when one of them
        // throws.
        Doc owned(doc);
        // Parts of a workbook never carry a DTD; refusing one keeps entity tricks out.
        if (doc->intSubset || doc->extSubset)
            Damaged(path_, name + " содержит DTD");
        if (!xmlDocGetRootElement(doc))
            Damaged(path_, name);
        return owned;
    }

private:
    std::string path_;
    zip::ArchiveReader zip_;
};

// libxml2 keeps the namespace prefix apart from the name, so "x:row" and "row" both match "row".
// Null and nodes that are not elements give false.
bool Is(const xmlNode *n, const char *local) {
    return n && n->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char *>(n->name), local) == 0;
}

// Direct children only, in document order. A null parent gives an empty list, so lookups can be
// nested without testing each level.
std::vector<xmlNode *> Children(const xmlNode *n, const char *local) {
    std::vector<xmlNode *> out;
    if (!n)
        return out;
    for (xmlNode *c = n->children; c; c = c->next)
        if (Is(c, local))
            out.push_back(c);
    return out;
}

// The first match among the direct children, or null; a null parent gives null, as in
// Child(Child(views, "sheetView"), "pane").
xmlNode *Child(const xmlNode *n, const char *local) {
    if (!n)
        return nullptr;
    for (xmlNode *c = n->children; c; c = c->next)
        if (Is(c, local))
            return c;
    return nullptr;
}

// An attribute by its local name, whatever its namespace; `nsTail` narrows to a
// namespace whose URI ends so (the relationship id).
bool Attr(const xmlNode *n, const char *local, std::string &out, const char *nsTail = nullptr) {
    // Without `nsTail` only attributes outside a namespace match, so a plain "id" is not confused
    // with a prefixed one. `out` changes only when the attribute is found.
    for (xmlAttr *a = n ? n->properties : nullptr; a; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char *>(a->name), local) != 0)
            continue;
        if (nsTail) {
            if (!a->ns || !a->ns->href)
                continue;
            // Comparing the end of the URI accepts both the transitional and the strict form of
            // the relationships namespace.
            std::string href = reinterpret_cast<const char *>(a->ns->href);
            std::string tail = nsTail;
            if (href.size() < tail.size() || href.compare(href.size() - tail.size(), tail.size(), tail) != 0)
                continue;
        } else if (a->ns) {
            continue;
        }
        // The result is a copy that must be freed with xmlFree, and it is null for an empty
        // attribute, which then reads as an empty text.
        xmlChar *v = xmlNodeListGetString(a->doc, a->children, 1);
        out = v ? reinterpret_cast<const char *>(v) : "";
        xmlFree(v);
        return true;
    }
    return false;
}

// The default stands in for a missing attribute only; one that is present but empty gives the
// empty text.
std::string AttrOr(const xmlNode *n, const char *local, const std::string &def = {}) {
    std::string v;
    return Attr(n, local, v) ? v : def;
}

std::string TextOf(const xmlNode *n) {
    std::string out;
    if (!n)
        return out;
    for (xmlNode *c = n->children; c; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            out += reinterpret_cast<const char *>(c->content);
    return out;
}

bool Flag(const std::string &v) {
    return v == "1" || v == "true";
}

// from_chars ignores the locale, so the decimal sign is a point on every system. It takes no
// leading '+', which is skipped here, and the whole trimmed text must be used up: " +1.5 " gives
// 1.5, "1.5x" fails.
bool ToDouble(const std::string &s, double &v) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    if (b == std::string::npos)
        return false;
    const char *first = s.data() + b;
    const char *last = s.data() + e + 1;
    if (*first == '+')
        ++first;
    auto res = std::from_chars(first, last, v);
    return res.ec == std::errc() && res.ptr == last;
}

// The whole text must be a number in range. An empty text, "12 " with its blank and an overflowing
// value all give `def`, which lets callers pass -1 to mark a bad index.
long ToLong(const std::string &s, long def) {
    long v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    return res.ec == std::errc() && res.ptr == s.data() + s.size() ? v : def;
}

// A rich or plain string item: the text runs, without the phonetic guides.
std::string StringItem(const xmlNode *si) {
    std::string out;
    for (xmlNode *c = si->children; c; c = c->next) {
        if (Is(c, "t"))
            out += TextOf(c);
        else if (Is(c, "r"))
            out += TextOf(Child(c, "t"));
    }
    return out;
}

// The file stores these formats by number alone, without their text. The codes use the file's
// separators, as custom ones do, and ReadStyles converts both alike. An id not listed gives the
// empty, general format.
std::string BuiltinFormat(long id) {
    switch (id) {
    case 0:
        return "";
    case 1:
        return "0";
    case 2:
        return "0.00";
    case 3:
        return "#,##0";
    case 4:
        return "#,##0.00";
    case 9:
        return "0%";
    case 10:
        return "0.00%";
    case 11:
        return "0.00E+00";
    case 12:
        return "# ?/?";
    case 13:
        return "# ?\?/?\?";
    // The short date follows the system's settings; here it is the program's.
    case 14:
        return kDateFormat;
    case 15:
        return "d-mmm-yy";
    case 16:
        return "d-mmm";
    case 17:
        return "mmm-yy";
    case 18:
        return "h:mm AM/PM";
    case 19:
        return "h:mm:ss AM/PM";
    case 20:
        return "h:mm";
    case 21:
        return "h:mm:ss";
    case 22:
        return "dd.mm.yyyy h:mm";
    case 37:
        return "#,##0 ;(#,##0)";
    case 38:
        return "#,##0 ;[Red](#,##0)";
    case 39:
        return "#,##0.00;(#,##0.00)";
    case 40:
        return "#,##0.00;[Red](#,##0.00)";
    case 45:
        return "mm:ss";
    case 46:
        return "[h]:mm:ss";
    case 47:
        return "mmss.0";
    case 48:
        return "##0.0E+0";
    case 49:
        return "@";
    default:
        return "";
    }
}

struct Styles {
    std::vector<CellStyle> xfs;
    // `index` is a cell's "s" attribute. Null for anything outside the table, -1 included, so such
    // a cell stays without a style.
    const CellStyle *At(long index) const {
        return index >= 0 && static_cast<size_t>(index) < xfs.size() ? &xfs[static_cast<size_t>(index)]
                                                                     : nullptr;
    }
};

// Number formats, fonts and borders are gathered first because each "xf" only refers to them,
// formats by id and the other two by position. A null document gives an empty table.
Styles ReadStyles(const xmlDoc *doc) {
    Styles out;
    if (!doc)
        return out;
    xmlNode *root = xmlDocGetRootElement(const_cast<xmlDoc *>(doc));
    std::map<long, std::string> custom;
    for (xmlNode *f : Children(Child(root, "numFmts"), "numFmt"))
        custom[ToLong(AttrOr(f, "numFmtId"), -1)] = AttrOr(f, "formatCode");
    struct Font {
        bool bold = false;
        double size = 0;
    };
    std::vector<Font> fonts;
    for (xmlNode *f : Children(Child(root, "fonts"), "font")) {
        Font font;
        // The element alone means bold; only a "val" of 0 or false turns it off.
        if (xmlNode *b = Child(f, "b"))
            font.bold = AttrOr(b, "val", "1") != "0" && AttrOr(b, "val", "1") != "false";
        if (xmlNode *sz = Child(f, "sz"))
            ToDouble(AttrOr(sz, "val"), font.size);
        fonts.push_back(font);
    }
    // The default font's size is no setting of a cell.
    double baseSize = fonts.empty() ? 0 : fonts[0].size;
    std::vector<bool> borders;
    for (xmlNode *b : Children(Child(root, "borders"), "border")) {
        // CellStyle is given a single flag for borders, so it is set only when all four sides have
        // a line. A side that is missing reads as an empty style and clears it.
        bool all = true;
        for (const char *side : {"left", "right", "top", "bottom"}) {
            std::string style = AttrOr(Child(b, side), "style");
            if (style.empty() || style == "none")
                all = false;
        }
        // One entry for each element, bordered or not, because "borderId" counts positions.
        borders.push_back(all);
    }
    for (xmlNode *xf : Children(Child(root, "cellXfs"), "xf")) {
        CellStyle s;
        long fmt = ToLong(AttrOr(xf, "numFmtId", "0"), 0);
        auto it = custom.find(fmt);
        std::string code = it != custom.end() ? it->second : BuiltinFormat(fmt);
        // Brings the named general format to the same empty code that id 0 gives.
        if (code == "General")
            code.clear();
        s.NumberFormat = SwapSeparators(code);
        long font = ToLong(AttrOr(xf, "fontId", "0"), 0);
        if (font >= 0 && static_cast<size_t>(font) < fonts.size()) {
            s.Bold = fonts[static_cast<size_t>(font)].bold;
            double size = fonts[static_cast<size_t>(font)].size;
            if (size != baseSize)
                s.FontSize = size;
        }
        long border = ToLong(AttrOr(xf, "borderId", "0"), 0);
        if (border >= 0 && static_cast<size_t>(border) < borders.size())
            s.Borders = borders[static_cast<size_t>(border)];
        if (xmlNode *al = Child(xf, "alignment")) {
            std::string h = AttrOr(al, "horizontal"), v = AttrOr(al, "vertical");
            if (h == "left")
                s.Horizontal = HAlign::Left;
            else if (h == "center" || h == "centerContinuous")
                s.Horizontal = HAlign::Center;
            else if (h == "right")
                s.Horizontal = HAlign::Right;
            if (v == "top")
                s.Vertical = VAlign::Top;
            else if (v == "center")
                s.Vertical = VAlign::Center;
            s.Wrap = Flag(AttrOr(al, "wrapText"));
        }
        // Added whatever the entry holds, since cells refer to styles by their position here.
        out.xfs.push_back(s);
    }
    return out;
}

// "2016-04-05" or "2016-04-05T10:20:30" as a serial day number.
bool IsoDate(const std::string &s, double &serial) {
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    // sscanf returns how many fields it filled: 3 for a date alone, and the time then stays at
    // zero. A time of 12:00:00 adds 43200 / 86400.0 = 0.5. Text after the seconds is ignored.
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &m, &d, &hh, &mm, &ss);
    if (n < 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    serial = SerialFromDate(y, m, d) + (hh * 3600 + mm * 60 + ss) / 86400.0;
    return true;
}

// Turns a relationship's target into a part name. A target with a leading slash counts from the
// package root and loses the slash, as archive names have none. Others count from the folder of
// `base`: "worksheets/sheet1.xml" in "xl/workbook.xml" gives "xl/worksheets/sheet1.xml".
std::string Resolve(const std::string &base, const std::string &target) {
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    std::string dir = base.substr(0, base.rfind('/') + 1);
    std::string joined = dir + target;
    // Fold "x/../" so that "../media" style targets name the right part.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= joined.size()) {
        size_t e = joined.find('/', pos);
        if (e == std::string::npos)
            e = joined.size();
        std::string part = joined.substr(pos, e - pos);
        // A step up with nothing left to drop is ignored, so the name stays within the package.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = e + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

struct Rel {
    std::string type, target;
};

// The relationships of a part, by id. "xl/workbook.xml" has them in "xl/_rels/workbook.xml.rels",
// and an empty `part` names the package's own "_rels/.rels". Without such a part the map is empty.
std::map<std::string, Rel> ReadRels(const Package &pkg, const std::string &part) {
    std::map<std::string, Rel> out;
    size_t slash = part.rfind('/');
    std::string relsName = (slash == std::string::npos ? std::string() : part.substr(0, slash + 1)) +
                           "_rels/" + (slash == std::string::npos ? part : part.substr(slash + 1)) + ".rels";
    Doc doc = pkg.Parse(relsName);
    if (!doc)
        return out;
    for (xmlNode *r : Children(xmlDocGetRootElement(doc.get()), "Relationship")) {
        // External targets are not parts of the package, so they must not be resolved as names in
        // it.
        if (AttrOr(r, "TargetMode") == "External")
            continue;
        out[AttrOr(r, "Id")] = {AttrOr(r, "Type"), Resolve(part, AttrOr(r, "Target"))};
    }
    return out;
}

bool EndsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Fills `sheet` from one worksheet part: frozen panes, column widths, rows with their cells, then
// merges. The shared strings and styles must be complete beforehand, since cells refer to them by
// index. `budget` is the caller's and goes on counting from sheet to sheet.
void ReadSheet(const std::string &path, const xmlDoc *doc, const std::vector<SharedText> &strings,
               const Styles &styles, bool date1904, TextBudget &budget, Sheet &sheet) {
    xmlNode *root = xmlDocGetRootElement(const_cast<xmlDoc *>(doc));
    if (!Is(root, "worksheet"))
        Damaged(path, "лист без содержимого");
    if (xmlNode *views = Child(root, "sheetViews"))
        if (xmlNode *pane = Child(Child(views, "sheetView"), "pane")) {
            std::string state = AttrOr(pane, "state");
            if (state == "frozen" || state == "frozenSplit") {
                // In a frozen pane the splits are counts of columns and rows; in a pane that is
                // only split they are distances, which is why other states are passed over.
                double x = 0, y = 0;
                ToDouble(AttrOr(pane, "xSplit", "0"), x);
                ToDouble(AttrOr(pane, "ySplit", "0"), y);
                // The range is tested before the casts, because converting a double that does not
                // fit an int is undefined. NaN fails the test as well.
                if (x >= 0 && y >= 0 && x < kMaxCols && y < kMaxRows)
                    sheet.FreezePanes(static_cast<int>(y), static_cast<int>(x));
            }
        }
    for (xmlNode *col : Children(Child(root, "cols"), "col")) {
        long first = ToLong(AttrOr(col, "min"), 0), last = ToLong(AttrOr(col, "max"), 0);
        double width = 0;
        if (!Flag(AttrOr(col, "customWidth")) || !ToDouble(AttrOr(col, "width"), width))
            continue;
        if (first < 1 || last < first || last > kMaxCols || width < 0 || width > 255)
            continue;
        // The file holds the width with the cell padding of the default font (5 pixels
        // of a 7-pixel digit); the width a user sets and sees is without it.
        double px = std::round(width * 7);
        // A stored 9.140625 is 64 pixels and gives (64 - 5) / 7, about 8.43. Below 12 pixels the
        // width shrinks in proportion, 6 pixels giving 0.5; at 12 both formulas give 1, so there
        // is no jump.
        width = px >= 12 ? (px - 5) / 7 : px / 12;
        width = std::round(width * 100) / 100;
        // A width over the rest of the sheet is the default width, not one per column.
        if (last - first > 1024)
            continue;
        for (long c = first; c <= last; ++c)
            sheet.SetColumnWidth(static_cast<int>(c), width);
    }
    int rowNo = 0;
    for (xmlNode *row : Children(Child(root, "sheetData"), "row")) {
        // The row number is optional: a row without one follows the row before it, and the first
        // is row 1.
        rowNo = static_cast<int>(ToLong(AttrOr(row, "r"), rowNo + 1));
        if (rowNo < 1 || rowNo > kMaxRows)
            Damaged(path, "неверный номер строки");
        double height = 0;
        if (Flag(AttrOr(row, "customHeight")) && ToDouble(AttrOr(row, "ht"), height) && height >= 0 &&
            height <= 409)
            sheet.SetRowHeight(rowNo, height);
        int colNo = 0;
        for (xmlNode *c : Children(row, "c")) {
            std::string ref;
            // A cell without an address stands right of the one before it. When it has an address,
            // both its row and its column are taken from there.
            int r = rowNo, cc = colNo + 1;
            if (Attr(c, "r", ref) && !ParseCellRef(ref, r, cc))
                Damaged(path, "неверный адрес ячейки " + ref);
            colNo = cc;
            if (cc < 1 || cc > kMaxCols)
                Damaged(path, "неверный адрес ячейки");
            std::string s;
            // The style comes before the value for two reasons: a cell without a value still gets
            // its style, and the number branch below looks at the format to tell dates.
            if (Attr(c, "s", s))
                if (const CellStyle *st = styles.At(ToLong(s, -1)); st && !st->IsDefault())
                    sheet.SetStyle(r, cc, *st);
            std::string type = AttrOr(c, "t", "n");
            xmlNode *v = Child(c, "v");
            std::string text = TextOf(v);
            if (type == "inlineStr") {
                if (xmlNode *is = Child(c, "is")) {
                    std::string item = StringItem(is);
                    budget.Take(item.size());
                    sheet.SetValue(r, cc, CellValue::Text(std::move(item)));
                }
            } else if (!v) {
                continue;
            } else if (type == "s") {
                // The value of such a cell is an index into the shared strings. Text that is no
                // number becomes -1 and fails the range check.
                long i = ToLong(text, -1);
                if (i < 0 || static_cast<size_t>(i) >= strings.size())
                    Damaged(path, "нет строки " + text);
                const SharedText &item = strings[static_cast<size_t>(i)];
                budget.Take(item.size());
                sheet.SetValue(r, cc, CellValue::Text(item));
            } else if (type == "str" || type == "e") {
                // "str" is the text result of a formula and "e" an error such as #DIV/0!; both are
                // kept as the text shown.
                budget.Take(text.size());
                sheet.SetValue(r, cc, CellValue::Text(text));
            } else if (type == "b") {
                sheet.SetBoolean(r, cc, Flag(text));
            } else if (type == "d") {
                double serial = 0;
                if (!IsoDate(text, serial))
                    Damaged(path, "неверная дата " + text);
                sheet.SetNumber(r, cc, serial);
                // Without a date format the serial would show as a bare number, so one is added
                // and the rest of the style is kept. SetNumber has run already, so the cell is
                // there to be found.
                if (const Cell *cell = sheet.Find(r, cc); !IsDateFormat(cell->Style.NumberFormat)) {
                    CellStyle st = cell->Style;
                    st.NumberFormat = kDateFormat;
                    sheet.SetStyle(r, cc, st);
                }
            } else {
                // Type "n" and any unknown type end here. In a 1904 workbook day 0 is 1 January
                // 1904, which is 1462 counted from 1900, so a stored 0 becomes 1462. Only cells
                // with a date format are moved; other numbers are not days.
                double num = 0;
                if (text.empty())
                    continue;
                // from_chars also reads "inf" and "nan", hence the test for a finite value.
                if (!ToDouble(text, num) || !std::isfinite(num))
                    Damaged(path, "неверное число " + text);
                // The model counts dates from 1900 only, so 1904 dates are moved over.
                if (date1904 && IsDateFormat(sheet.Find(r, cc) ? sheet.Find(r, cc)->Style.NumberFormat : ""))
                    num += 1462;
                sheet.SetNumber(r, cc, num);
            }
        }
    }
    // Collected first and handed over in one call, so AddMerges sees the sheet's merges together.
    std::vector<CellRange> merges;
    for (xmlNode *m : Children(Child(root, "mergeCells"), "mergeCell")) {
        std::string ref = AttrOr(m, "ref");
        size_t colon = ref.find(':');
        int r1, c1, r2, c2;
        // A range needs both corners: "A1:B2" is taken, while a lone "A1" is refused as damaged.
        if (colon == std::string::npos || !ParseCellRef(ref.substr(0, colon), r1, c1) ||
            !ParseCellRef(ref.substr(colon + 1), r2, c2))
            Damaged(path, "неверное объединение " + ref);
        merges.emplace_back(r1, c1, r2, c2);
    }
    // Spreadsheets never write merges that overlap.
    try {
        sheet.AddMerges(merges);
    } catch (const WorkbookError &e) {
        // Raised again through Damaged so that the message names the file.
        Damaged(path, e.what());
    }
}

} // namespace

// Follows the package's relationships to the workbook part, and that part's own to the shared
// strings, styles and worksheets. Strings and styles are loaded before the first worksheet because
// cells hold only indexes into them. Missing strings or styles leave empty tables; a missing
// workbook part, or a worksheet that is listed but absent, raises WorkbookError.
Workbook ReadXlsx(const std::string &path) {
    Package pkg(path);
    // The usual name, kept when the package's relationships do not name another.
    std::string bookPart = "xl/workbook.xml";
    for (const auto &[id, rel] : ReadRels(pkg, ""))
        if (EndsWith(rel.type, "/officeDocument"))
            bookPart = rel.target;
    Doc book = pkg.Parse(bookPart);
    if (!book)
        Damaged(path, "нет описания книги");
    xmlNode *root = xmlDocGetRootElement(book.get());
    if (!Is(root, "workbook"))
        Damaged(path, "нет описания книги");
    bool date1904 = Flag(AttrOr(Child(root, "workbookPr"), "date1904"));

    std::map<std::string, Rel> rels = ReadRels(pkg, bookPart);
    std::string stringsPart, stylesPart;
    for (const auto &[id, rel] : rels) {
        if (EndsWith(rel.type, "/sharedStrings"))
            stringsPart = rel.target;
        else if (EndsWith(rel.type, "/styles"))
            stylesPart = rel.target;
    }
    // One entry for each "si", empty ones included, so that positions match the indexes in the
    // cells.
    std::vector<SharedText> strings;
    size_t stringCount = 0;
    if (!stringsPart.empty())
        if (Doc doc = pkg.Parse(stringsPart, {{"si", kMaxSharedStrings, &stringCount}}))
            for (xmlNode *si : Children(xmlDocGetRootElement(doc.get()), "si"))
                strings.emplace_back(StringItem(si));
    // ReadStyles copies what it needs: the parsed document is a temporary that is freed as soon as
    // the call below is over.
    Styles styles;
    if (!stylesPart.empty())
        styles = ReadStyles(pkg.Parse(stylesPart).get());

    Workbook out;
    out.RemoveAllSheets();
    // Declared outside the loop, as is the budget, so the caps hold for the workbook as a whole
    // and not for each sheet.
    size_t cells = 0, merges = 0;
    TextBudget budget("Файл " + path + " повреждён или не является книгой Excel (.xlsx): слишком много текста");
    for (xmlNode *s : Children(Child(root, "sheets"), "sheet")) {
        std::string id;
        if (!Attr(s, "id", id, "relationships"))
            continue;
        auto it = rels.find(id);
        // Entries of other kinds, such as chart sheets, have no cells to read and are passed over.
        if (it == rels.end() || !EndsWith(it->second.type, "/worksheet"))
            continue;
        Doc doc = pkg.Parse(it->second.target, {{"c", kMaxReadCells, &cells}, {"mergeCell", kMaxReadMerges, &merges}});
        if (!doc)
            Damaged(path, "нет листа " + it->second.target);
        std::string name = AttrOr(s, "name");
        Sheet *sheet;
        // A name that AddSheet refuses is reported as damage to the file, with the name in the
        // message.
        try {
            sheet = &out.AddSheet(name);
        } catch (const WorkbookError &) {
            Damaged(path, "неверное имя листа \"" + name + "\"");
        }
        ReadSheet(path, doc.get(), strings, styles, date1904, budget, *sheet);
    }
    // Can also happen when the workbook lists sheets but each was passed over above.
    if (out.SheetCount() == 0)
        Damaged(path, "в книге нет листов");
    return out;
}

} // namespace dh::wb::detail
