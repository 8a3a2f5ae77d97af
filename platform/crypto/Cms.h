#pragma once
// CMS messages with GOST algorithms: attached SignedData and EnvelopedData (DER).
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/Certificate.h"
#include "platform/crypto/PrivateKey.h"

namespace dh::crypto {

// The digest that goes with a signing key: GOST R 34.11-2012 (256 or 512 bit) for
// 2012 keys, GOST R 34.11-94 for 2001 keys; NID_undef for other keys.
int DigestNidForKey(KeyKind kind);

// SignedData with `content` attached byte for byte (binary, no signed attributes) and the
// signer's certificate included.
bool SignAttached(std::string_view content, const Certificate& signer, const PrivateKey& key, std::string& der,
                  std::string* error = nullptr);

// Verifies an attached SignedData against `trusted` (roots) and gives the content. The
// signer's certificate is returned in `signer` when it is not null.
bool VerifyAttached(std::string_view der, const std::vector<Certificate>& trusted, std::string& content,
                    std::string* error = nullptr, Certificate* signer = nullptr);

// How a message that one certificate alone may sign stood its check.
enum class SignerCheck {
    Verified,
    BadSignature,   // not a signed message, or a signature that does not verify
    OtherSigner,    // signed by another certificate than the one expected
    SignerNotValid, // the expected certificate is not valid now
};

// Verifies an attached SignedData that `signer` itself must have made, and gives the
// content. Every signer of the message must be that very certificate: it is looked for
// only in `signer` (the certificates the message carries do not count) and compared
// whole. The certificate is its own anchor, so one that a CA issued serves as well as a
// self-signed one; it must be valid now.
SignerCheck VerifyAttachedBy(std::string_view der, const Certificate& signer, std::string& content,
                             std::string* error = nullptr);

// EnvelopedData of `content` for every recipient, content encrypted with GOST 28147-89.
bool EnvelopeGost89(std::string_view content, const std::vector<Certificate>& recipients, std::string& der,
                    std::string* error = nullptr);

// Decrypts an EnvelopedData for the recipient `cert` with its key.
bool DecryptEnvelope(std::string_view der, const Certificate& cert, const PrivateKey& key, std::string& content,
                     std::string* error = nullptr);

} // namespace dh::crypto
