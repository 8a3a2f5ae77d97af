#pragma once
// Choosing files and folders. Each returns false when the user cancelled.
#include <string>
#include <vector>

namespace dh {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // `filter` in the program's notation "Файлы архива|*.zip|Все файлы|*.*" or already as
    // "Описание (*.xml);;Все файлы (*)"; see QtFileFilter.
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
    // The same, with the filter the user chose: its position among the filter's pairs,
    // from 1; 0 when the port cannot tell. Without its own implementation a port tells 0.
    virtual bool SaveFileAs(const std::string& title, const std::string& filter, const std::string& suggested,
                            std::string& chosen, int& filterIndex) {
        filterIndex = 0;
        return SaveFile(title, filter, suggested, chosen);
    }
    // Offers file-system folders only, opening on `startDir` when one is given.
    virtual bool ChooseFolder(const std::string& title, const std::string& startDir, std::string& chosen) = 0;
};

// A filter of the program's notation, pairs of caption and ";"-separated masks joined by
// "|" ("Caption|*.a;*.b|Caption2|*.c"), as the file dialogs take it: "Caption (*.a *.b);;
// Caption2 (*.c)". "*.*" means every file and becomes "*". A pair without masks is left
// out. A text without "|" is taken to be in that form already and returned as it is.
std::string QtFileFilter(const std::string& filter);

// A folder browser titled `comment`, opening on `directory` when one is given: the chosen
// folder, or an empty text when the user cancelled.
std::string SelectFolder(FileDialogs& dialogs, const std::string& comment, const std::string& directory = {});

} // namespace dh
