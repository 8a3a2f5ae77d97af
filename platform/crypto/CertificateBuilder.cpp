/*
 * Builds a version 3 certificate field by field and signs it last, so that the signature covers
 * everything set before it. The order matters: the public key must be in place before the key
 * identifier is computed, and the subject must be complete before a self-signed certificate copies
 * it as its issuer. A step that is checked and fails ends the work with an error text and no
 * certificate.
 */
#include "platform/crypto/CertificateBuilder.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/crypto/Cms.h"
#include "platform/crypto/GostEngine.h"
#include "platform/crypto/OpenSslError.h"

namespace dh::crypto {
namespace {

// The context tells OpenSSL which certificates a value refers to; for "hash" it takes the public
// key of `x`. X509_add_ext stores a copy, so `ext` is freed whether or not it was added.
bool AddExtension(X509* x, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

} // namespace

std::optional<Certificate> IssueCertificate(const CertificateRequest& request, const PrivateKey& subjectKey,
                                            const PrivateKey& issuerKey, const Certificate* issuer,
                                            std::string* error) {
    if (!EnsureGostEngine(error)) return std::nullopt;
    ERR_clear_error();
    X509* x = X509_new();
    // Owning `x` from here on frees it on every early return.
    Certificate owner(x);
    // The version field counts from zero, so 2 means version 3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), request.Serial);
    ASN1_TIME_set(X509_getm_notBefore(x), request.NotBefore);
    ASN1_TIME_set(X509_getm_notAfter(x), request.NotAfter);
    if (!X509_set_pubkey(x, subjectKey.get())) {
        SetError(error, "cannot set the public key");
        return std::nullopt;
    }
    X509_NAME* name = X509_get_subject_name(x);
    for (const auto& [oid, value] : request.Subject) {
        ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 0);
        // The arguments -1, -1, 0 take the length up to the terminating zero, append at the end
        // and start a new name component, which keeps the order of the request.
        bool ok = obj && X509_NAME_add_entry_by_OBJ(name, obj, MBSTRING_UTF8,
                                                    reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
        ASN1_OBJECT_free(obj);
        if (!ok) {
            SetError(error, "cannot add subject attribute " + oid);
            return std::nullopt;
        }
    }
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->get()) : name);
    X509* issuerX = issuer ? issuer->get() : nullptr;
    bool ext = request.Ca ? AddExtension(x, issuerX, NID_basic_constraints, "critical,CA:TRUE") &&
                                AddExtension(x, issuerX, NID_key_usage, "critical,keyCertSign,cRLSign")
                          : AddExtension(x, issuerX, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ext = ext && AddExtension(x, issuerX, NID_subject_key_identifier, "hash");
    if (ext && !request.ExtendedKeyUsage.empty()) {
        std::string usages;
        // "codeSigning" and "emailProtection" become "codeSigning,emailProtection", the list form
        // the extension parser reads.
        for (const auto& u : request.ExtendedKeyUsage) usages += (usages.empty() ? "" : ",") + u;
        ext = AddExtension(x, issuerX, NID_ext_key_usage, usages.c_str());
    }
    if (!ext) {
        SetError(error, "cannot add extensions");
        return std::nullopt;
    }
    // The digest follows the issuer's key, not the subject's: a 512-bit root signs a 256-bit
    // subject key with the 512-bit digest.
    const EVP_MD* md = EVP_get_digestbynid(DigestNidForKey(issuerKey.Kind()));
    if (!md || X509_sign(x, issuerKey.get(), md) <= 0) {
        SetError(error, "cannot sign the certificate");
        return std::nullopt;
    }
    return owner;
}

} // namespace dh::crypto
