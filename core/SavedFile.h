#pragma once
// What the user is told after a file was saved for them or a folder opened: where the
// file lies, and that nothing could show it when no program on the machine opens it.
#include <string>
#include <vector>

#include "core/Desktop.h"
#include "core/Messenger.h"

namespace dh {

inline constexpr const char* kTableSaved = "Таблица сохранена в файле ";
inline constexpr const char* kNothingOpensFile = "Не найдена программа, которая открывает такие файлы";
inline constexpr const char* kFolderNotOpened = "Не удалось открыть папку ";
inline constexpr const char* kNothingOpensFolder = "Не найдена программа, которая показывает папки";

// Passes opens on to another desktop and remembers whether the last file or folder found
// a program that opens it.
class TOpenWatch : public Desktop {
public:
    explicit TOpenWatch(Desktop& desktop) : desktop_(desktop) {}
    bool OpenPath(const std::string& path) override;
    bool OpenUrl(const std::string& url) override { return desktop_.OpenUrl(url); }
    bool StartProgram(const std::string& program, const std::string& arguments) override {
        return desktop_.StartProgram(program, arguments);
    }
    // Whether OpenPath was asked at all, and what its last call gave.
    bool Asked() const { return asked_; }
    bool Opened() const { return opened_; }

private:
    Desktop& desktop_;
    bool asked_ = false;
    bool opened_ = false;
};

// "Таблица сохранена в файле " and the files, one a line; when `openFailed` a last line
// says that no program could open them.
void ReportSavedFiles(Messenger& msg, const std::vector<std::string>& files, bool openFailed);
// Opens a folder with the user's file manager; an error message when none could.
bool OpenFolder(Messenger& msg, Desktop& desktop, const std::string& folder);

} // namespace dh
