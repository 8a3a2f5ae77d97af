#pragma once
// A private (or public) GOST key: generation, encrypted PKCS#8 storage and loading with a
// PIN asked only when the stored key is encrypted.
#include <functional>
#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace dh::crypto {

enum class KeyKind { Unknown, Gost2001, Gost2012_256, Gost2012_512 };

// Asks for the PIN; false when the user cancelled. The text put into `pin` is wiped by
// the caller of the prompt after use.
using PinPrompt = std::function<bool(std::string& pin)>;

enum class KeyLoadStatus {
    Ok,
    Missing,     // no key file
    Insecure,    // the key file may be read by others than its owner
    Cancelled,   // the PIN prompt was cancelled
    WrongPin,    // the key is encrypted and the PIN does not open it
    Invalid,     // not a key this program can use
};

class PrivateKey {
public:
    PrivateKey() = default;
    // Takes ownership of `key`.
    explicit PrivateKey(EVP_PKEY* key);

    // A new key of the given kind; `paramSet` is the engine's parameter set name ("A", "B", ...).
    static PrivateKey Generate(KeyKind kind, const std::string& paramSet = "A", std::string* error = nullptr);

    // Loads a PKCS#8 key (DER or PEM, encrypted or not). The key file must not be readable
    // by group or others.
    static KeyLoadStatus Load(const std::string& path, const PinPrompt& prompt, PrivateKey& out,
                              std::string* error = nullptr);
    // The same from bytes (no mode check).
    static KeyLoadStatus FromBytes(const std::string& bytes, const PinPrompt& prompt, PrivateKey& out,
                                   std::string* error = nullptr);

    // Encrypted PKCS#8 (PBES2 with AES-256-CBC) under `pin`, written with mode 0600 to a
    // temporary name and renamed over `path` on success.
    bool SaveEncrypted(const std::string& path, const std::string& pin, bool pem, std::string* error = nullptr) const;

    bool Empty() const { return !key_; }
    KeyKind Kind() const;
    EVP_PKEY* get() const { return key_.get(); }

private:
    std::shared_ptr<EVP_PKEY> key_;
};

KeyKind KindOfKey(const EVP_PKEY* key);

} // namespace dh::crypto
