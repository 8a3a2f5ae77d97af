/*
 * Signs a declaration file, zips the signed copy and encrypts the zip, passing data from step to
 * step through files named after the declaration. The order is fixed, because each step reads what
 * the one before it wrote, and the first failure stops the rest. The signing step ties together
 * the certificate, the organisation in the program state and a key unlocked by PIN. Steps return a
 * bool or set an error flag, while explanations for the user go through the sink given at
 * construction.
 */
#include "declarations/SignChain.h"

#include <filesystem>
#include <iostream>

#include "core/DateTime.h"
#include "declarations/Cert.h"
#include "platform/crypto/AtomicFile.h"
#include "platform/crypto/Cms.h"
#include "platform/crypto/KeyStore.h"
#include "platform/zip/Zip.h"

namespace dh {
namespace {

// The error_code overload keeps a missing file or a failed removal from throwing, so cleanup can
// run after any step, including one that failed before the file existed.
void RemoveQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::string BaseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

std::vector<std::string> RecipientCertFiles(const TProgramState& st) {
    const std::string prog = ProgramFolderOf(st);
    return {prog + "certs/RES_59.cer", prog + "certs/RES_FSRAR.cer"};
}

TSignChain::TSignChain(TProgramState& st, Messenger& msg, TSert sert, SignMessageSink sink, const Clock& clock)
    : st_(st), msg_(msg), sert_(std::move(sert)), sink_(std::move(sink)), clock_(clock) {}

void TSignChain::Report(const std::string& text) {
    if (sink_) sink_(text);
}

// Without a container path there is nothing to sign with, so the run ends before any file is
// touched.
bool TSignChain::WriteXML(const std::string& fn) {
    if (sert_.path.empty()) return false;
    const std::string sig = fn + ".sig", zip = fn + ".sig.zip";
    TCertContext ctx;
    // Short-circuiting matters here: a failed signature means no zip is made, and a failed zip
    // means nothing is encrypted.
    bool ok = GetSert(sert_, ctx) && AddECP(fn, ctx) && ZipFileXML(fn) && CryptoXML(fn);
    // The signed file and its zip are only steps: they never outlive the run.
    RemoveQuietly(sig);
    RemoveQuietly(zip);
    return ok;
}

// An unreadable certificate is not reported here: the context stays empty, and SignXNL later turns
// that into the missing-certificate message.
bool TSignChain::GetSert(const TSert& fSert, TCertContext& ctx) {
    ctx = {};
    crypto::KeyStore store(CertStoreFolder(st_));
    if (auto cert = store.ReadCertificate(fSert.path)) {
        ctx.Cert = *cert;
        ctx.Container = fSert.path;
    }
    return true;
}

bool TSignChain::AddECP(const std::string& fXML, const TCertContext& ctx) {
    std::string ms, ms1, error;
    if (!crypto::ReadWholeFile(fXML, ms, &error)) {
        Report(std::string(MsgSignInsertError));
        return false;
    }
    bool err = false;
    SignXNL(ms, ms1, err, sert_.path, ctx);
    // SignXNL has already reported the reason, so a second message would be a duplicate. Leaving
    // here also keeps the unsigned copy it may put in ms1 from being written as a .sig file.
    if (err) return false;
    if (!crypto::WriteFileAtomic(fXML + ".sig", ms1, 0644, &error)) {
        Report(std::string(MsgSignInsertError));
        return false;
    }
    return true;
}

// Checks the signer against the declarant and the clock before the PIN is asked. The INN and dates
// are taken from the certificate itself, not from the stored sert_ record.
bool TSignChain::SignerAllowed(const TCertContext& ctx) {
    TSert signer;
    FillCertRecord(ctx.Cert, signer);
    const std::string signerInn = NormalizeInn(signer.INN);
    const std::string orgInn = NormalizeInn(st_.CurOrg.Inn);
    // An empty signer INN is refused separately; otherwise it would match an organisation whose
    // INN is empty too.
    if (signerInn.empty() || signerInn != orgInn) {
        Report(std::string(MsgSignInsertError) + "\r\nСертификат выдан на ИНН " + signer.INN +
               ", а декларация составлена для ИНН " + st_.CurOrg.Inn);
        return false;
    }
    TDateTime now = clock_.Now();
    // Both bounds are inclusive: a moment exactly equal to dEnd or dBeg still passes.
    if (now > signer.dEnd) {
        Report(std::string(MsgSignInsertError) + "\r\nСрок действия сертификата истек " + DateToStr(signer.dEnd));
        return false;
    }
    if (now < signer.dBeg) {
        Report(std::string(MsgSignInsertError) + "\r\nСрок действия сертификата начинается " + DateToStr(signer.dBeg));
        return false;
    }
    return true;
}

// Checks run from cheap to costly: certificate present, signer allowed, key opened, key matching
// the certificate, then the signature itself. Each failing branch sets err and reports once, so
// callers need only test the flag.
void TSignChain::SignXNL(const std::string& ms, std::string& ms1, bool& err, const std::string& ECP,
                         const TCertContext& ctx) {
    ms1.clear();
    err = false;
    try {
        if (ctx.Empty()) {
            ms1 = ms;
            err = true;
            Report(MsgNoPersonalCert);
            return;
        }
        if (!SignerAllowed(ctx)) {
            err = true;
            return;
        }
        crypto::KeyStore store(CertStoreFolder(st_));
        const std::string noKey =
            "Не удалось подписать сообщение. Необходимо установить \r\nВаш сертификат открытого ключа в хранилище "
            "\"Личные\" с\r\nпривязкой к ключевому контейнеру с закрытым ключом.\r\n(CryptSignMessage " +
            std::to_string(CodeNoKeyProperty) + ")";
        // The PIN lives only in the prompt's buffer, which the key loader wipes, and the
        // input field is emptied before and after so it never shows or keeps it.
        // A mistyped PIN is asked again, the prompt saying so, before the signature is
        // given up.
        int attempt = 1;
        // Captures attempt by reference, so the same lambda words each retry differently: the
        // first prompt has no note, the second says attempt 2 of 3.
        auto prompt = [&](std::string& pin) {
            std::string text = "Введите PIN-код ключевого контейнера \"" + ECP + "\"";
            if (attempt > 1)
                text += "\n\rНеверный PIN-код, попытка " + std::to_string(attempt) + " из " +
                        std::to_string(kPinAttempts);
            msg_.ClearInput();
            int answer = msg_.ShowInputMsg(text, mkInput, pin, true);
            msg_.ClearInput();
            return answer == 1;
        };
        crypto::PrivateKey key;
        std::string error;
        crypto::KeyLoadStatus status = store.OpenKey(ECP, prompt, key, &error);
        // Only a wrong PIN is retried. With kPinAttempts at 3, OpenKey runs once above and at most
        // twice here; a cancelled prompt or any other status leaves the loop at once.
        while (status == crypto::KeyLoadStatus::WrongPin && attempt < kPinAttempts) {
            ++attempt;
            error.clear();
            status = store.OpenKey(ECP, prompt, key, &error);
        }
        switch (status) {
        case crypto::KeyLoadStatus::Ok: break;
        case crypto::KeyLoadStatus::Missing:
            Report(noKey);
            err = true;
            return;
        case crypto::KeyLoadStatus::Cancelled:
            Report("Не удалось подписать сообщение\r\nВвод PIN-кода отменен");
            err = true;
            return;
        case crypto::KeyLoadStatus::WrongPin:
            Report("Не удалось подписать сообщение\r\nНеверный PIN-код ключевого контейнера \"" + ECP + "\"");
            err = true;
            return;
        case crypto::KeyLoadStatus::Insecure:
            Report("Не удалось подписать сообщение\r\nФайл закрытого ключа контейнера \"" + ECP +
                   "\" доступен другим пользователям (нужны права 0600)");
            err = true;
            return;
        case crypto::KeyLoadStatus::Invalid:
            Report("Не удалось подписать сообщение\r\n(" + error + ")");
            err = true;
            return;
        }
        // A key that opens may still belong to another certificate. Signing with it would give a
        // signature that the attached certificate cannot verify, so this is reported like a
        // missing key.
        if (!ctx.Cert.MatchesKey(key)) {
            Report(noKey);
            err = true;
            return;
        }
        if (!crypto::SignAttached(ms, ctx.Cert, key, ms1, &error)) {
            ms1.clear();
            Report("Не удалось подписать сообщение\r\n(" + error + ")");
            err = true;
        }
    } catch (const std::exception&) {
        ms1 = ms;
        err = true;
        Report(MsgSignInsertError);
    }
}

// The entry is named by the file name alone, so the sender's folders do not end up in the archive.
bool TSignChain::ZipFileXML(const std::string& fn) {
    std::string error;
    const std::string sig = fn + ".sig";
    if (!zip::CreateArchive(fn + ".sig.zip", {zip::ZipSource::File(BaseName(sig), sig)}, &error)) {
        std::cout << "EZipError: " << error << std::endl;
        return false;
    }
    return true;
}

// Both recipient certificates must load before the zip is read. If either is missing the step
// fails, rather than producing a file that only one recipient could open.
bool TSignChain::CryptoXML(const std::string& fn) {
    std::vector<crypto::Certificate> recipients;
    for (const auto& path : RecipientCertFiles(st_)) {
        auto cert = crypto::Certificate::FromFile(path);
        if (!cert) {
            Report("Не удалось зашифровать декларацию\r\nНе найден сертификат получателя " + path);
            return false;
        }
        recipients.push_back(*cert);
    }
    std::string ms, ms1, error;
    if (!crypto::ReadWholeFile(fn + ".sig.zip", ms, &error)) return false;
    bool err = false;
    Crypt(static_cast<int>(recipients.size()), recipients, ms, ms1, err);
    if (err) return false;
    // Reached only after enveloping succeeded, so an earlier .enc file is not replaced by the
    // result of a failed run.
    return crypto::WriteFileAtomic(fn + ".sig.zip.enc", ms1, 0644, &error);
}

void TSignChain::Crypt(int CountS, const std::vector<crypto::Certificate>& ArrayCert, const std::string& ms,
                       std::string& ms1, bool& err) {
    ms1.clear();
    // Clamps the count to the certificates at hand, so the iterator range below stays valid: with
    // two certificates, 5 becomes 2 and -1 becomes 0.
    std::size_t count = CountS < 0 ? 0 : std::min(static_cast<std::size_t>(CountS), ArrayCert.size());
    std::vector<crypto::Certificate> recipients(ArrayCert.begin(), ArrayCert.begin() + static_cast<long>(count));
    std::string error;
    err = !crypto::EnvelopeGost89(ms, recipients, ms1, &error);
    if (err) ms1.clear();
}

// The chain gets its own copy of CurSert and lives only for this call, so the sink may hold msg by
// reference.
bool WriteXML(TProgramState& st, Messenger& msg, const std::string& fn, const Clock& clock) {
    TSignChain chain(st, msg, st.CurSert, [&msg](const std::string& text) { msg.ShowMsg(text, mkError); }, clock);
    return chain.WriteXML(fn);
}

} // namespace dh
