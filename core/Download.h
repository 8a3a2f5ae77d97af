#pragma once
// Fetching one file over HTTP(S).
#include <cstdint>
#include <functional>
#include <string>

namespace dh {

// Downloads `url` (http or https only, redirects followed within those) into `file`: the
// body goes to a temporary file beside it, which replaces `file` only after a complete,
// successful (2xx) transfer. A body longer than `maxBytes` (when not negative) is refused
// as soon as its length is announced or its bytes pass it. False on any failure; `file`
// is then untouched.
bool DownloadFile(const std::string &url, const std::string &file, std::int64_t maxBytes = -1);

// The longest manual the help download takes: many times a real one, yet a server cannot
// fill the disk with it.
inline constexpr std::int64_t kHelpFileCap = std::int64_t{256} << 20;
// DownloadFile for the manual, capped at kHelpFileCap.
bool DownloadHelpFile(const std::string &url, const std::string &file);

// The form the help actions take, so tests hand in their own.
using DownloadFunc = std::function<bool(const std::string &url, const std::string &file)>;

} // namespace dh
