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

struct XlsFormulaCell {
    int Row = 0, Col = 0; // 1-based
    CellValue Value;      // a number, text or boolean; error results are left out
    std::string Format;   // a date format in the program's notation for dates, else empty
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
