/*
 * Creates, loads and stores GOST private keys as PKCS#8 through OpenSSL. Load checks the file and
 * reads it, FromBytes tells PEM from DER and encrypted from plain, and FromPkcs8Der asks for the
 * PIN if needed and builds the key. The GOST engine must be loaded before a key is generated or
 * decoded, so both entry points ensure it first. The output key is assigned only on success.
 */
#include "platform/crypto/PrivateKey.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "platform/crypto/AtomicFile.h"
#include "platform/crypto/GostEngine.h"
#include "platform/crypto/OpenSslError.h"

namespace dh::crypto {
namespace {

// The reverse of KindOfKey. Unknown gives NID_undef, for which Generate gets no context and fails.
int NidOfKind(KeyKind kind) {
    switch (kind) {
    case KeyKind::Gost2001: return NID_id_GostR3410_2001;
    case KeyKind::Gost2012_256: return NID_id_GostR3410_2012_256;
    case KeyKind::Gost2012_512: return NID_id_GostR3410_2012_512;
    case KeyKind::Unknown: break;
    }
    return NID_undef;
}

// Wipes a secret held in a std::string before it is released.
struct SecretText {
    std::string text;
    // OPENSSL_cleanse is used because a plain memset before release may be optimised away.
    ~SecretText() {
        if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    }
};

KeyLoadStatus FromPkcs8Der(const unsigned char* der, long len, bool encrypted, const PinPrompt& prompt,
                           PrivateKey& out, std::string* error) {
    PKCS8_PRIV_KEY_INFO* info = nullptr;
    if (encrypted) {
        // d2i functions advance the pointer they are given, so they get a copy and `der` keeps its
        // start.
        const unsigned char* p = der;
        X509_SIG* sig = d2i_X509_SIG(nullptr, &p, len);
        if (!sig) {
            SetError(error, "not an encrypted PKCS#8 key");
            return KeyLoadStatus::Invalid;
        }
        SecretText pin;
        // The structure is parsed first, so nobody is asked for a PIN for data that is no key. A
        // missing prompt counts as cancelled.
        if (!prompt || !prompt(pin.text)) {
            X509_SIG_free(sig);
            if (error) *error = "cancelled";
            return KeyLoadStatus::Cancelled;
        }
        info = PKCS8_decrypt(sig, pin.text.c_str(), static_cast<int>(pin.text.size()));
        X509_SIG_free(sig);
        // Any decryption failure ends up here and is reported as WrongPin.
        if (!info) {
            SetError(error, "the PIN does not open the key");
            return KeyLoadStatus::WrongPin;
        }
    } else {
        const unsigned char* p = der;
        info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len);
        if (!info) {
            SetError(error, "not a PKCS#8 key");
            return KeyLoadStatus::Invalid;
        }
    }
    // The EVP_PKEY is built independently of `info`, which can be freed at once whether or not
    // this worked.
    EVP_PKEY* key = EVP_PKCS82PKEY(info);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (!key) {
        SetError(error, "unsupported key");
        return KeyLoadStatus::Invalid;
    }
    out = PrivateKey(key);
    return KeyLoadStatus::Ok;
}

} // namespace

// The shared pointer frees the key with its last holder; copies of a PrivateKey share one
// EVP_PKEY.
PrivateKey::PrivateKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}

KeyKind KindOfKey(const EVP_PKEY* key) {
    if (!key) return KeyKind::Unknown;
    switch (EVP_PKEY_get_base_id(key)) {
    case NID_id_GostR3410_2001: return KeyKind::Gost2001;
    case NID_id_GostR3410_2012_256: return KeyKind::Gost2012_256;
    case NID_id_GostR3410_2012_512: return KeyKind::Gost2012_512;
    default: return KeyKind::Unknown;
    }
}

KeyKind PrivateKey::Kind() const {
    return KindOfKey(key_.get());
}

PrivateKey PrivateKey::Generate(KeyKind kind, const std::string& paramSet, std::string* error) {
    if (!EnsureGostEngine(error)) return {};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(NidOfKind(kind), nullptr);
    EVP_PKEY* key = nullptr;
    // The order is fixed: the context must be initialised for key generation before it accepts
    // "paramset", and the set must be chosen before the key is made. A null context stops the
    // chain at its first test.
    bool ok = ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_ctrl_str(ctx, "paramset", paramSet.c_str()) > 0 &&
              EVP_PKEY_keygen(ctx, &key) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        EVP_PKEY_free(key);
        SetError(error, "key generation failed");
        return {};
    }
    return PrivateKey(key);
}

KeyLoadStatus PrivateKey::FromBytes(const std::string& bytes, const PinPrompt& prompt, PrivateKey& out,
                                    std::string* error) {
    if (!EnsureGostEngine(error)) return KeyLoadStatus::Invalid;
    // Leftovers of earlier calls would otherwise be appended to this call's error text.
    ERR_clear_error();
    if (bytes.find("-----BEGIN") != std::string::npos) {
        BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        // This only undoes the PEM armour and returns the label; decryption is left to
        // FromPkcs8Der. Only the first block is read, so a file that starts with a certificate is
        // refused as an unexpected block.
        int read = PEM_read_bio(bio, &name, &header, &data, &len);
        BIO_free(bio);
        if (!read) {
            SetError(error, "not a PEM key");
            return KeyLoadStatus::Invalid;
        }
        std::string label = name;
        KeyLoadStatus st = KeyLoadStatus::Invalid;
        if (label == "ENCRYPTED PRIVATE KEY")
            st = FromPkcs8Der(data, len, true, prompt, out, error);
        else if (label == "PRIVATE KEY")
            st = FromPkcs8Der(data, len, false, prompt, out, error);
        else if (error)
            *error = "unexpected PEM block " + label;
        // For an unencrypted block this buffer holds the bare key, so it is wiped before it is
        // freed.
        OPENSSL_cleanse(data, static_cast<std::size_t>(len));
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        return st;
    }
    auto der = reinterpret_cast<const unsigned char*>(bytes.data());
    long len = static_cast<long>(bytes.size());
    // An encrypted key is an X509_SIG; anything else is tried as a plain key.
    const unsigned char* probe = der;
    X509_SIG* sig = d2i_X509_SIG(nullptr, &probe, len);
    bool encrypted = sig != nullptr;
    X509_SIG_free(sig);
    // For a plain key the probe above fails and queues errors that have nothing to do with the
    // real outcome.
    ERR_clear_error();
    return FromPkcs8Der(der, len, encrypted, prompt, out, error);
}

KeyLoadStatus PrivateKey::Load(const std::string& path, const PinPrompt& prompt, PrivateKey& out,
                               std::string* error) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) {
        if (error) *error = "no key file " + path;
        return KeyLoadStatus::Missing;
    }
    // Any group or other bit refuses the file: 0640 has the group read bit and fails, 0600 passes.
    if (sb.st_mode & (S_IRWXG | S_IRWXO)) {
        if (error) *error = "the key file " + path + " may be read by other users (it must have mode 0600)";
        return KeyLoadStatus::Insecure;
    }
    SecretText bytes;
    if (!ReadWholeFile(path, bytes.text, error)) return KeyLoadStatus::Missing;
    return FromBytes(bytes.text, prompt, out, error);
}

bool PrivateKey::SaveEncrypted(const std::string& path, const std::string& pin, bool pem, std::string* error) const {
    if (!key_) {
        if (error) *error = "no key";
        return false;
    }
    // Keeps errors of earlier calls out of the message below.
    ERR_clear_error();
    BIO* mem = BIO_new(BIO_s_mem());
    char* pass = const_cast<char*>(pin.c_str());
    int ok = pem ? PEM_write_bio_PKCS8PrivateKey(mem, key_.get(), EVP_aes_256_cbc(), pass,
                                                 static_cast<int>(pin.size()), nullptr, nullptr)
                 : i2d_PKCS8PrivateKey_bio(mem, key_.get(), EVP_aes_256_cbc(), pass, static_cast<int>(pin.size()),
                                           nullptr, nullptr);
    if (!ok) {
        BIO_free(mem);
        SetError(error, "cannot encode the key");
        return false;
    }
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the bytes are copied before the BIO is freed.
    long len = BIO_get_mem_data(mem, &data);
    std::string bytes(data, static_cast<std::size_t>(len));
    BIO_free(mem);
    // Load refuses a wider mode than this as Insecure.
    return WriteFileAtomic(path, bytes, 0600, error);
}

} // namespace dh::crypto
