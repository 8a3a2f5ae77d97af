#pragma once
// The two help actions of the settings screen and the dashboard: the user's manual and the
// remote-help tool.
#include <functional>
#include <string>

#include "core/Desktop.h"
#include "core/Download.h"
#include "core/Messenger.h"

namespace dh {

// The manual that belongs to this version of the program.
inline constexpr const char *kHelpFileName = "Help_3.2.10.0.pdf";
// Its place on the update site.
inline constexpr const char *kHelpFileSitePath = "UpdateDravenholt/Help_3.2.10.0.pdf";

// The update site the manual and the remote-help tool come from.
inline constexpr const char *kUpdateSite = "dravenholt.ru";
// The remote-help tool where its package installs it, and its place on the update site.
inline constexpr const char *kRemoteHelperProgram = "/usr/bin/teamviewer";
inline constexpr const char *kRemoteHelperSitePath = "UpdateDravenholt/TeamViewerQS_ru.exe";

// A URL on the update site: `site` is a host ("updates.example.ru", https is used) or a
// base URL with its scheme ("http://127.0.0.1:8080").
std::string UpdateSiteUrl(const std::string &site, const std::string &path);

// Turns the hourglass on (true) and off (false); may be empty.
using BusyCursorFunc = std::function<void(bool)>;

// Opens the manual from `programFolder`: the first "Help*.pdf" there is opened when it is
// the current manual; an older one or none leads to the offer to download the current one
// from `updateSite`. After a successful download the older file is deleted.
void OpenHelpFile(const std::string &programFolder, const std::string &updateSite, Messenger &msg,
                  Desktop &desktop, const DownloadFunc &download = DownloadHelpFile,
                  const BusyCursorFunc &busy = {});

// Starts the remote-help tool named by the setting `tool`: a URL is opened in the browser,
// an existing program is started. Otherwise the user is asked whether to get the tool, and
// "Да" opens `downloadUrl` in the browser; nothing downloaded is ever started by us.
void RunRemoteHelper(const std::string &tool, const std::string &downloadUrl, Messenger &msg,
                     Desktop &desktop);

} // namespace dh
