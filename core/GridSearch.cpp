/*
 * Walks a grid cell by cell to find text, and builds replacing on top of that walk. FindInGrid
 * does the scanning; FindNext adds one restart from the top, while TGridReplace passes an Accept
 * filter that narrows the hits to cells it may change. Both replace operations search from the
 * current cell first and from the top second, and hand new texts to Write, the one place where
 * cells change.
 */
#include "core/GridSearch.h"

#include <algorithm>

#include "core/GlobalUtils.h"
#include "platform/text/Text.h"

namespace dh {

std::string FindPattern(std::string_view typed) { return "*" + std::string(typed) + "*"; }

TGridPos FindInGrid(const TextGrid& grid, int startCol, int startRow, std::string_view pattern,
                    const TGridFindOptions& options) {
    // A negative start row is raised to 0, and since no row then equals startRow, scanning begins
    // at column 0.
    const int first = startRow < 0 ? 0 : startRow;
    for (int r = first; r < grid.RowCount(); ++r) {
        if (!grid.RowShown(r)) continue;
        if (!options.IncludeFixed && !grid.IsDataRow(r)) continue;
        // Only the start row skips columns: with startCol 3 it resumes at 4, while later rows
        // begin at 0.
        const int fromCol = (r == startRow) ? startCol + 1 : 0;
        for (int c = std::max(fromCol, 0); c < grid.ColCount(); ++c) {
            if (options.OnlyColumn >= 0 && c != options.OnlyColumn) continue;
            if (!options.IncludeFixed && c < grid.FixedCols()) continue;
            if (grid.IsHiddenColumn(c)) continue;
            if (!TextGrid::MatchesCondition(grid.Cell(c, r), pattern)) continue;
            // Accept comes last, so the callback is asked only about shown cells whose text
            // already matched.
            if (options.Accept && !options.Accept(c, r)) continue;
            return {c, r};
        }
    }
    return {};
}

TGridPos FindNext(const TextGrid& grid, int curCol, int curRow, std::string_view typed) {
    if (typed.empty()) return {};
    const std::string pattern = FindPattern(typed);
    TGridPos p = FindInGrid(grid, curCol, curRow, pattern);
    // The restart runs to the grid's end, not just to the current cell, so a sole match further
    // down is found again when it is already current.
    if (!p.Found()) p = FindInGrid(grid, 0, 1, pattern);
    return p;
}

std::string ReplaceCountText(int count) { return "Произведено " + std::to_string(count) + " замен"; }

std::string ReplaceAllNoCase(std::string_view s, std::string_view from, std::string_view to, int& count) {
    count = 0;
    // An empty search text would take nothing off `rest`, and the loop could not advance.
    if (from.empty()) return std::string(s);
    std::string out;
    std::string_view rest = s;
    for (;;) {
        // Replacing "bc" by "x" in "abcABC": the first round leaves "ax" in `out` and "ABC" in
        // `rest`, the second gives "axAx" with count 2.
        const std::size_t p = text::FindNoCase(rest, from);
        if (p == std::string_view::npos) break;
        out.append(rest.substr(0, p));
        out.append(to);
        // Upper and lower case of a letter take as many bytes: the match is as long as `from`.
        rest = rest.substr(std::min(rest.size(), p + from.size()));
        ++count;
    }
    out.append(rest);
    return out;
}

bool TGridReplace::Write(int col, int row, const std::string& text) {
    if (WriteCell) {
        // A refusal returns before CellReplaced, which therefore hears only of cells that were
        // really written.
        if (!WriteCell(col, row, text)) return false;
    } else {
        grid_.SetCell(col, row, text);
    }
    if (CellReplaced) CellReplaced(col, row);
    return true;
}

TGridFindOptions TGridReplace::Options(const std::string& from, bool inColumn, int curCol,
                                       const std::set<std::pair<int, int>>* done) const {
    TGridFindOptions o;
    o.IncludeFixed = false;
    o.OnlyColumn = inColumn ? curCol : -1;
    // The search text is captured by value, but `done` as a pointer: the set must outlive the
    // options, and cells inserted later are seen.
    o.Accept = [this, from, done](int c, int r) {
        if (c < grid_.FixedCols() || !grid_.IsDataRow(r)) return false;
        if (done && done->count({c, r})) return false;
        if (Editable && !Editable(c, r)) return false;
        // The pattern treats typed "*" and "?" as wildcards, so "a*b" also matches "axxb"; this
        // literal test drops such hits.
        return text::FindNoCase(grid_.Cell(c, r), from) != std::string_view::npos;
    };
    return o;
}

TGridPos TGridReplace::Next(int col, int row, const std::string& from, bool inColumn, int curCol,
                            const std::set<std::pair<int, int>>* done) const {
    // A column of -1 means no limit in the options, so without this check a column search would
    // spread over the whole table.
    if (inColumn && curCol < 0) return {};
    return FindInGrid(grid_, col, row, FindPattern(from), Options(from, inColumn, curCol, done));
}

TGridReplace::Result TGridReplace::ReplaceOnce(int curCol, int curRow, const std::string& from,
                                               const std::string& to, bool inColumn) {
    Result res;
    if (from.empty()) return res;
    if (from == to) {
        res.What = Outcome::SameText;
        res.Message = kReplaceSameText;
        return res;
    }
    const char* notFound = inColumn ? kReplaceNotFoundColumn : kReplaceNotFoundTable;
    const int startCol = inColumn ? curCol : curCol - 1;
    TGridPos p = Next(startCol, curRow, from, inColumn, curCol);
    if (!p.Found()) {
        p = Next(curCol, 0, from, inColumn, curCol);
        if (p.Found()) {
            // A hit found only by restarting at the top is shown, not written: the user sees the
            // jump before anything there changes.
            res.What = Outcome::Moved;
            res.Current = p;
        } else {
            res.What = Outcome::NotFound;
            res.Message = notFound;
        }
        return res;
    }
    // Only the first occurrence in the cell changes; if WriteCell refuses, the result is Moved
    // with a count of 0.
    const bool written = Write(p.Col, p.Row, ReplaceFirstNoCase(grid_.Cell(p.Col, p.Row), from, to));
    res.What = written ? Outcome::Replaced : Outcome::Moved;
    res.Count = written ? 1 : 0;
    res.Current = p;
    TGridPos next = Next(p.Col, p.Row, from, inColumn, curCol);
    // When this restart finds nothing either, the outcome stays as set above and the message tells
    // that no occurrence is left.
    if (!next.Found()) next = Next(curCol, 0, from, inColumn, curCol);
    if (next.Found())
        res.Current = next;
    else
        res.Message = notFound;
    return res;
}

TGridReplace::Result TGridReplace::ReplaceAll(int curCol, int curRow, const std::string& from,
                                              const std::string& to, bool inColumn) {
    Result res;
    if (from.empty()) return res;
    if (from == to) {
        res.What = Outcome::SameText;
        res.Message = kReplaceSameText;
        return res;
    }
    std::set<std::pair<int, int>> done;
    auto pass = [&](int col, int row) {
        TGridPos p = Next(col, row, from, inColumn, curCol, &done);
        while (p.Found()) {
            int n = 0;
            const std::string text = ReplaceAllNoCase(grid_.Cell(p.Col, p.Row), from, to, n);
            // Marked before writing, even if the write is refused, so the second pass neither
            // retries the cell nor turns a fresh "aa" (from "a") into "aaaa".
            done.insert({p.Col, p.Row});
            if (Write(p.Col, p.Row, text)) {
                // Occurrences are counted, not cells: replacing "a" in "aba" adds 2.
                res.Count += n;
                res.Current = p;
            }
            p = Next(p.Col, p.Row, from, inColumn, curCol, &done);
        }
    };
    pass(inColumn ? curCol : curCol - 1, curRow);
    // The rows above the start are part of the scope as well.
    pass(curCol, 0);
    if (res.Count == 0) {
        res.What = Outcome::NotFound;
        res.Message = inColumn ? kReplaceNotFoundColumn : kReplaceNotFoundTable;
        return res;
    }
    res.What = Outcome::Replaced;
    res.Message = ReplaceCountText(res.Count);
    return res;
}

} // namespace dh
