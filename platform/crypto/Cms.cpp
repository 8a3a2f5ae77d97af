/*
 * Signs, verifies, encrypts and decrypts CMS messages in memory. Each operation makes sure of the
 * GOST engine and empties OpenSSL's error queue, then parses or builds the message, runs it
 * through memory BIOs and copies the result out. VerifyAttached accepts signers that chain to the
 * given roots, while VerifyAttachedBy accepts one exact certificate. The content or DER output is
 * assigned only on success; the small owners below free the OpenSSL objects on every return path.
 */
#include "platform/crypto/Cms.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/crypto/GostEngine.h"
#include "platform/crypto/OpenSslError.h"

namespace dh::crypto {
namespace {

// Frees the BIO at the end of the scope; BIO_free accepts null, so a failed allocation needs no
// special case. Copying is barred because two owners would free it twice.
struct BioPtr {
    BIO* b;
    explicit BioPtr(BIO* bio) : b(bio) {}
    ~BioPtr() { BIO_free(b); }
    BioPtr(const BioPtr&) = delete;
    BioPtr& operator=(const BioPtr&) = delete;
};

struct CmsPtr {
    CMS_ContentInfo* c;
    explicit CmsPtr(CMS_ContentInfo* cms) : c(cms) {}
    ~CmsPtr() { CMS_ContentInfo_free(c); }
    CmsPtr(const CmsPtr&) = delete;
    CmsPtr& operator=(const CmsPtr&) = delete;
};

// The BIO reads the caller's bytes in place without copying them, so they must outlive it.
BIO* MemIn(std::string_view bytes) {
    return BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
}

// Copies the bytes out, since the buffer belongs to `mem` and goes with it.
std::string MemText(BIO* mem) {
    char* data = nullptr;
    long len = BIO_get_mem_data(mem, &data);
    return std::string(data, static_cast<std::size_t>(len));
}

bool ToDer(CMS_ContentInfo* cms, std::string& der, std::string* error) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!i2d_CMS_bio(out.b, cms)) {
        SetError(error, "cannot encode the CMS message");
        return false;
    }
    der = MemText(out.b);
    return true;
}

// The caller owns the result, which is null on failure; the callers hand it straight to a CmsPtr
// and test that.
CMS_ContentInfo* FromDer(std::string_view der, std::string* error) {
    BioPtr in(MemIn(der));
    CMS_ContentInfo* cms = d2i_CMS_bio(in.b, nullptr);
    if (!cms) SetError(error, "not a CMS message");
    return cms;
}

} // namespace

int DigestNidForKey(KeyKind kind) {
    switch (kind) {
    case KeyKind::Gost2001: return NID_id_GostR3411_94;
    case KeyKind::Gost2012_256: return NID_id_GostR3411_2012_256;
    case KeyKind::Gost2012_512: return NID_id_GostR3411_2012_512;
    case KeyKind::Unknown: break;
    }
    // No digest is found for this value, so signing with an unknown kind of key stops with an
    // error.
    return NID_undef;
}

bool SignAttached(std::string_view content, const Certificate& signer, const PrivateKey& key, std::string& der,
                  std::string* error) {
    if (!EnsureGostEngine(error)) return false;
    ERR_clear_error();
    if (signer.Empty() || key.Empty()) {
        if (error) *error = "no signer";
        return false;
    }
    const EVP_MD* md = EVP_get_digestbynid(DigestNidForKey(key.Kind()));
    if (!md) {
        SetError(error, "no digest for the signer's key");
        return false;
    }
    // CMS_BINARY keeps OpenSSL from rewriting line ends as CRLF, and CMS_NOATTR makes the
    // signature cover the content's digest directly.
    const unsigned flags = CMS_BINARY | CMS_NOATTR;
    // CMS_PARTIAL leaves the message open, so that the signer can be added with the digest chosen
    // above instead of a default one. CMS_final then reads the content and signs it.
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL));
    if (!cms.c || !CMS_add1_signer(cms.c, signer.get(), key.get(), md, flags)) {
        SetError(error, "cannot add the signer");
        return false;
    }
    BioPtr in(MemIn(content));
    if (!CMS_final(cms.c, in.b, nullptr, flags)) {
        SetError(error, "signing failed");
        return false;
    }
    return ToDer(cms.c, der, error);
}

bool VerifyAttached(std::string_view der, const std::vector<Certificate>& trusted, std::string& content,
                    std::string* error, Certificate* signer) {
    if (!EnsureGostEngine(error)) return false;
    ERR_clear_error();
    CmsPtr cms(FromDer(der, error));
    if (!cms.c) return false;
    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference to each root, so freeing the store leaves the caller's
    // certificates alone.
    for (const auto& c : trusted) X509_STORE_add_cert(store, c.get());
    BioPtr out(BIO_new(BIO_s_mem()));
    // With no extra certificates passed, the signer's certificate is taken from the message
    // itself, and its chain must end in `store`.
    bool ok = CMS_verify(cms.c, nullptr, store, nullptr, out.b, CMS_BINARY) == 1;
    X509_STORE_free(store);
    if (!ok) {
        SetError(error, "the signature does not verify");
        return false;
    }
    content = MemText(out.b);
    if (signer) {
        // The signers are known only after CMS_verify has matched them. The stack is the caller's
        // to free, but its certificates still belong to the message, hence the extra reference
        // before Certificate takes ownership. With several signers the first one is returned.
        STACK_OF(X509)* signers = CMS_get0_signers(cms.c);
        if (signers && sk_X509_num(signers) > 0) {
            X509* x = sk_X509_value(signers, 0);
            X509_up_ref(x);
            *signer = Certificate(x);
        }
        sk_X509_free(signers);
    }
    return true;
}

// The checks run from cheap to costly: message type, signer identifiers, signature, whole
// certificates, then validity. `content` is filled only after the last, so a caller never gets
// text from a message that failed one of them.
SignerCheck VerifyAttachedBy(std::string_view der, const Certificate& signer, std::string& content,
                             std::string* error) {
    if (!EnsureGostEngine(error)) return SignerCheck::BadSignature;
    ERR_clear_error();
    if (signer.Empty()) {
        if (error) *error = "no signer";
        return SignerCheck::SignerNotValid;
    }
    CmsPtr cms(FromDer(der, error));
    if (!cms.c) return SignerCheck::BadSignature;
    // Other CMS types, such as an envelope, also decode without error, so the type is tested
    // before signers are asked for.
    if (OBJ_obj2nid(CMS_get0_type(cms.c)) != NID_pkcs7_signed) {
        if (error) *error = "not a signed message";
        return SignerCheck::BadSignature;
    }
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.c);
    const int count = infos ? sk_CMS_SignerInfo_num(infos) : 0;
    // SignedData may carry no signer at all, and the loop below would then find nothing to reject.
    if (count <= 0) {
        if (error) *error = "the message has no signer";
        return SignerCheck::BadSignature;
    }
    for (int i = 0; i < count; ++i) {
        // This compares only the identifier in the message, such as issuer and serial number, not
        // the certificate. It tells another signer apart from a bad signature early; the whole
        // certificates are compared after the signature check.
        if (CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(infos, i), signer.get()) != 0) {
            if (error) *error = "signed by another certificate";
            return SignerCheck::OtherSigner;
        }
    }

    // The signature with the expected certificate's key alone; its validity is checked
    // below with the certificate as its own anchor.
    STACK_OF(X509)* certs = sk_X509_new_null();
    // Pushing adds no reference, so sk_X509_free below releases only the stack and `signer` keeps
    // its certificate.
    sk_X509_push(certs, signer.get());
    BioPtr out(BIO_new(BIO_s_mem()));
    // CMS_NOINTERN limits the search for the signer to `certs`, and CMS_NO_SIGNER_CERT_VERIFY
    // skips the chain check, which is why no store is passed.
    const bool ok =
        CMS_verify(cms.c, certs, nullptr, nullptr, out.b, CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    sk_X509_free(certs);
    if (!ok) {
        SetError(error, "the signature does not verify");
        return SignerCheck::BadSignature;
    }
    STACK_OF(X509)* signers = CMS_get0_signers(cms.c);
    // The counts must agree as well: with two signer entries, both must have resolved to a
    // certificate, and each must equal `signer`.
    bool same = signers && sk_X509_num(signers) == count;
    for (int i = 0; same && i < count; ++i) same = X509_cmp(sk_X509_value(signers, i), signer.get()) == 0;
    sk_X509_free(signers);
    if (!same) {
        if (error) *error = "signed by another certificate";
        return SignerCheck::OtherSigner;
    }

    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    bool valid = store && ctx && X509_STORE_add_cert(store, signer.get()) == 1 &&
                 X509_STORE_CTX_init(ctx, store, signer.get(), nullptr) == 1;
    if (valid) {
        // This flag lets a certificate in the store end the chain even when it is not self-signed;
        // without it one issued by a CA would fail for want of its issuer. The validity dates are
        // still checked against the current time.
        X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), X509_V_FLAG_PARTIAL_CHAIN);
        valid = X509_verify_cert(ctx) == 1;
        // The reason is held in `ctx`, so it is read before the context is freed.
        if (!valid && error) *error = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
    } else {
        SetError(error, "cannot check the signer's certificate");
    }
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    if (!valid) return SignerCheck::SignerNotValid;
    content = MemText(out.b);
    return SignerCheck::Verified;
}

// The content is encrypted once, and its key is wrapped separately for each recipient, so any one
// of them can open the message alone.
bool EnvelopeGost89(std::string_view content, const std::vector<Certificate>& recipients, std::string& der,
                    std::string* error) {
    if (!EnsureGostEngine(error)) return false;
    ERR_clear_error();
    if (recipients.empty()) {
        if (error) *error = "no recipients";
        return false;
    }
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(NID_id_Gost28147_89);
    if (!cipher) {
        SetError(error, "GOST 28147-89 is not available");
        return false;
    }
    CmsPtr cms(CMS_EnvelopedData_create(cipher));
    if (!cms.c) {
        SetError(error, "cannot create the envelope");
        return false;
    }
    for (const auto& r : recipients) {
        // The key transport must be told the content cipher, or the engine picks its own.
        CMS_RecipientInfo* ri = CMS_add1_recipient_cert(cms.c, r.get(), CMS_KEY_PARAM);
        // CMS_KEY_PARAM above is what makes this context available before encryption; without that
        // flag it would be null and the cipher could not be set.
        EVP_PKEY_CTX* pctx = ri ? CMS_RecipientInfo_get0_pkey_ctx(ri) : nullptr;
        if (!pctx || EVP_PKEY_CTX_ctrl(pctx, -1, -1, EVP_PKEY_CTRL_CIPHER, NID_id_Gost28147_89, nullptr) <= 0) {
            SetError(error, "cannot add a recipient");
            return false;
        }
    }
    // Without this the encrypted content would be left out of the message.
    CMS_set_detached(cms.c, 0);
    BioPtr in(MemIn(content));
    // The content key is wrapped for the recipients during this call, so all of them must have
    // been added by now.
    if (!CMS_final(cms.c, in.b, nullptr, CMS_BINARY)) {
        SetError(error, "encryption failed");
        return false;
    }
    return ToDer(cms.c, der, error);
}

bool DecryptEnvelope(std::string_view der, const Certificate& cert, const PrivateKey& key, std::string& content,
                     std::string* error) {
    if (!EnsureGostEngine(error)) return false;
    ERR_clear_error();
    CmsPtr cms(FromDer(der, error));
    if (!cms.c) return false;
    BioPtr out(BIO_new(BIO_s_mem()));
    // `cert` selects the recipient entry and `key` opens it, so a message not addressed to `cert`
    // fails here. Whatever reached `out` before a failure is dropped with it.
    if (!CMS_decrypt(cms.c, key.get(), cert.get(), nullptr, out.b, CMS_BINARY)) {
        SetError(error, "decryption failed");
        return false;
    }
    content = MemText(out.b);
    return true;
}

} // namespace dh::crypto
