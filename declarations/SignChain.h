#pragma once
// The chain that turns a finished declaration file `fn` into the file sent to the
// regulator: an attached GOST signature `fn.sig`, the zip `fn.sig.zip` holding it, and
// `fn.sig.zip.enc`, the zip enveloped for the two recipient certificates of the program
// (PathProg + "certs/RES_59.cer" and "certs/RES_FSRAR.cer", in that order). Only `fn` and
// `fn.sig.zip.enc` remain after a successful run; after a failure the intermediates are
// gone and an older `fn.sig.zip.enc` is left as it was.
#include <functional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "platform/crypto/Certificate.h"

namespace dh {

// Receives each message of the chain: the builder appends them to its result text, the
// program-wide routines show them as error messages.
using SignMessageSink = std::function<void(const std::string&)>;

// The certificate of a key container (empty when the container has none).
struct TCertContext {
    crypto::Certificate Cert;
    std::string Container;
    bool Empty() const { return Cert.Empty(); }
};

inline constexpr const char* MsgNoPersonalCert = "Ошибка вставки цифровой подписи!\r\nНе найден личный сертификат";
inline constexpr const char* MsgSignInsertError = "Ошибка вставки цифровой подписи!";
// CRYPT_E_NO_KEY_PROPERTY: the certificate has no private key of its own in the container.
inline constexpr unsigned long CodeNoKeyProperty = 2148081675ul;
// How many times the PIN is asked when it is typed wrong.
inline constexpr int kPinAttempts = 3;

class TSignChain {
public:
    // `sert` is the signing certificate's record (its `path` names the container); the
    // declarant is `st.CurOrg`. The PIN is asked through `msg` with a masked field.
    TSignChain(TProgramState& st, Messenger& msg, TSert sert, SignMessageSink sink, const Clock& clock);

    // The whole chain; true when the encrypted file was written and the intermediates removed.
    bool WriteXML(const std::string& fn);

    // The certificate of the record's container; always true, the context may be empty.
    bool GetSert(const TSert& fSert, TCertContext& ctx);
    // Signs `fXML` into `fXML` + ".sig".
    bool AddECP(const std::string& fXML, const TCertContext& ctx);
    // Signs `ms` into `ms1` with the key of container `ECP`; `err` true on failure (then
    // `ms1` is a copy of `ms` or empty, and a message went to the sink).
    void SignXNL(const std::string& ms, std::string& ms1, bool& err, const std::string& ECP, const TCertContext& ctx);
    // Zips `fn` + ".sig" into `fn` + ".sig.zip" (one deflated entry named after the file).
    bool ZipFileXML(const std::string& fn);
    // Envelopes `fn` + ".sig.zip" into `fn` + ".sig.zip.enc" for the two recipients.
    bool CryptoXML(const std::string& fn);
    // Envelopes `ms` into `ms1` for the first `CountS` certificates (GOST 28147-89).
    void Crypt(int CountS, const std::vector<crypto::Certificate>& ArrayCert, const std::string& ms, std::string& ms1,
               bool& err);

private:
    bool SignerAllowed(const TCertContext& ctx);
    void Report(const std::string& text);

    TProgramState& st_;
    Messenger& msg_;
    TSert sert_;
    SignMessageSink sink_;
    const Clock& clock_;
};

// The program-wide chain: certificate CurSert, messages shown at once as error messages.
bool WriteXML(TProgramState& st, Messenger& msg, const std::string& fn, const Clock& clock);

// The two recipient certificate files, in the order they are used.
std::vector<std::string> RecipientCertFiles(const TProgramState& st);

} // namespace dh
