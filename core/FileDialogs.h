#pragma once
// Choosing files and folders. Each returns false when the user cancelled.
#include <string>
#include <vector>

namespace dh {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // `filter` as the program writes it, "Описание|*.xml;*.txt|Все файлы|*", or in Qt's
    // form "Описание (*.xml);;Все файлы (*)".
    virtual bool OpenFile(const std::string& title, const std::string& filter, const std::string& startDir,
                          std::string& chosen) = 0;
    // Several existing files at once; `chosen` gets them in the order the user gave.
    // Without its own implementation a port offers one file.
    virtual bool OpenFiles(const std::string& title, const std::string& filter, const std::string& startDir,
                           std::vector<std::string>& chosen) {
        std::string one;
        if (!OpenFile(title, filter, startDir, one)) return false;
        chosen = {one};
        return true;
    }
    virtual bool SaveFile(const std::string& title, const std::string& filter, const std::string& suggested,
                          std::string& chosen) = 0;
    virtual bool ChooseFolder(const std::string& title, const std::string& startDir, std::string& chosen) = 0;
};

} // namespace dh
