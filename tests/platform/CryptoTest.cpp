/*
 * Runs signing, enveloping, key loading, the container store and atomic file writes against one
 * shared set of test certificates, reached through S(). The signing and envelope tests send a
 * payload into DER and back, compare it byte for byte, then repeat the call with a wrong root, key
 * or recipient and expect false. Tests that write files do so in a TempDir of their own, so the
 * shared store stays as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <sys/stat.h>

#include "platform/crypto/AtomicFile.h"
#include "platform/crypto/Cms.h"
#include "platform/crypto/KeyStore.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::crypto;
using dh::test::GostTestStore;

namespace {

const GostTestStore& S() {
    return GostTestStore::Get();
}

// The PIN is copied into the prompt, but the counter is held by pointer and must outlive it.
// Returning true means the user answered; a prompt that returns false cancels the load.
PinPrompt Answer(const std::string& pin, int* asked = nullptr) {
    return [pin, asked](std::string& out) {
        if (asked) ++*asked;
        out = pin;
        return true;
    };
}

// More than a KiB, with every byte value and CR/LF pairs a text mode would alter.
std::string Payload() {
    std::string s;
    // 7 shares no factor with 256, so the low byte runs through all 256 values before it repeats:
    // 0, 7, ... 252 at i = 36, then 259 & 0xff = 3.
    for (int i = 0; i < 5000; ++i) s.push_back(static_cast<char>((i * 7) & 0xff));
    s += "\r\n\n\r<?xml?>\r\n";
    return s;
}

// Gives the first signer's digest OID in dotted form. DER that does not parse gives an empty
// string and leaves signedAttrs untouched, so the caller's OID comparison is what fails.
std::string DigestOidOf(const std::string& der, int* signedAttrs) {
    // d2i moves the pointer it is given past the parsed bytes, hence a local one.
    auto p = reinterpret_cast<const unsigned char*>(der.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    if (!cms) return {};
    // The signer, algorithm and object pointers fetched from here on are borrowed from cms. The
    // OID has to be copied into buf and the attributes counted before cms is freed.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    X509_ALGOR* dig = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &dig, nullptr);
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, dig);
    char buf[80];
    // The final 1 asks for the numeric form; otherwise an OID known to OpenSSL would come out as a
    // name and match none of the expected strings.
    OBJ_obj2txt(buf, sizeof buf, obj, 1);
    *signedAttrs = CMS_signed_get_attr_count(si);
    CMS_ContentInfo_free(cms);
    return buf;
}

} // namespace

// Each key kind signs with its own digest, attached, without signed attributes, and the
// content comes back byte for byte.
TEST(CryptoSign, DigestFollowsKeyAndContentIsUnchanged) {
    struct Case {
        const dh::test::GostParty* party;
        const char* digestOid;
    } cases[] = {
        {&S().Org256, "1.2.643.7.1.1.2.2"},
        {&S().Person512, "1.2.643.7.1.1.2.3"},
        {&S().Old2001, "1.2.643.2.2.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.party->Container);
        std::string der, err, content;
        ASSERT_TRUE(SignAttached(Payload(), c.party->Cert, c.party->Key, der, &err)) << err;
        int attrs = 0;
        EXPECT_EQ(DigestOidOf(der, &attrs), c.digestOid);
        // OpenSSL counts -1 when the signer has no attribute set at all, so zero or less both mean
        // none.
        EXPECT_LE(attrs, 0);
        Certificate signer;
        ASSERT_TRUE(VerifyAttached(der, {S().Ca.Cert}, content, &err, &signer)) << err;
        EXPECT_EQ(content, Payload());
        // The certificate handed back must be the one that signed, not the CA passed in as root.
        EXPECT_TRUE(signer.SameAs(c.party->Cert));
    }
}

TEST(CryptoSign, VerifyRefusesOtherRootAndAlteredContent) {
    std::string der, err, content;
    ASSERT_TRUE(SignAttached("<a>1</a>", S().Org256.Cert, S().Org256.Key, der, &err)) << err;
    // The signer's own certificate is not a root.
    EXPECT_FALSE(VerifyAttached(der, {S().Res59.Cert}, content, &err));
    // The attached content lies readable inside the DER. Offset 3 of "<a>1</a>" is the '1', and
    // swapping one byte for another keeps the DER lengths right, so it is the content check that
    // has to fail.
    std::string altered = der;
    auto at = altered.find("<a>1</a>");
    ASSERT_NE(at, std::string::npos);
    altered[at + 3] = '2';
    EXPECT_FALSE(VerifyAttached(altered, {S().Ca.Cert}, content, &err));
}

TEST(CryptoSign, SigningWithAnotherCertificatesKeyFails) {
    std::string der, err;
    EXPECT_FALSE(S().Org256.Cert.MatchesKey(S().Person512.Key));
    EXPECT_TRUE(S().Org256.Cert.MatchesKey(S().Org256.Key));
    // Both halves are good on their own; only the pairing is wrong, and signing must notice it
    // rather than produce a message nobody can verify.
    EXPECT_FALSE(SignAttached("x", S().Org256.Cert, S().Person512.Key, der, &err));
}

// Both recipients (2012-256 and 2012-512 keys) open the envelope; anyone else cannot.
TEST(CryptoEnvelope, EveryRecipientDecryptsPastTheFirstKiB) {
    std::string der, err;
    ASSERT_TRUE(EnvelopeGost89(Payload(), {S().Res59.Cert, S().ResFsrar.Cert}, der, &err)) << err;
    // Both recipients open the same DER, each with only their own certificate and key.
    for (const auto* r : {&S().Res59, &S().ResFsrar}) {
        std::string content;
        ASSERT_TRUE(DecryptEnvelope(der, r->Cert, r->Key, content, &err)) << err;
        EXPECT_EQ(content, Payload());
    }
    std::string content;
    // Org256 has a matching certificate and key but is not among the recipients.
    EXPECT_FALSE(DecryptEnvelope(der, S().Org256.Cert, S().Org256.Key, content, &err));
    // With an empty recipient list nobody could open the result, so none is made.
    EXPECT_FALSE(EnvelopeGost89("x", {}, der, &err));
}

TEST(CryptoEnvelope, Gost2001RecipientDecrypts) {
    std::string der, err, content;
    ASSERT_TRUE(EnvelopeGost89(Payload(), {S().Old2001.Cert}, der, &err)) << err;
    ASSERT_TRUE(DecryptEnvelope(der, S().Old2001.Cert, S().Old2001.Key, content, &err)) << err;
    EXPECT_EQ(content, Payload());
}

TEST(CryptoKeys, PinIsAskedOnlyForEncryptedKeysAndChecked) {
    dh::test::TempDir dir;
    const auto& key = S().Person512.Key;
    ASSERT_TRUE(key.SaveEncrypted(dir / "k.pem", "secret", true));
    ASSERT_TRUE(key.SaveEncrypted(dir / "k.der", "secret", false));
    for (const char* name : {"k.pem", "k.der"}) {
        SCOPED_TRACE(name);
        PrivateKey out;
        int asked = 0;
        EXPECT_EQ(PrivateKey::Load(dir / name, Answer("secret", &asked), out), KeyLoadStatus::Ok);
        // The counter starts from 0 for each file, so 1 means a single prompt per load.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(out.Kind(), KeyKind::Gost2012_512);
        EXPECT_TRUE(S().Person512.Cert.MatchesKey(out));
        // out still holds the key from the load above, so only the status tells that this one
        // failed.
        EXPECT_EQ(PrivateKey::Load(dir / name, Answer("wrong"), out), KeyLoadStatus::WrongPin);
        EXPECT_EQ(PrivateKey::Load(dir / name, [](std::string&) { return false; }, out), KeyLoadStatus::Cancelled);
    }
    struct stat sb {};
    ASSERT_EQ(::stat((dir / "k.der").c_str(), &sb), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    ::chmod((dir / "k.der").c_str(), 0640);
    PrivateKey out;
    // Mode 0640 lets the group read the file, which is enough to refuse it even though the PIN is
    // right.
    EXPECT_EQ(PrivateKey::Load(dir / "k.der", Answer("secret"), out), KeyLoadStatus::Insecure);
    EXPECT_EQ(PrivateKey::Load(dir / "none", Answer("secret"), out), KeyLoadStatus::Missing);
    EXPECT_EQ(PrivateKey::FromBytes("garbage", Answer("secret"), out), KeyLoadStatus::Invalid);
}

TEST(CryptoKeys, CertificateReadsDerAndPemAndAttributes) {
    // Both encodings go through the same call, which has to tell them apart by content.
    auto der = Certificate::FromBytes(S().Org256.Cert.Der());
    auto pem = Certificate::FromBytes(S().Org256.Cert.Pem());
    ASSERT_TRUE(der && pem);
    EXPECT_TRUE(der->SameAs(*pem));
    EXPECT_EQ(der->SubjectAttribute(GostTestStore::OidInn), "007701234567");
    EXPECT_EQ(der->SubjectAttribute(GostTestStore::OidO), "ООО \"Ромашка\"");
    // A missing attribute reads as an empty string, so HasSubjectAttribute is the call that says
    // it is absent.
    EXPECT_EQ(der->SubjectAttribute("2.5.4.12"), "");
    EXPECT_FALSE(der->HasSubjectAttribute("2.5.4.12"));
    EXPECT_EQ(der->IssuerSimpleName(), "Тестовый УЦ");
    EXPECT_EQ(der->PublicKeyKind(), KeyKind::Gost2012_256);
    EXPECT_LT(der->NotBefore(), der->NotAfter());
    EXPECT_FALSE(Certificate::FromBytes("not a certificate"));
}

TEST(CryptoKeyStore, ListsFoldersWithCertificatesInNameOrder) {
    KeyStore store(S().ProgFolder() + "keys/");
    EXPECT_TRUE(store.Exists());
    std::vector<std::string> expected = {"expired", "old2001", "org256", "person512", "wrongkey"};
    EXPECT_EQ(store.Containers(), expected);

    dh::test::TempDir dir;
    KeyStore mine(dir / "keys");
    EXPECT_FALSE(mine.Exists());
    // The folder did not exist a moment ago; adding the first container has to create it.
    ASSERT_TRUE(mine.AddContainer("b", S().Org256.Cert, S().Org256.Key, "p"));
    std::filesystem::create_directories(dir / "keys/a-no-certificate");
    std::filesystem::create_directories(dir / "keys/.import-tmp");
    // This folder does hold a certificate, so only its leading dot can keep it out of the list.
    dh::test::WriteFileBytes(dir / "keys/.import-tmp/certificate.cer", S().Org256.Cert.Der());
    EXPECT_EQ(mine.Containers(), std::vector<std::string>{"b"});
    EXPECT_TRUE(mine.HasKey("b"));
    PrivateKey key;
    EXPECT_EQ(mine.OpenKey("b", Answer("p"), key), KeyLoadStatus::Ok);
    // The path leads to the very container opened above, with the same PIN. Missing therefore
    // shows that a name with path parts is refused before it is followed.
    EXPECT_EQ(mine.OpenKey("../keys/b", Answer("p"), key), KeyLoadStatus::Missing);
    EXPECT_FALSE(mine.ReadCertificate(".."));
}

TEST(CryptoFiles, AtomicWriteReplacesAndLeavesNoTemporary) {
    dh::test::TempDir dir;
    ASSERT_TRUE(WriteFileAtomic(dir / "f", "one"));
    ASSERT_TRUE(WriteFileAtomic(dir / "f", "two"));
    EXPECT_EQ(dh::test::ReadFileBytes(dir / "f"), "two");
    // The parent folder is not created on the way; the write just fails.
    EXPECT_FALSE(WriteFileAtomic(dir / "missing/f", "x"));
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    // Two good writes and a failed one leave only "f"; a forgotten temporary would make it 2.
    EXPECT_EQ(files, 1);
}
