#pragma once
// The key-container store: a folder in which every sub-folder is one key container,
// named by the folder, holding "certificate.cer" (DER or PEM, readable without a PIN)
// and "private.key" (PKCS#8, normally encrypted under the container's PIN, mode 0600).
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/Certificate.h"
#include "platform/crypto/PrivateKey.h"

namespace dh::crypto {

class KeyStore {
public:
    static constexpr const char* CertificateFile = "certificate.cer";
    static constexpr const char* KeyFile = "private.key";

    explicit KeyStore(std::string folder);

    const std::string& Folder() const { return folder_; }
    bool Exists() const;
    // Names of the folders that hold a certificate file, in name order.
    std::vector<std::string> Containers() const;
    // A name that can be a container: not empty, no "/", not "." or "..".
    static bool ValidName(const std::string& name);

    std::optional<Certificate> ReadCertificate(const std::string& name, std::string* error = nullptr) const;
    bool HasKey(const std::string& name) const;
    KeyLoadStatus OpenKey(const std::string& name, const PinPrompt& prompt, PrivateKey& key,
                          std::string* error = nullptr) const;

    // Creates (or replaces) a container from a certificate and its key encrypted under `pin`.
    bool AddContainer(const std::string& name, const Certificate& cert, const PrivateKey& key,
                      const std::string& pin, std::string* error = nullptr) const;

private:
    std::string ContainerPath(const std::string& name) const;
    std::string folder_;
};

} // namespace dh::crypto
