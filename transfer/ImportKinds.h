#pragma once
// Which import a file chosen in the register editor goes to.

#include <string_view>

namespace dh {

// The kinds of register import, told apart by the file's extension.
enum class TImportFileKind { None = 0, Dbf = 1, Xml = 2, Workbook = 3 };

// 3 when the text contains "XLS" (also .xlsx), else 2 for "XML", else 1 for "DBF", else 0.
// The editor passes the extension in capitals.
int FilterFileKind(std::string_view ext);

} // namespace dh
