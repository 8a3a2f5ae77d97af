/*
 * Builds the messages shown after files are saved or a folder fails to open, and records how the
 * last open went.
 */
#include "core/SavedFile.h"

namespace dh {

bool TOpenWatch::OpenPath(const std::string& path) {
    asked_ = true;
    opened_ = desktop_.OpenPath(path);
    return opened_;
}

void ReportSavedFiles(Messenger& msg, const std::vector<std::string>& files, bool openFailed) {
    if (files.empty()) return;
    std::string text;
    // The line break goes in front of each file but the first, so no empty line is left at the
    // end.
    for (const std::string& f : files) text += (text.empty() ? "" : "\n\r") + std::string(kTableSaved) + f;
    if (openFailed) text += std::string("\n\r") + kNothingOpensFile;
    msg.ShowMsg(text, mkInfo);
}

bool OpenFolder(Messenger& msg, Desktop& desktop, const std::string& folder) {
    if (desktop.OpenPath(folder)) return true;
    msg.ShowMsg(kFolderNotOpened + folder + "\n\r" + kNothingOpensFolder, mkError);
    return false;
}

} // namespace dh
