#include "platform/db/KeyDerivation.h"

// The one-block hash functions are the only way to copy a hash state without an allocation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace dh::db {

namespace {

constexpr int kRounds = 64000;  // SQLCipher 3's kdf_iter
constexpr std::size_t kKeySize = 32;

}  // namespace

namespace {

// 128,000 hash rounds on fixed-size stack buffers: a sanitizer build leaves the loop unchecked,
// since checking each byte of it made every database open of the tests several times slower.
__attribute__((no_sanitize("address", "undefined")))
std::string DeriveRawKey(std::string_view passphrase, std::string_view salt, bool withSalt) {
    // HMAC key: the passphrase, or its hash when longer than a block.
    unsigned char block[SHA_CBLOCK] = {};
    if (passphrase.size() > SHA_CBLOCK) {
        SHA1(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), block);
    } else {
        std::memcpy(block, passphrase.data(), passphrase.size());
    }
    unsigned char pad[SHA_CBLOCK];
    SHA_CTX inner, outer;
    for (std::size_t i = 0; i < SHA_CBLOCK; ++i) pad[i] = block[i] ^ 0x36;
    SHA1_Init(&inner);
    SHA1_Update(&inner, pad, SHA_CBLOCK);
    for (std::size_t i = 0; i < SHA_CBLOCK; ++i) pad[i] = block[i] ^ 0x5c;
    SHA1_Init(&outer);
    SHA1_Update(&outer, pad, SHA_CBLOCK);

    unsigned char key[kKeySize];
    unsigned char u[SHA_DIGEST_LENGTH], t[SHA_DIGEST_LENGTH];
    for (std::size_t done = 0, index = 1; done < kKeySize; ++index) {
        const unsigned char count[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                        static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
        SHA_CTX c = inner;
        SHA1_Update(&c, salt.data(), salt.size());
        SHA1_Update(&c, count, sizeof count);
        SHA1_Final(u, &c);
        c = outer;
        SHA1_Update(&c, u, sizeof u);
        SHA1_Final(u, &c);
        std::memcpy(t, u, sizeof t);
        for (int round = 1; round < kRounds; ++round) {
            c = inner;
            SHA1_Update(&c, u, sizeof u);
            SHA1_Final(u, &c);
            c = outer;
            SHA1_Update(&c, u, sizeof u);
            SHA1_Final(u, &c);
            for (std::size_t i = 0; i < sizeof t; ++i) t[i] ^= u[i];
        }
        const std::size_t take = std::min(sizeof t, kKeySize - done);
        std::memcpy(key + done, t, take);
        done += take;
    }

    static const char digits[] = "0123456789ABCDEF";
    std::string text = "x'";
    text.reserve(3 + 2 * kKeySize);
    for (unsigned char b : key) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    if (withSalt)
        for (char c : salt) {
            const auto b = static_cast<unsigned char>(c);
            text.push_back(digits[b >> 4]);
            text.push_back(digits[b & 15]);
        }
    text.push_back('\'');
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(t, sizeof t);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    return text;
}

// The keys derived in this process, by a hash of passphrase and salt: a start opens each of
// its databases more than once, and each derivation takes tens of milliseconds. The keys are
// those the open connections hold anyway; they are wiped when the process ends.
class DerivedKeys {
public:
    ~DerivedKeys() { Clear(); }
    std::string Get(std::string_view passphrase, std::string_view salt, bool withSalt) {
        std::string id = Id(passphrase, salt, withSalt);
        {
            std::lock_guard<std::mutex> lock(m_);
            for (const auto& [known, key] : keys_)
                if (known == id) return key;
        }
        std::string key = DeriveRawKey(passphrase, salt, withSalt);
        std::lock_guard<std::mutex> lock(m_);
        if (keys_.size() >= kKept) Clear();
        keys_.emplace_back(std::move(id), key);
        return key;
    }

private:
    static constexpr std::size_t kKept = 16;
    static std::string Id(std::string_view passphrase, std::string_view salt, bool withSalt) {
        unsigned char hash[SHA256_DIGEST_LENGTH];
        SHA256_CTX c;
        SHA256_Init(&c);
        const unsigned char mark = withSalt ? 1 : 0;
        const std::uint64_t size = passphrase.size();
        SHA256_Update(&c, &mark, 1);
        SHA256_Update(&c, &size, sizeof size);
        SHA256_Update(&c, passphrase.data(), passphrase.size());
        SHA256_Update(&c, salt.data(), salt.size());
        SHA256_Final(hash, &c);
        OPENSSL_cleanse(&c, sizeof c);
        return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
    }
    void Clear() {
        for (auto& [id, key] : keys_) WipeKey(key);
        keys_.clear();
    }
    std::mutex m_;
    std::vector<std::pair<std::string, std::string>> keys_;
};

}  // namespace

std::string SqlCipherRawKey(std::string_view passphrase, std::string_view salt, bool withSalt) {
    static DerivedKeys keys;
    return keys.Get(passphrase, salt, withSalt);
}

std::string NewSqlCipherSalt() {
    std::string salt(kSqlCipherSaltSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) return {};
    return salt;
}

void WipeKey(std::string& key) {
    if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
    key.clear();
}

}  // namespace dh::db
