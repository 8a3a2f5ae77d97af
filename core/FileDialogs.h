#pragma once
// Choosing files and folders. Each returns false when the user cancelled.
#include <string>

namespace dh {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // `filter` as "Описание (*.xml);;Все файлы (*)".
    virtual bool OpenFile(const std::string& title, const std::string& filter, const std::string& startDir,
                          std::string& chosen) = 0;
    virtual bool SaveFile(const std::string& title, const std::string& filter, const std::string& suggested,
                          std::string& chosen) = 0;
    // Offers file-system folders only, opening on `startDir` when one is given.
    virtual bool ChooseFolder(const std::string& title, const std::string& startDir, std::string& chosen) = 0;
};

// A folder browser titled `comment`, opening on `directory` when one is given: the chosen
// folder, or an empty text when the user cancelled.
std::string SelectFolder(FileDialogs& dialogs, const std::string& comment, const std::string& directory = {});

} // namespace dh
