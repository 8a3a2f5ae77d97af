#pragma once
// Fetching one file over HTTP(S).
#include <functional>
#include <string>

namespace dh {

// Downloads `url` (http or https only, redirects followed within those) into `file`: the
// body goes to a temporary file beside it, which replaces `file` only after a complete,
// successful (2xx) transfer. False on any failure; `file` is then untouched.
bool DownloadFile(const std::string &url, const std::string &file);

// The form the help actions take, so tests hand in their own.
using DownloadFunc = std::function<bool(const std::string &url, const std::string &file)>;

} // namespace dh
