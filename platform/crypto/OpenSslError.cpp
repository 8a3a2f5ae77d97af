/*
 * Drains OpenSSL's per-thread error queue into one line of text and builds failure messages from
 * it.
 */
#include "platform/crypto/OpenSslError.h"

#include <openssl/err.h>

namespace dh::crypto {

std::string TakeOpenSslErrors() {
    std::string out;
    unsigned long code = 0;
    const char* file = nullptr;
    int line = 0;
    while ((code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)) != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out;
}

void SetError(std::string* error, const std::string& what) {
    // Taken before the null check, so stale entries never reach a later message even when the
    // caller wants no text.
    std::string detail = TakeOpenSslErrors();
    if (!error) return;
    *error = detail.empty() ? what : what + ": " + detail;
}

} // namespace dh::crypto
