#pragma once
// A key-container store with GOST test certificates, built once per test binary:
// a root CA, signers for each key kind, an expired signer, a signer whose key belongs
// to another certificate, the two recipients and the maker's code-signing certificate. Header-only so every test folder can
// use it without another library.
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/CertificateBuilder.h"
#include "platform/crypto/KeyStore.h"
#include "tests/support/TempDir.h"

namespace dh::test {

struct GostParty {
    std::string Container;  // empty for the CA and the recipients
    crypto::Certificate Cert;
    crypto::PrivateKey Key;
};

class GostTestStore {
public:
    static constexpr const char* Pin = "12345678";
    // Subject attribute object identifiers.
    static constexpr const char* OidInn = "1.2.643.3.131.1.1";
    static constexpr const char* OidCn = "2.5.4.3";
    static constexpr const char* OidO = "2.5.4.10";
    static constexpr const char* OidEmail = "1.2.840.113549.1.9.1";
    static constexpr const char* OidUnstructured = "1.2.840.113549.1.9.2";
    static constexpr const char* OidSurname = "2.5.4.4";
    static constexpr const char* OidGiven = "2.5.4.42";

    GostParty Ca, Org256, Person512, Old2001, Expired, WrongKey, Res59, ResFsrar;
    // The program's maker: self-signed, for code signing; it signs program updates.
    GostParty Maker;
    static constexpr const char* MakerName = "Изготовитель программы";
    static constexpr long MakerSerial = 7000;

    static const GostTestStore& Get() {
        static GostTestStore store;
        return store;
    }

    // A program folder (PathProg, with a trailing "/") holding "keys/" with every signer
    // container and "certs/" with both recipient certificates.
    const std::string& ProgFolder() const { return prog_; }

    // Copies the store into `pathProg` (a PathProg with a trailing "/"), so a test can
    // change its copy.
    void CopyTo(const std::string& pathProg) const {
        namespace fs = std::filesystem;
        fs::create_directories(pathProg);
        fs::copy(prog_ + "keys", pathProg + "keys", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(prog_ + "certs", pathProg + "certs",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // Issues a certificate under the test CA.
    crypto::Certificate Issue(const crypto::PrivateKey& key,
                              std::vector<std::pair<std::string, std::string>> subject, long validFromDays,
                              long validToDays) const {
        crypto::CertificateRequest r;
        r.Subject = std::move(subject);
        std::time_t now = std::time(nullptr);
        r.NotBefore = now + validFromDays * 86400;
        r.NotAfter = now + validToDays * 86400;
        r.Serial = ++serial_;
        std::string err;
        auto c = crypto::IssueCertificate(r, key, Ca.Key, &Ca.Cert, &err);
        if (!c) throw std::runtime_error("test certificate: " + err);
        return *c;
    }

private:
    GostTestStore() {
        using crypto::KeyKind;
        prog_ = dir_.Path() + "/";
        std::string err;
        auto gen = [&](KeyKind kind) {
            auto k = crypto::PrivateKey::Generate(kind, "A", &err);
            if (k.Empty()) throw std::runtime_error("test key: " + err);
            return k;
        };
        Ca.Key = gen(KeyKind::Gost2012_256);
        crypto::CertificateRequest root;
        root.Subject = {{OidCn, "Тестовый УЦ"}, {OidO, "Тестовый удостоверяющий центр"}};
        root.NotBefore = std::time(nullptr) - 10 * 86400;
        root.NotAfter = std::time(nullptr) + 3650L * 86400;
        root.Ca = true;
        auto rc = crypto::IssueCertificate(root, Ca.Key, Ca.Key, nullptr, &err);
        if (!rc) throw std::runtime_error("test CA: " + err);
        Ca.Cert = *rc;

        // An organisation's certificate: INN with the leading "00", a long unstructured name.
        Org256 = Make("org256", gen(KeyKind::Gost2012_256),
                      {{OidInn, "007701234567"},
                       {OidCn, "Петров Петр Петрович"},
                       {OidO, "ООО \"Ромашка\""},
                       {OidEmail, "romashka@example.ru"},
                       {OidUnstructured, "КПП=770101001"},
                       {OidSurname, "Петров"},
                       {OidGiven, "Петр Петрович"}},
                      -1, 365);
        // A person's certificate: 12-digit INN, short unstructured name.
        Person512 = Make("person512", gen(KeyKind::Gost2012_512),
                         {{OidInn, "500100732259"},
                          {OidCn, "ИП Сидорова"},
                          {OidO, "Не берется"},
                          {OidUnstructured, "abc"},
                          {OidSurname, "Сидорова"},
                          {OidGiven, "Анна Ивановна"}},
                         -1, 365);
        Old2001 = Make("old2001", gen(KeyKind::Gost2001),
                       {{OidInn, "7810000001"}, {OidCn, "Старый ключ"}, {OidUnstructured, "КПП=781001001"}}, -1, 365);
        Expired = Make("expired", gen(KeyKind::Gost2012_256),
                       {{OidInn, "7701234567"}, {OidCn, "Истекший"}, {OidUnstructured, "КПП=770101001"}}, -400, -1);
        // The certificate is fine but the container's key belongs to another certificate.
        WrongKey = Make("wrongkey", gen(KeyKind::Gost2012_256),
                        {{OidInn, "6600000001"}, {OidCn, "Чужой ключ"}, {OidUnstructured, "КПП=660001001"}}, -1, 365);
        auto other = gen(KeyKind::Gost2012_256);
        WrongKey.Key = other;
        if (!other.SaveEncrypted(prog_ + "keys/wrongkey/private.key", Pin, false, &err))
            throw std::runtime_error("test key: " + err);

        std::filesystem::create_directories(prog_ + "certs");
        Res59.Key = gen(KeyKind::Gost2012_256);
        Res59.Cert = Issue(Res59.Key, {{OidCn, "РЭС 59"}}, -1, 365);
        ResFsrar.Key = gen(KeyKind::Gost2012_512);
        ResFsrar.Cert = Issue(ResFsrar.Key, {{OidCn, "ФСРАР"}}, -1, 365);
        if (!Res59.Cert.SaveDer(prog_ + "certs/RES_59.cer", &err) ||
            !ResFsrar.Cert.SaveDer(prog_ + "certs/RES_FSRAR.cer", &err))
            throw std::runtime_error("recipient certificate: " + err);

        Maker.Key = gen(KeyKind::Gost2012_256);
        crypto::CertificateRequest maker;
        maker.Subject = {{OidCn, MakerName}, {OidO, "ООО \"Изготовитель\""}};
        maker.NotBefore = std::time(nullptr) - 10 * 86400;
        maker.NotAfter = std::time(nullptr) + 3650L * 86400;
        maker.Serial = MakerSerial;
        maker.ExtendedKeyUsage = {"codeSigning"};
        auto mc = crypto::IssueCertificate(maker, Maker.Key, Maker.Key, nullptr, &err);
        if (!mc) throw std::runtime_error("maker certificate: " + err);
        Maker.Cert = *mc;
    }

    GostParty Make(const std::string& name, crypto::PrivateKey key,
                   std::vector<std::pair<std::string, std::string>> subject, long fromDays, long toDays) {
        GostParty p;
        p.Container = name;
        p.Key = std::move(key);
        p.Cert = Issue(p.Key, std::move(subject), fromDays, toDays);
        std::string err;
        crypto::KeyStore store(prog_ + "keys");
        if (!store.AddContainer(name, p.Cert, p.Key, Pin, &err)) throw std::runtime_error("container: " + err);
        return p;
    }

    TempDir dir_;
    std::string prog_;
    mutable long serial_ = 100;
};

} // namespace dh::test
