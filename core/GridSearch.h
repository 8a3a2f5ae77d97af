#pragma once
// Find and replace on a TextGrid, for the find and replace dialog. Cells are visited left
// to right along a row, then row after row, over the displayed rows and the visible
// columns; a search starts after its start cell, so a search from one column left of a
// cell includes that cell.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/TextGrid.h"

namespace dh {

struct TGridPos {
    int Col = -1;
    int Row = -1;
    bool Found() const { return Col >= 0 && Row >= 0; }
    bool operator==(const TGridPos&) const = default;
};

struct TGridFindOptions {
    bool IncludeFixed = false;  // the fixed rows and columns and the footer too
    int OnlyColumn = -1;        // limits the search to one column
    // Cells that may be found at all; every cell without it.
    std::function<bool(int col, int row)> Accept;
};

// The typed text as the find pattern: "*" before and after.
std::string FindPattern(std::string_view typed);

// The next cell after (startCol, startRow) whose text matches the wildcard pattern (case
// ignored); not found when there is none before the end of the grid.
TGridPos FindInGrid(const TextGrid& grid, int startCol, int startRow, std::string_view pattern,
                    const TGridFindOptions& options = {});

// The find page: from the current cell, then once more from the grid's start (column 0,
// row 1). Not found when the text occurs nowhere.
TGridPos FindNext(const TextGrid& grid, int curCol, int curRow, std::string_view typed);

// Messages of the replace page.
inline constexpr const char* kReplaceNotFoundColumn = "Указанная строка в столбце не найдена";
inline constexpr const char* kReplaceNotFoundTable = "Указанная строка в таблице не найдена";
inline constexpr const char* kReplaceSameText = "Исходная и конечная строка совпадают!\r\nЗамена выполнена не будет";
// "Произведено <n> замен".
std::string ReplaceCountText(int count);

// Replacement in the cells a caller allows: never in a fixed row or column or the footer,
// and only where Editable agrees (the register editor's editable cells). Only cells that
// hold the text (case ignored) are found; wildcard characters count as themselves.
class TGridReplace {
public:
    enum class Outcome {
        Nothing,    // empty search text
        SameText,   // search and replacement equal: nothing done
        NotFound,   // no occurrence (Message holds the scope's text)
        Replaced,   // at least one replacement
        Moved,      // nothing replaced, the current cell moved to the next occurrence
    };
    struct Result {
        Outcome What = Outcome::Nothing;
        int Count = 0;         // replacements made
        TGridPos Current;      // the cell to make current, when found
        std::string Message;   // the warning to show, empty when none
    };

    explicit TGridReplace(TextGrid& grid) : grid_(grid) {}

    std::function<bool(int col, int row)> Editable;
    // Stores a replaced cell's new text, as an edit of the caller's (the register editor
    // checks the cell and counts the edited row); false when refused: the cell keeps its
    // text and counts no replacement. Without it the text goes straight into the cell.
    std::function<bool(int col, int row, const std::string& text)> WriteCell;
    // Runs after each replaced cell was written back.
    std::function<void(int col, int row)> CellReplaced;

    // One replacement, of the first occurrence in the next cell holding the text, then
    // the current cell moves to the occurrence after it. `inColumn` limits everything to
    // the current column.
    Result ReplaceOnce(int curCol, int curRow, const std::string& from, const std::string& to, bool inColumn);
    // Every occurrence in the scope. Each cell is written at most once: the occurrences it
    // held are replaced, and text that a replacement brings in is never searched again, so
    // a replacement containing the search text ends.
    Result ReplaceAll(int curCol, int curRow, const std::string& from, const std::string& to, bool inColumn);

private:
    bool Write(int col, int row, const std::string& text);
    TGridFindOptions Options(const std::string& from, bool inColumn, int curCol,
                             const std::set<std::pair<int, int>>* done) const;
    TGridPos Next(int col, int row, const std::string& from, bool inColumn, int curCol,
                  const std::set<std::pair<int, int>>* done = nullptr) const;

    TextGrid& grid_;
};

// Every occurrence of `from` in `s` (case ignored) replaced by `to`, left to right, the
// replaced text never searched again; `count` receives the number of replacements.
std::string ReplaceAllNoCase(std::string_view s, std::string_view from, std::string_view to, int& count);

} // namespace dh
