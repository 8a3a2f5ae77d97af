#pragma once
// Issues X.509 certificates for GOST keys: self-signed roots and certificates signed by
// them. Used to make test certificates and local roots.
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/Certificate.h"
#include "platform/crypto/PrivateKey.h"

namespace dh::crypto {

struct CertificateRequest {
    // Subject attributes in order: dotted object identifier (or short name) and UTF-8 value.
    std::vector<std::pair<std::string, std::string>> Subject;
    std::time_t NotBefore = 0;
    std::time_t NotAfter = 0;
    long Serial = 1;
    bool Ca = false;
    // Extended key usages by their short names ("codeSigning", "emailProtection"); none
    // leaves the extension out.
    std::vector<std::string> ExtendedKeyUsage;
};

// Signs `request` for `subjectKey` with `issuerKey`; `issuer` null makes it self-signed.
std::optional<Certificate> IssueCertificate(const CertificateRequest& request, const PrivateKey& subjectKey,
                                            const PrivateKey& issuerKey, const Certificate* issuer,
                                            std::string* error = nullptr);

} // namespace dh::crypto
