#pragma once
// Reading of Excel 97-2003 workbooks in the helper program "dravenholt-xls", which the
// program starts beside itself for each file: libfreexl reads out of bounds on some
// damaged files, so it never runs inside the program. The helper caps its own memory,
// the program caps its time and what it sends back.
//
// The helper writes frames to its standard output: a tag byte, the payload's length
// (four bytes, little-endian) and the payload.
//   'P' done, total (eight bytes each): how far the reading is, in cells, so that
//       done <= total <= kMaxReadCells;
//   'R' the workbook (see EncodeXlsWorkbook), the last frame of a reading that worked;
//   'X' the message of a reading that failed, the last frame.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/workbook/Workbook.h"

namespace dh::wb::detail {

inline constexpr const char *kXlsReaderName = "dravenholt-xls";
// The most the helper may send back for one workbook.
inline constexpr size_t kMaxXlsReply = size_t{1} << 30;
// The address space the helper allows itself.
inline constexpr uint64_t kXlsReaderMemory = uint64_t{2} << 30;

// --- in the helper ---

// Reads the file in this process: formula results and the cell caps first, from the
// file's bytes, then libfreexl for the stored cells only. Raises WorkbookError.
Workbook ReadXlsDirect(const std::string &path, const Workbook::Progress &progress);
// 'S' name per sheet, then per cell 'U' text (appended to the table of texts, each text
// once however many cells show it), 'T' row column table-index, 'N' row column number
// format, 'B' row column byte; 'E' at the end.
std::string EncodeXlsWorkbook(const Workbook &wb);
// One frame as the helper writes it.
std::string XlsFrame(char tag, std::string_view payload);

// --- in the program ---

// The time a file of this size may take: 10 s and 4 s per MiB, at most 120 s.
std::chrono::milliseconds XlsTimeLimit(uint64_t fileBytes);
// The helper beside this program's executable (/proc/self/exe); in a build tree with
// tests, where test programs live in folders of their own, the helper the build made.
std::string XlsReaderPath();
// Starts `helper` for `path`, follows its progress and takes its workbook. A helper that
// cannot start, runs past `limit`, sends more than kMaxXlsReply, dies or sends damaged
// frames ends in WorkbookError naming the file; the helper is ended on every way out.
Workbook ReadXlsThrough(const std::string &helper, const std::string &path, std::chrono::milliseconds limit,
                        const Workbook::Progress &progress);

} // namespace dh::wb::detail
