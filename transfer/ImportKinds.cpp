/*
 * Picks the import kind by searching the extension for capital letters, so "XLSX" gives 3 but
 * "xml" gives 0.
 */
#include "transfer/ImportKinds.h"

namespace dh {

int FilterFileKind(std::string_view ext) {
    if (ext.find("XLS") != std::string_view::npos) return int(TImportFileKind::Workbook);
    if (ext.find("XML") != std::string_view::npos) return int(TImportFileKind::Xml);
    if (ext.find("DBF") != std::string_view::npos) return int(TImportFileKind::Dbf);
    return int(TImportFileKind::None);
}

} // namespace dh
