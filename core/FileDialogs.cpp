#include "core/FileDialogs.h"

namespace dh {

std::string SelectFolder(FileDialogs& dialogs, const std::string& comment, const std::string& directory) {
    std::string chosen;
    if (!dialogs.ChooseFolder(comment, directory, chosen)) return std::string();
    return chosen;
}

} // namespace dh
