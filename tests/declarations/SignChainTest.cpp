/*
 * Signs one declaration in a temporary folder, then checks what is left on disk, what the user was
 * shown and whether the envelope opens. SignRun holds the folders, program state, fake messenger
 * and settable clock of a run; TEST_F tests inherit it through SignFixture, while the table of
 * refusals makes one per case. Use has to load a certificate and queue a PIN before WriteXML can
 * sign, and the SignRun constructor already does so for Org256. CheckEnvelope undoes the chain
 * layer by layer: decrypt, unzip, verify, then compare with the bytes first written.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "declarations/Cert.h"
#include "declarations/SignChain.h"
#include "platform/crypto/Cms.h"
#include "platform/zip/Zip.h"
#include "tests/support/FakePorts.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::GostTestStore;
using dh::test::ReadFileBytes;
using dh::test::RunCommand;
using dh::test::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

const GostTestStore& S() {
    return GostTestStore::Get();
}

// A declaration in windows-1251 with CR LF line ends, longer than a KiB.
std::string DeclarationBytes() {
    // The Cyrillic tag is spelled as windows-1251 bytes. A hex escape swallows every hex digit
    // after it, so the character that follows must not be one; here it is a space, an equals sign
    // or a bracket.
    std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<\xD4\xE0\xE9\xEB>\r\n";
    // Each row is 14 bytes plus the digits of i, so the 200 rows take 2800 + 490 = 3290 bytes.
    for (int i = 0; i < 200; ++i) s += "\t<\xD1\xF2\xF0 \xCD=\"" + std::to_string(i) + "\"/>\r\n";
    return s + "</\xD4\xE0\xE9\xEB>\r\n";
}

// The order of directory_iterator is unspecified, so the names are sorted before tests compare
// them with a literal list. Subfolders would be listed too, but not their contents.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One program folder, one declaration and the ports of a run.
struct SignRun {
    // The keys and certificates go to prog and the declaration to out, so a listing of out shows
    // just what the chain leaves beside the declaration.
    dh::test::TempDir prog, out;
    TProgramState st;
    dh::test::FakeMessenger msg;
    // Certificate dates are judged by this clock: the case "clock past the end" moves it 400 days
    // on and gets the expiry refusal.
    FixedClock clock{LocalDateTimeOf(std::time(nullptr))};
    std::string fn;

    SignRun() {
        // PathProg needs the trailing slash, because paths are made by plain concatenation, as in
        // PathProg + "keys/org256/private.key". CopyTo has to run before Use, which reads the
        // certificate from the copied container.
        st.PathProg = prog.Path() + "/";
        S().CopyTo(st.PathProg);
        fn = out / "R1_7701234567_041_31122020_0001.xml";
        WriteFileBytes(fn, DeclarationBytes());
        Use(S().Org256, "7701234567");
    }
    // Switches the run to another key container. CurSert is reset as a whole, so nothing read from
    // the previous certificate survives, and the queue of typed answers is replaced by one correct
    // PIN.
    void Use(const dh::test::GostParty& party, const std::string& orgInn) {
        st.CurOrg.Inn = orgInn;
        st.CurSert = {};
        st.CurSert.path = party.Container;
        ReadContainerCertificate(st, st.CurSert);
        msg.Inputs = {GostTestStore::Pin};
    }
    // Opens the envelope with a recipient and checks the zip and the signature inside.
    void CheckEnvelope(const dh::test::GostParty& recipient) {
        // The ASSERT macros return from this helper only, so after a fatal failure here the
        // calling test still goes on with its next line.
        std::string zipBytes, err;
        ASSERT_TRUE(crypto::DecryptEnvelope(ReadFileBytes(fn + ".sig.zip.enc"), recipient.Cert, recipient.Key,
                                            zipBytes, &err))
            << err;
        dh::test::TempDir unpack;
        WriteFileBytes(unpack / "x.zip", zipBytes);
        std::vector<std::string> names;
        ASSERT_TRUE(zip::ListEntries(unpack / "x.zip", names));
        const std::string entry = fs::path(fn).filename().string() + ".sig";
        // The whole list is compared, so a second entry in the archive fails the check as well.
        ASSERT_EQ(names, std::vector<std::string>{entry});
        std::string sig, content;
        ASSERT_TRUE(zip::ReadEntry(unpack / "x.zip", entry, sig));
        // The signature is attached, so the signed bytes come out of it into content, with the
        // test CA as the one root accepted.
        ASSERT_TRUE(crypto::VerifyAttached(sig, {S().Ca.Cert}, content, &err)) << err;
        EXPECT_EQ(content, DeclarationBytes());
    }
    void ExpectNoPinShown() {
        // Just the correct PIN is searched for. A wrong one queued by a case is not looked for in
        // the messages.
        for (const auto& m : msg.Log) EXPECT_EQ(m.Text.find(GostTestStore::Pin), std::string::npos) << m.Text;
        EXPECT_TRUE(msg.Field.empty());
    }
};

// Joining by inheritance lets TEST_F bodies use the members directly, while SignRun stays usable
// without gtest.
struct SignFixture : ::testing::Test, SignRun {};

} // namespace

TEST_F(SignFixture, ChainLeavesOnlyTheDeclarationAndTheEnvelope) {
    // All three rounds write to the same fn, so from the second one on the chain meets an envelope
    // left by the previous party and has to replace it. The INN is taken from each certificate's
    // own subject, which keeps the organisation check satisfied.
    for (const auto* party : {&S().Org256, &S().Person512, &S().Old2001}) {
        SCOPED_TRACE(party->Container);
        Use(*party, party->Cert.SubjectAttribute(GostTestStore::OidInn));
        msg.Log.clear();
        ASSERT_TRUE(WriteXML(st, msg, fn, clock)) << msg.LastText();
        // The names come sorted, and the shorter name is a prefix of the longer, so the
        // declaration is first. A leftover .sig or .sig.zip would make the list longer and fail.
        EXPECT_EQ(FilesIn(out.Path()), (std::vector<std::string>{fs::path(fn).filename().string(),
                                                                  fs::path(fn).filename().string() + ".sig.zip.enc"}));
        EXPECT_EQ(ReadFileBytes(fn), DeclarationBytes());
        // One envelope has to open with either recipient's key, so it must be encrypted for both.
        CheckEnvelope(S().Res59);
        CheckEnvelope(S().ResFsrar);
        // One masked PIN prompt and nothing else.
        ASSERT_EQ(msg.Log.size(), 1u);
        EXPECT_TRUE(msg.Log[0].Masked);
        EXPECT_EQ(msg.Log[0].Kind, mkInput);
        ExpectNoPinShown();
    }
}

// The openssl tool, an implementation that is not ours, opens the envelope and verifies
// the signature.
TEST_F(SignFixture, OpensslToolDecryptsAndVerifies) {
    ASSERT_TRUE(WriteXML(st, msg, fn, clock)) << msg.LastText();
    dh::test::TempDir work;
    WriteFileBytes(work / "ca.pem", S().Ca.Cert.Pem());
    const std::string entry = fs::path(fn).filename().string() + ".sig";
    for (const auto* r : {&S().Res59, &S().ResFsrar}) {
        SCOPED_TRACE(r->Cert.SubjectAttribute(GostTestStore::OidCn));
        WriteFileBytes(work / "r.pem", r->Cert.Pem());
        ASSERT_TRUE(r->Key.SaveEncrypted(work / "r.key", "pw", true));
        std::string log;
        // The rm drops the output of the previous recipient, so a later step cannot succeed on an
        // old file. The steps are joined by &&, so exit code 0 means that each of them passed.
        // unzip -Z1 prints the entry names, which are then looked up in the log.
        ASSERT_EQ(RunCommand("cd '" + work.Path() + "' && rm -f x.zip x.sig x.xml && "
                             "openssl cms -engine gost -decrypt -binary -inform DER -in '" + fn + ".sig.zip.enc' "
                             "-recip r.pem -inkey r.key -passin pass:pw -out x.zip && "
                             "unzip -Z1 x.zip && unzip -p x.zip '" + entry + "' > x.sig && "
                             "openssl cms -engine gost -verify -binary -inform DER -in x.sig -CAfile ca.pem -out x.xml",
                             &log),
                  0)
            << log;
        EXPECT_NE(log.find(entry), std::string::npos) << log;
        EXPECT_EQ(ReadFileBytes(work / "x.xml"), DeclarationBytes());
    }
}

TEST_F(SignFixture, EarlierEnvelopeIsReplacedOnlyOnSuccess) {
    // Two leftovers of an earlier run: after a failed signing the old envelope must still be
    // there, but the stale .sig must be gone.
    WriteFileBytes(fn + ".sig.zip.enc", "earlier run");
    WriteFileBytes(fn + ".sig", "stale");
    msg.Inputs = {"wrong"};
    EXPECT_FALSE(WriteXML(st, msg, fn, clock));
    EXPECT_EQ(ReadFileBytes(fn + ".sig.zip.enc"), "earlier run");
    EXPECT_FALSE(fs::exists(fn + ".sig"));
    EXPECT_FALSE(fs::exists(fn + ".sig.zip"));

    msg.Inputs = {GostTestStore::Pin};
    ASSERT_TRUE(WriteXML(st, msg, fn, clock));
    EXPECT_NE(ReadFileBytes(fn + ".sig.zip.enc"), "earlier run");
    CheckEnvelope(S().Res59);
}

// Every refusal: a message, no signature, no intermediates, and the declaration unchanged.
TEST(SignChain, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(SignRun&)> setup;
        std::string message;  // a part of the one error message; empty for none
        // A count, though several cases give true or false, which convert to 1 and 0. A wrong PIN
        // is asked for kPinAttempts times.
        int pinAsked;  // prompts shown
    } cases[] = {
        {"wrong PIN", [](SignRun& f) { f.msg.Inputs = {"00000000"}; }, "Неверный PIN-код", kPinAttempts},
        {"PIN cancelled", [](SignRun& f) { f.msg.Answers = {2}; }, "Ввод PIN-кода отменен", true},
        {"key of another certificate",
         [](SignRun& f) { f.Use(S().WrongKey, "6600000001"); },
         "привязкой к ключевому контейнеру с закрытым ключом.\r\n(CryptSignMessage 2148081675)", true},
        {"no key file",
         [](SignRun& f) { fs::remove(f.st.PathProg + "keys/org256/private.key"); },
         "(CryptSignMessage 2148081675)", false},
        {"key readable by others",
         [](SignRun& f) {
             // The add option keeps the existing permission bits and only sets group read. The
             // expected count of 0 prompts shows that the key file is checked before a PIN is
             // asked for.
             fs::permissions(f.st.PathProg + "keys/org256/private.key", fs::perms::group_read, fs::perm_options::add);
         },
         "доступен другим пользователям", false},
        {"no certificate in the container",
         [](SignRun& f) { fs::remove(f.st.PathProg + "keys/org256/certificate.cer"); },
         "Ошибка вставки цифровой подписи!\r\nНе найден личный сертификат", false},
        {"certificate of another organisation",
         [](SignRun& f) { f.st.CurOrg.Inn = "7801234567"; }, "а декларация составлена для ИНН 7801234567", false},
        {"expired certificate", [](SignRun& f) { f.Use(S().Expired, "7701234567"); }, "Срок действия сертификата истек",
         false},
        {"clock past the end",
         [](SignRun& f) { f.clock.Set(IncDay(f.clock.Now(), 400)); }, "Срок действия сертификата истек", false},
        {"no recipient certificate",
         [](SignRun& f) { fs::remove(f.st.PathProg + "certs/RES_FSRAR.cer"); },
         "Не найден сертификат получателя " , true},
        {"no container name", [](SignRun& f) { f.st.CurSert.path.clear(); }, "", false},
    };
    // The prompt counts also pin the order of the checks: a bad certificate, INN, date or key file
    // is refused with no prompt, while a recipient certificate that is not there is noticed after
    // the PIN was given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases delete files or change permissions, so each one works on its own folders.
        SignRun r;
        c.setup(r);
        EXPECT_FALSE(WriteXML(r.st, r.msg, r.fn, r.clock));
        EXPECT_EQ(FilesIn(r.out.Path()), std::vector<std::string>{fs::path(r.fn).filename().string()});
        EXPECT_EQ(ReadFileBytes(r.fn), DeclarationBytes());
        int prompts = 0, errors = 0;
        for (const auto& m : r.msg.Log) {
            if (m.Kind == mkInput) ++prompts;
            if (m.Kind == mkError) {
                ++errors;
                EXPECT_NE(m.Text.find(c.message), std::string::npos) << m.Text;
            }
        }
        EXPECT_EQ(prompts, c.pinAsked);
        // The container name case expects a silent refusal: no error message, just the false
        // result.
        EXPECT_EQ(errors, c.message.empty() ? 0 : 1);
        r.ExpectNoPinShown();
    }
}

// The builder's chain sends its messages to the builder instead of showing them.
TEST_F(SignFixture, BuilderChainCollectsMessages) {
    std::vector<std::string> collected;
    TSert sert = st.CurSert;
    TSignChain chain(st, msg, sert, [&](const std::string& t) { collected.push_back(t); }, clock);
    ASSERT_TRUE(chain.WriteXML(fn));
    EXPECT_TRUE(collected.empty());

    // The INN no longer matches the certificate, so the second chain is refused, and the reason
    // has to arrive through its callback.
    st.CurOrg.Inn = "7801234567";
    TSignChain refused(st, msg, sert, [&](const std::string& t) { collected.push_back(t); }, clock);
    EXPECT_FALSE(refused.WriteXML(fn));
    ASSERT_EQ(collected.size(), 1u);
    // Errors alone are ruled out here, so a PIN prompt from the successful first run may stand in
    // the log.
    for (const auto& m : msg.Log) EXPECT_NE(m.Kind, mkError);
}

TEST_F(SignFixture, SignXnlWithoutCertificateCopiesTheContent) {
    std::vector<std::string> collected;
    TSignChain chain(st, msg, st.CurSert, [&](const std::string& t) { collected.push_back(t); }, clock);
    std::string ms1;
    bool err = false;
    // An empty context stands for no certificate. The content still arrives in ms1 unsigned, so a
    // caller has to look at err and not at whether ms1 is filled.
    chain.SignXNL("content", ms1, err, "org256", TCertContext{});
    EXPECT_TRUE(err);
    EXPECT_EQ(ms1, "content");
    EXPECT_EQ(collected, std::vector<std::string>{MsgNoPersonalCert});

    bool cerr = false;
    // ms1 still holds "content" from the call above, so its being empty afterwards proves that a
    // failed Crypt clears it.
    chain.Crypt(0, {S().Res59.Cert}, "x", ms1, cerr);
    EXPECT_TRUE(cerr);
    EXPECT_TRUE(ms1.empty());
}
