/*
 * Holds an OpenSSL certificate behind a shared pointer and answers questions about its names,
 * dates, key and permitted uses. Input arrives through FromBytes, which needs the GOST engine in
 * place before it decodes; FromFile reads the file and goes the same way. Copies share one X509,
 * so taking a copy is cheap. On an empty certificate the readers give an empty string, 0, false or
 * an unknown key kind instead of touching OpenSSL.
 */
#include "platform/crypto/Certificate.h"

#include <cstdint>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/crypto/AtomicFile.h"
#include "platform/crypto/GostEngine.h"
#include "platform/crypto/OpenSslError.h"

namespace dh::crypto {
namespace {

// OpenSSL converts whichever string type the entry uses into a UTF-8 buffer it allocates, so the
// text is copied and the buffer released. A failed conversion gives an empty string, the same as
// an absent attribute.
std::string EntryText(X509_NAME_ENTRY* entry) {
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (len < 0) return {};
    std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
    OPENSSL_free(utf8);
    return out;
}

int IndexOfOid(const X509_NAME* name, const std::string& oid) {
    ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 1);
    if (!obj) {
        ERR_clear_error();
        return -1;
    }
    int at = X509_NAME_get_index_by_OBJ(name, obj, -1);
    ASN1_OBJECT_free(obj);
    return at;
}

// timegm reads the fields as UTC; mktime would shift them by the local time zone. A missing or
// undecodable time gives 0.
std::time_t ToTime(const ASN1_TIME* t) {
    struct tm tmv {};
    if (!t || !ASN1_TIME_to_tm(t, &tmv)) return 0;
    return timegm(&tmv);
}

} // namespace

Certificate::Certificate(X509* cert) : cert_(cert, X509_free) {}

std::optional<Certificate> Certificate::FromBytes(std::string_view bytes, std::string* error) {
    if (!EnsureGostEngine(error)) return std::nullopt;
    ERR_clear_error();
    X509* x = nullptr;
    // The marker may stand anywhere, since the PEM reader skips text before it. Bytes without it
    // are taken as DER.
    if (bytes.find("-----BEGIN") != std::string_view::npos) {
        BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
        x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    } else {
        // d2i_X509 moves the pointer it is given, so it gets a local one.
        auto p = reinterpret_cast<const unsigned char*>(bytes.data());
        x = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
    }
    if (!x) {
        SetError(error, "not a certificate");
        return std::nullopt;
    }
    return Certificate(x);
}

std::optional<Certificate> Certificate::FromFile(const std::string& path, std::string* error) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error)) return std::nullopt;
    auto cert = FromBytes(bytes, error);
    // The decoding errors do not name the file, so the path is put in front; ReadWholeFile already
    // names it in its own.
    if (!cert && error) *error = path + ": " + *error;
    return cert;
}

std::string Certificate::Der() const {
    if (!cert_) return {};
    unsigned char* der = nullptr;
    // With a null output pointer i2d_X509 allocates the buffer itself, and it must be released
    // with OPENSSL_free.
    int len = i2d_X509(cert_.get(), &der);
    if (len <= 0) return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    return out;
}

std::string Certificate::Pem() const {
    if (!cert_) return {};
    BIO* mem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(mem, cert_.get());
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the copy must be made before BIO_free.
    long len = BIO_get_mem_data(mem, &data);
    std::string out(data, static_cast<std::size_t>(len));
    BIO_free(mem);
    return out;
}

std::string Certificate::SubjectAttribute(const std::string& oid) const {
    if (!cert_) return {};
    const X509_NAME* name = X509_get_subject_name(cert_.get());
    int at = IndexOfOid(name, oid);
    return at < 0 ? std::string() : EntryText(X509_NAME_get_entry(name, at));
}

bool Certificate::HasSubjectAttribute(const std::string& oid) const {
    return cert_ && IndexOfOid(X509_get_subject_name(cert_.get()), oid) >= 0;
}

std::string Certificate::IssuerSimpleName() const {
    if (!cert_) return {};
    const X509_NAME* name = X509_get_issuer_name(cert_.get());
    for (const char* oid : {"2.5.4.3", "2.5.4.11", "2.5.4.10", "1.2.840.113549.1.9.1"}) {
        int at = IndexOfOid(name, oid);
        if (at >= 0) return EntryText(X509_NAME_get_entry(name, at));
    }
    if (X509_NAME_entry_count(name) > 0) return EntryText(X509_NAME_get_entry(name, 0));
    return {};
}

std::time_t Certificate::NotBefore() const {
    return cert_ ? ToTime(X509_get0_notBefore(cert_.get())) : 0;
}

std::time_t Certificate::NotAfter() const {
    return cert_ ? ToTime(X509_get0_notAfter(cert_.get())) : 0;
}

KeyKind Certificate::PublicKeyKind() const {
    if (!cert_) return KeyKind::Unknown;
    return KindOfKey(X509_get0_pubkey(cert_.get()));
}

bool Certificate::MatchesKey(const PrivateKey& key) const {
    if (!cert_ || key.Empty()) return false;
    // A key that does not match is an ordinary answer here, so the errors OpenSSL queues for it
    // are cleared.
    bool ok = X509_check_private_key(cert_.get(), key.get()) == 1;
    ERR_clear_error();
    return ok;
}

bool Certificate::SameAs(const Certificate& other) const {
    if (!cert_ || !other.cert_) return false;
    return X509_cmp(cert_.get(), other.cert_.get()) == 0;
}

bool Certificate::AllowsCodeSigning() const {
    if (!cert_) return false;
    X509* x = cert_.get();
    // Also caches the extensions; a certificate whose extensions do not decode is refused.
    const std::uint32_t flags = X509_get_extension_flags(x);
    if (flags & EXFLAG_INVALID) return false;
    // An absent extension restricts nothing, so a certificate with neither passes. One made by
    // IssueCertificate with `Ca` set fails here, as its key usage has only keyCertSign and
    // cRLSign.
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(x) & KU_DIGITAL_SIGNATURE)) return false;
    if ((flags & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(x) & (XKU_CODE_SIGN | XKU_ANYEKU))) return false;
    return true;
}

bool Certificate::SaveDer(const std::string& path, std::string* error) const {
    std::string der = Der();
    if (der.empty()) {
        if (error) *error = "no certificate";
        return false;
    }
    return WriteFileAtomic(path, der, 0644, error);
}

} // namespace dh::crypto
