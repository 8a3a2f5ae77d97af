/*
 * Fetches one address into a local file so that a half-received body does not take the place of
 * the old one. libcurl hands each block to a callback, which counts it against a byte budget and
 * writes it to a temporary file. That file is flushed, synced and closed, in this order, before it
 * is renamed over the target. One success flag runs through these steps, and once it is cleared
 * the temporary file is removed.
 */
#include "core/Download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/text/Text.h"
#include "platform/shell/TempFiles.h"

namespace dh {
namespace {

// The downloaded file and how much of it the cap still allows.
struct CappedFile {
    std::FILE *File;
    std::int64_t Left; // negative: no cap
};

// A returned count that differs from the bytes handed over makes libcurl end the transfer with a
// write error, so a refused block and a short fwrite both surface as a failed curl_easy_perform.
size_t WriteToFile(char *data, size_t size, size_t count, void *user) {
    auto *out = static_cast<CappedFile *>(user);
    const size_t bytes = size * count;
    if (out->Left >= 0) {
        // Checked before subtracting, so Left stops at 0 and cannot slip into the negative values
        // that mean no cap: with 10 left, a block of 10 passes and the next byte is refused.
        if (static_cast<std::uint64_t>(bytes) > static_cast<std::uint64_t>(out->Left))
            return 0; // ends the transfer as failed
        out->Left -= static_cast<std::int64_t>(bytes);
    }
    return std::fwrite(data, 1, bytes, out->File);
}

bool IsHttpUrl(const std::string &url) {
    const std::string lower = text::LowerCase(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void InitCurlOnce() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

} // namespace

bool DownloadFile(const std::string &url, const std::string &file, std::int64_t maxBytes) {
    if (!IsHttpUrl(url) || file.empty())
        return false;
    InitCurlOnce();

    std::string tmp;
    const int fd = shell::CreateTempFor(file, tmp);
    if (fd < 0)
        return false;
    // From here the stream owns the descriptor and fclose closes it; only a failed fdopen leaves
    // it to be closed by hand.
    std::FILE *out = fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }

    CappedFile capped{out, maxBytes};
    std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
    bool ok = curl != nullptr;
    if (ok) {
        CURL *c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // libcurl follows redirects by itself, past the IsHttpUrl check, so the limit on schemes
        // is repeated for them.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
        // A stalled server ends the transfer instead of hanging the program.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &capped);
        if (maxBytes >= 0)
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        ok = curl_easy_perform(c) == CURLE_OK;
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // CURLOPT_FAILONERROR covers only 400 and above; an answer such as 304 ends as CURLE_OK
        // and is turned away here.
        ok = ok && status >= 200 && status < 300;
    }
    if (std::fflush(out) != 0)
        ok = false;
    // A full disk may show only when buffered bytes are written out, so flush, sync and close all
    // count towards success.
    if (ok && ::fsync(fileno(out)) != 0)
        ok = false;
    if (std::fclose(out) != 0)
        ok = false;
    if (ok && std::rename(tmp.c_str(), file.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

bool DownloadHelpFile(const std::string &url, const std::string &file) {
    return DownloadFile(url, file, kHelpFileCap);
}

} // namespace dh
