#pragma once
// The register editor's "Импорт": the file chosen, then the import its extension names.

#include <functional>
#include <string>

namespace dh::ui {

class TfmMove;

// One import into the register grid shown. Each shows its own messages; it is given the
// editor and the chosen file. A kind without its import is not offered in the dialog.
struct TRegisterImports {
    std::function<void(TfmMove&, const std::string& file)> Dbf;
    std::function<void(TfmMove&, const std::string& file)> Xml;
    std::function<void(TfmMove&, const std::string& file)> Xls;
};

} // namespace dh::ui
