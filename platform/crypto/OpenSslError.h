#pragma once
// The pending OpenSSL errors as one line of text (the queue is emptied).
#include <string>

namespace dh::crypto {

std::string TakeOpenSslErrors();
// Stores `what` plus the pending OpenSSL errors in `*error` when error is not null.
void SetError(std::string* error, const std::string& what);

} // namespace dh::crypto
