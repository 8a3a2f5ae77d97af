#pragma once
// Loads Debian's GOST engine into the process once and makes it the default for every
// method it offers. The engine is found by its id, never through openssl.cnf.
#include <string>

namespace dh::crypto {

// True when the engine is loaded and initialised (first call does the work). On failure
// `error` receives the OpenSSL reason; later calls try again.
bool EnsureGostEngine(std::string* error = nullptr);

} // namespace dh::crypto
