#pragma once
// An X.509 certificate (shared, immutable once made).
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/PrivateKey.h"

typedef struct x509_st X509;

namespace dh::crypto {

class Certificate {
public:
    Certificate() = default;
    // Takes ownership of `cert`.
    explicit Certificate(X509* cert);

    // DER or PEM bytes; nothing when they are not a certificate.
    static std::optional<Certificate> FromBytes(std::string_view bytes, std::string* error = nullptr);
    static std::optional<Certificate> FromFile(const std::string& path, std::string* error = nullptr);

    bool Empty() const { return !cert_; }
    X509* get() const { return cert_.get(); }

    std::string Der() const;
    std::string Pem() const;

    // First subject attribute with the dotted object identifier, as UTF-8; empty when absent.
    std::string SubjectAttribute(const std::string& oid) const;
    bool HasSubjectAttribute(const std::string& oid) const;
    // The issuer as one simple display name: its common name, else the organisational
    // unit, else the organisation, else the e-mail, else the first attribute.
    std::string IssuerSimpleName() const;

    // Validity bounds (seconds since the epoch, UTC).
    std::time_t NotBefore() const;
    std::time_t NotAfter() const;

    KeyKind PublicKeyKind() const;
    // True when `key` is the private key of this certificate's public key.
    bool MatchesKey(const PrivateKey& key) const;
    bool SameAs(const Certificate& other) const;
    // True when the certificate may sign programs: its key usage, when it has one, allows
    // digital signatures, and its extended key usage, when it has one, names code signing
    // (or any usage).
    bool AllowsCodeSigning() const;

    // Writes DER to a temporary name, renamed over `path` on success.
    bool SaveDer(const std::string& path, std::string* error = nullptr) const;

private:
    std::shared_ptr<X509> cert_;
};

} // namespace dh::crypto
