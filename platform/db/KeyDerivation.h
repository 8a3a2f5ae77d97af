#pragma once
// The page key SQLCipher 3 derives from a passphrase, computed here so that a database can be
// opened with its raw key. SQLCipher's own derivation runs OpenSSL's generic HMAC, which
// allocates on every one of its 64,000 rounds; this one keeps the two hash states on the stack
// and gives the same key several times faster (and far faster under a checking allocator).

#include <string>
#include <string_view>

namespace dh::db {

// Bytes of salt at the start of every SQLCipher 3 file.
inline constexpr std::size_t kSqlCipherSaltSize = 16;

// PBKDF2-HMAC-SHA1 of `passphrase` over `salt` with SQLCipher 3's rounds and key size, as the
// key text SQLCipher takes for a raw key: x'<64 hex digits>', followed by the 32 hex digits of
// the salt when `withSalt` (the form that makes a new file take that salt).
std::string SqlCipherRawKey(std::string_view passphrase, std::string_view salt, bool withSalt = false);

// A new random salt for a file about to be created; empty when no random bytes are to be had.
std::string NewSqlCipherSalt();

// Overwrites a key text before it is freed.
void WipeKey(std::string& key);

}  // namespace dh::db
