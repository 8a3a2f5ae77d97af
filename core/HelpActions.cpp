/*
 * Opens the manual and starts the remote-help tool, reaching the user only through the messenger
 * and the desktop. OpenHelpFile looks for a local manual, asks before downloading, opens the new
 * file and then removes its predecessor. RunRemoteHelper tries its setting as a web address, then
 * as a local program, and only then offers the download. In both, a ShowMsg result other than 1
 * declines the offer.
 */
#include "core/HelpActions.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/GlobalUtils.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

namespace dh {
namespace {

// The first file of the folder matching the mask, in name order; empty when none.
std::string FirstMatching(const std::string &folder, const std::string &mask) {
    // The error code keeps is_regular_file from throwing: an entry that cannot be examined, or a
    // folder with a matching name, is passed over.
    for (const auto &name : GetFolderItems(folder)) {
        std::error_code ec;
        if (MatchesMask(name, mask) && fs::is_regular_file(fs::path(folder) / name, ec))
            return name;
    }
    return std::string();
}

bool IsWebUrl(const std::string &s) {
    const std::string lower = text::LowerCase(s.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Turns the busy cursor off on leaving the block, also when the download throws. The callback is
// held by reference and must outlive the scope.
class BusyScope {
public:
    explicit BusyScope(const BusyCursorFunc &busy) : busy_(busy) {
        if (busy_)
            busy_(true);
    }
    ~BusyScope() {
        if (busy_)
            busy_(false);
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    const BusyCursorFunc &busy_;
};

} // namespace

std::string UpdateSiteUrl(const std::string &site, const std::string &path) {
    std::string base = site.find("://") == std::string::npos ? "https://" + site : site;
    // Trailing slashes go, so "updates.example.ru/" and "updates.example.ru" give the same URL;
    // `path` is expected without a leading slash.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/" + path;
}

void OpenHelpFile(const std::string &programFolder, const std::string &updateSite, Messenger &msg,
                  Desktop &desktop, const DownloadFunc &download, const BusyCursorFunc &busy) {
    const fs::path folder(programFolder);
    const std::string found = FirstMatching(programFolder, "Help*.pdf");
    if (!found.empty()) {
        if (found == kHelpFileName) {
            desktop.OpenPath((folder / found).string());
            return;
        }
        // Declining the download still opens the manual that is there.
        if (msg.ShowMsg("Файл справки изменился. Вы хотите скачать новый файл?", mkConfirm) != 1) {
            desktop.OpenPath((folder / found).string());
            return;
        }
    } else if (msg.ShowMsg("Файл справки не найден, скачать файл?", mkConfirm) != 1) {
        return;
    }

    msg.ShowMsg("Скачивание файла справки займет несколько минут .... ", mkConfirm);
    const std::string target = (folder / kHelpFileName).string();
    bool ok;
    {
        // The inner block ends the busy state before an error message or the manual appears.
        BusyScope scope(busy);
        // An empty download function counts as a failed download.
        ok = download && download(UpdateSiteUrl(updateSite, kHelpFileSitePath), target);
    }
    if (!ok) {
        // The older manual stays: without the new one it is still better than nothing.
        msg.ShowMsg("Ошибка загрузки справки", mkError);
        return;
    }
    desktop.OpenPath(target);
    // Deletion comes last and only for a different name, so the file just fetched is not removed;
    // a failure to delete is ignored.
    if (!found.empty() && found != kHelpFileName) {
        std::error_code ec;
        fs::remove(folder / found, ec);
    }
}

void RunRemoteHelper(const std::string &tool, const std::string &downloadUrl, Messenger &msg,
                     Desktop &desktop) {
    if (IsWebUrl(tool)) {
        desktop.OpenUrl(tool);
        return;
    }
    std::error_code ec;
    // Folders usually carry the execute permission too, hence the regular-file test beside X_OK.
    if (!tool.empty() && fs::is_regular_file(tool, ec) && ::access(tool.c_str(), X_OK) == 0) {
        desktop.StartProgram(tool, std::string());
        return;
    }
    if (msg.ShowMsg("Файл удаленного помощника на рабочем столе не найден, скачать файл?", mkConfirm) != 1)
        return;
    // We only point the browser at the download; starting a program fetched from the net
    // without checking it is not something this program does.
    if (downloadUrl.empty() || !IsWebUrl(downloadUrl) || !desktop.OpenUrl(downloadUrl))
        msg.ShowMsg("Ошибка загрузки TeamViewer", mkError);
}

} // namespace dh
