#pragma once
// The cached results of the formula cells of an Excel 97-2003 workbook, read from the
// workbook stream of its compound file (libfreexl reports formula cells as empty).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/workbook/Workbook.h"

namespace dh::wb::detail {

// A piece of a text joined with "&": a cell (1-based) when Row > 0, else the text.
struct XlsJoinPart {
    std::string Text;
    int Row = 0, Col = 0;
};

struct XlsFormulaCell {
    int Row = 0, Col = 0; // 1-based
    CellValue Value;      // a number, text or boolean; error results are left out
    std::string Format;   // a date format in the program's notation for dates, else empty
    // A formula whose last step joins texts ("&") and whose stored result is a number:
    // LibreOffice Calc writes the result of such a formula as the number 0 when it kept
    // the result it loaded, and shows the joined text once it calculates again. Its
    // pieces, when the formula joins nothing but texts, numbers, booleans and cells of its
    // sheet, for the text to be joined once the sheet's cells are read; Value is then
    // empty. A join of other values (of functions, ranges, other sheets) reads as an empty
    // cell, as an error result does; a formula whose tokens this reader does not follow
    // keeps its stored result.
    std::vector<XlsJoinPart> Joined;
};

struct XlsFormulaSheet {
    std::string Name; // UTF-8, as the workbook names the worksheet
    std::vector<XlsFormulaCell> Cells;
    // The cells the worksheet stores a value record for (numbers, texts, booleans and
    // errors, not formulas), 0-based as libfreexl counts them, in the order of the file.
    std::vector<std::pair<uint32_t, uint16_t>> Stored;
    // The grid its DIMENSION record declares: rows past the last times columns past the last.
    uint64_t DeclaredCells = 0;
};

// Reads the whole file's bytes; worksheets in the workbook's order, each read once. An
// encrypted workbook or one of another BIFF version gives no sheets. Raises WorkbookError
// with a short reason for a damaged file, for sheet entries that point at one worksheet,
// and for more stored or declared cells in all worksheets than kMaxReadCells; never reads
// outside `file`.
std::vector<XlsFormulaSheet> XlsFormulaResults(std::string_view file);

} // namespace dh::wb::detail
