/*
 * Runs whole self-update exchanges against a scripted server on loopback and checks what ends up
 * on disk, in the log, in the user's messages and in the calls to the program's ports. A usual
 * case joins JSON steps into a script, starts a ScriptedServer with it, puts its port into the
 * options, calls SelfUpdate and then Finish, which is true when the script ran to its end; the
 * client's answers are thus checked by the script's expect steps. Files are signed first and
 * packed second. The port callbacks write into vectors shared by the fixture, so a test that loops
 * over cases clears what it counts between runs.
 */
#include "exchange/SelfUpdate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "exchange/ExchangeLog.h"
#include "exchange/ExchangeProtocol.h"
#include "exchange/PayloadStream.h"
#include "platform/crypto/AtomicFile.h"
#include "platform/crypto/CertificateBuilder.h"
#include "platform/crypto/Cms.h"
#include "platform/shell/Shell.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/NativeProgram.h"
#include "tests/support/TempDir.h"

namespace dh {
namespace {

using test::Hex;
using test::ScriptedServer;

// ScriptedServer is built without a key argument in these tests, so this has to equal its default.
// The same value goes to PackPayload and, as options.Key, to the client; with a different key on
// one side the files would not unpack.
const std::string kKey = "kopwasilmendrogh";

// Takes steps already joined by commas. A comma left at the end would make the list invalid JSON.
std::string Script(const std::string &steps) { return "[" + steps + "]"; }

// Signing parties of the update tests, made once: the maker's own certificate and the
// certificates that must not pass for it.
struct Signers {
    test::GostParty Maker;           // self-signed, code signing
    test::GostParty MakerUnderCa;    // the maker's certificate as a CA issued it, code signing
    test::GostParty MakerNoEku;      // self-signed with a key usage and no extended usage
    test::GostParty UnderMaker;      // issued by Maker, no extended usage
    test::GostParty UnderMakerCode;  // issued by Maker, code signing
    test::GostParty Unrelated;       // self-signed, code signing, nobody's
    test::GostParty MakerTwin;       // Maker's subject, serial and usage with another key
    test::GostParty CaCodeLeaf;      // issued by the test CA, code signing
    test::GostParty MailOnly;        // self-signed, e-mail protection only
    test::GostParty ExpiredMaker;    // self-signed, code signing, ended yesterday

    // The static is built on the first call, so keys and certificates are generated once per
    // process. If the constructor throws, the object counts as not built and the next call tries
    // again.
    static const Signers &Get() {
        static Signers s;
        return s;
    }

private:
    // Order matters here: Maker has to be filled in before UnderMaker and UnderMakerCode, which
    // are signed with its key and take its certificate as issuer.
    Signers() {
        const auto &store = test::GostTestStore::Get();
        const std::time_t now = std::time(nullptr);
        // Issues a certificate for a freshly generated key. A null issuer means self-signed: the
        // request is then signed with the new key itself and no issuer certificate is passed.
        auto make = [&](const char *cn, std::vector<std::string> eku, const test::GostParty *issuer, long serial,
                        long toDays = 365) {
            test::GostParty p;
            std::string err;
            p.Key = crypto::PrivateKey::Generate(crypto::KeyKind::Gost2012_256, "A", &err);
            // Failure is thrown because the ASSERT macros return without a value, which a lambda
            // returning a party cannot do. The exception reaches the test that first called Get.
            if (p.Key.Empty()) throw std::runtime_error("test key: " + err);
            crypto::CertificateRequest r;
            r.Subject = {{test::GostTestStore::OidCn, cn}, {test::GostTestStore::OidO, "ООО \"Изготовитель\""}};
            r.NotBefore = now - 2 * 86400;
            // The start lies two days back so that a negative toDays still gives a period in the
            // right order: with -1 the certificate runs from two days ago to one day ago and has
            // ended by now.
            r.NotAfter = now + toDays * 86400;
            r.Serial = serial;
            r.ExtendedKeyUsage = std::move(eku);
            auto c = issuer ? crypto::IssueCertificate(r, p.Key, issuer->Key, &issuer->Cert, &err)
                            : crypto::IssueCertificate(r, p.Key, p.Key, nullptr, &err);
            if (!c) throw std::runtime_error("test certificate: " + err);
            p.Cert = *c;
            return p;
        };
        Maker = store.Maker;
        MakerUnderCa = make("Изготовитель", {"codeSigning"}, &store.Ca, 7002);
        MakerNoEku = make("Изготовитель", {}, nullptr, 7003);
        UnderMaker = make("Сотрудник изготовителя", {}, &Maker, 7004);
        UnderMakerCode = make("Сборщик изготовителя", {"codeSigning"}, &Maker, 7005);
        Unrelated = make("Посторонний", {"codeSigning"}, nullptr, 7006);
        // The twin copies the maker's subject and serial, so the message names the maker.
        MakerTwin = make(test::GostTestStore::MakerName, {"codeSigning"}, nullptr, test::GostTestStore::MakerSerial);
        CaCodeLeaf = make("Подписант УЦ", {"codeSigning"}, &store.Ca, 7007);
        // Fit in every respect but the purpose: the usage is for mail only, so as the signer
        // certificate it must be turned down with kUpdateSignerCertUnfit.
        MailOnly = make("Изготовитель", {"emailProtection"}, nullptr, 7008);
        ExpiredMaker = make("Изготовитель", {"codeSigning"}, nullptr, 7009, -1);
    }
};

// A received file as the server sends it: signed (by the maker unless told), then packed.
std::string Packed(const std::string &bytes) {
    std::string out;
    // EXPECT and not ASSERT, since the function returns a value: a failure is recorded and the
    // test goes on with whatever is in out.
    EXPECT_TRUE(PackPayload(bytes, out, kKey));
    return out;
}
// The signature is attached, so the DER holds the content itself. This is why the tests compare
// the stored files with the plain content and not with the bytes that were sent.
std::string Signed(const std::string &content, const test::GostParty &by = Signers::Get().Maker) {
    std::string der, err;
    EXPECT_TRUE(crypto::SignAttached(content, by.Cert, by.Key, der, &err)) << err;
    return der;
}
// One server step that sends a file. Signing comes before packing, so the client has to unpack
// first and check the signature on the result; the packed bytes are binary and travel in the JSON
// as hex.
std::string FileStep(const std::string &content, const test::GostParty &by = Signers::Get().Maker) {
    return R"({"file_hex": ")" + Hex(Packed(Signed(content, by))) + R"("})";
}
using test::ProgramOfVersion;

// GoogleTest builds a new fixture for each test, so folder, log, counters and vectors start out
// empty. The callbacks set in SetUp capture this and write straight into the members below.
struct Update : ::testing::Test {
    test::TempDir dir;
    std::string folder;
    // What happened to the program, in order: "start <program>", "close".
    std::vector<std::string> events;
    // One entry per call of the recording StartProgram, holding the arguments it was given. It
    // stays empty in the test that sets that port to null.
    std::vector<std::vector<std::string>> startArgs;
    std::vector<std::pair<std::string, int>> messages;
    int steps = 0;
    int responsive = 0;
    TSelfUpdatePorts ports;
    TSelfUpdateOptions options;
    // Has to stand before log: members are built in the order of declaration, and log is given
    // this clock when it is built.
    FixedClock clock{0};
    TExchangeLog log{clock};
    // Bytes that pass as a program of this system but carry no version that can be read. They
    // serve as the updater; offered as the update itself they are refused with kUpdateNoVersion.
    const std::string program = test::NativeProgramBytes();
    // An update newer than the running 3.2.10.0.
    const std::string newer = ProgramOfVersion("3.2.11.0");

    void SetUp() override {
        // The closing slash is part of the value, because file names are appended to it without a
        // separator here and in the expected texts.
        folder = dir.Path() + "/";
        // Made before the certificate is saved into it. CutShortFileLeavesNoFile expects this
        // directory to be the only entry of the folder, so a further file written there by SetUp
        // would break that test.
        std::filesystem::create_directories(folder + "certs");
        ASSERT_TRUE(Signers::Get().Maker.Cert.SaveDer(folder + kUpdateSignerCertName));
        ports.StepProgress = [this] { ++steps; };
        ports.KeepResponsive = [this] { ++responsive; };
        ports.CloseMainWindow = [this] { events.push_back("close"); };
        ports.Message = [this](const std::string &t, int kind) { messages.emplace_back(t, kind); };
        // Records the start and reports success without running anything. Sharing one vector with
        // CloseMainWindow is what lets a test check that the start came before the close.
        ports.StartProgram = [this](const std::string &p, const std::vector<std::string> &a, std::string &) {
            events.push_back("start " + p);
            startArgs.push_back(a);
            return true;
        };
        options.Host = "127.0.0.1";
        options.Inn = "7701234567";
        options.Version = "3.2.10.0";
        options.Folder = folder;
        options.Key = kKey;
        options.ReadTimeout = 10000;
    }
    bool Exists(const char *name) const { return std::filesystem::exists(folder + name); }
    std::string Read(const char *name) const {
        std::string b;
        crypto::ReadWholeFile(folder + name, b);
        return b;
    }
    // Searches for a part of a line, since a log line may hold more than the text looked for.
    bool Logged(const std::string &part) const {
        for (const auto &l : log.Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // The opening that leads up to the files: greeting, request, offer and the client's OK. The
    // offer is spelled rfex here and RFEX in the tests that decline it, so the client has to take
    // both. The steps passed in follow directly after the last comma.
    static std::string Offer(const std::string &files) {
        return Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                      R"({"send": "rfex"}, {"expect": "OK"}, )" +
                      files);
    }
    // Both files offered, each answered as `answers` says.
    static std::string OfferBoth(const std::string &updater, const std::string &update, const char *first,
                                 const char *second) {
        // The updater goes first and the update second, and the script waits for the answer to one
        // before it sends the other. An update refused for its version therefore shows as OK
        // followed by ERRR.
        return Offer(updater + R"(, {"expect": ")" + first + R"("}, )" + update + R"(, {"expect": ")" + second +
                     R"("}, {"expect_close": true})");
    }
};

// Four replies that bring no files. NUPD is plain information, FAULT is a server fault, a second
// greeting in place of a reply counts as a server fault too, and an unknown word is quoted in the
// message, as BUSY shows.
TEST_F(Update, NoUpdateWaitingStartsNothingAndTheUserHearsWhy) {
    options.TellUser = true;
    struct Case {
        const char *reply;
        const char *text;
        int kind;
    } cases[] = {
        {"NUPD", kUpdateNotNeeded, mkInfo},
        {"FAULT", kUpdateServerFault, mkError},
        {"Connected to server.", kUpdateServerFault, mkError},
        {"BUSY", "Обновление программы не выполнено: ответ сервера \"BUSY\"", mkError},
    };
    for (const Case &c : cases) {
        messages.clear();
        // The script expects the connection to close right after the reply, so an extra answer
        // from the client would keep it from reaching its end.
        ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                     R"({"send": ")" + std::string(c.reply) + R"("}, {"expect_close": true})"));
        options.Port = server.Port();
        EXPECT_FALSE(SelfUpdate(options, ports, &log)) << c.reply;
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        ASSERT_EQ(messages.size(), 1u) << c.reply;
        EXPECT_EQ(messages[0].first, c.text);
        EXPECT_EQ(messages[0].second, c.kind) << c.reply;
    }
    // The events are not cleared in the loop, so this one check covers all four replies.
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, VerifiedProgramsAreStoredAndTheUpdaterStartedBeforeTheWindowCloses) {
    // Bytes added after the program leave it a valid program with the same version, and make the
    // stored file differ from the plain one. The comparison below then also covers the tail.
    const std::string update = newer + "update-bytes";
    ScriptedServer server(OfferBoth(FileStep(program), FileStep(update), "OK", "OK"));
    options.Port = server.Port();
    options.TellUser = true;
    EXPECT_TRUE(SelfUpdate(options, ports, &log));
    EXPECT_TRUE(server.Finish()) << server.Outcome();
    EXPECT_EQ(Read(kUpdaterFileName), program);
    EXPECT_EQ(Read(kUpdateFileName), update);
    // Starting comes first because a failed start must leave the window open, as the next test
    // checks. The arguments are checked to be empty just below.
    EXPECT_EQ(events, (std::vector<std::string>{"start " + folder + kUpdaterFileName, "close"}));
    EXPECT_TRUE(startArgs.at(0).empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(steps, kSelfUpdateSteps);
    EXPECT_GE(responsive, 2); // at least once as each file arrived
}

// Both files are answered OK and stored in either case, because the start is tried after the
// exchange is over. A failed start shows in the return value, the message and the window that
// stays open.
TEST_F(Update, UpdaterThatCannotStartLeavesTheProgramOpenAndSaysWhy) {
    // The real start, as the program makes it: the first is refused by the system, the
    // second runs (and ends at once). Told even by the quiet start-up check.
    struct Case {
        std::string updater;
        bool starts;
    } cases[] = {{test::UnrunnableProgramBytes(), false}, {program, true}};
    // With no port given SelfUpdate starts the program itself. No "start" entry is recorded then,
    // which is why the good case expects "close" alone.
    ports.StartProgram = nullptr;
    for (const Case &c : cases) {
        events.clear();
        messages.clear();
        ScriptedServer server(OfferBoth(FileStep(c.updater), FileStep(newer), "OK", "OK"));
        options.Port = server.Port();
        EXPECT_EQ(SelfUpdate(options, ports, &log), c.starts);
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        EXPECT_EQ(Read(kUpdaterFileName), c.updater);
        if (c.starts) {
            EXPECT_EQ(events, std::vector<std::string>{"close"});
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_TRUE(events.empty()) << "the window closed";
            // The system's own reason, here the one for a file it cannot execute, ends the text.
            // The log gets this text, while the message adds a second line saying that the program
            // goes on.
            const std::string text = kUpdaterNotStarted + folder + kUpdaterFileName + ": " + std::strerror(ENOEXEC);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].first, text + "\n\r" + kProgramGoesOn);
            EXPECT_EQ(messages[0].second, mkError);
            EXPECT_TRUE(Logged(text));
        }
    }
}

TEST_F(Update, FilesThatAreNoSignedProgramOfThisSystemAreRefusedBeforeAnythingIsStored) {
    std::string tampered = Signed(program);
    // One bit is flipped in the middle byte after signing and before packing. The size stays the
    // same and the block unpacks normally, so the refusal comes from the signature check.
    tampered[tampered.size() / 2] ^= 0x20;
    struct Case {
        const char *name;
        std::string packedUpdater;
        std::string told;
    } cases[] = {
        {"tampered", Packed(tampered), kUpdateBadSignature},
        {"unsigned", Packed(program), kUpdateBadSignature},
        {"text", Packed(Signed("updater-bytes")),
         kUpdateNotAProgram + std::string(kUpdaterFileName) + " (файл не является программой ELF)"},
        {"another processor", Packed(Signed(test::ForeignProgramBytes())),
         kUpdateNotAProgram + std::string(kUpdaterFileName) + " (программа ELF для процессора другой архитектуры)"},
    };
    options.TellUser = true;
    for (const Case &c : cases) {
        messages.clear();
        // The second file is a properly signed program and is still answered ERRR: once the
        // updater is refused the pair is lost, yet the update is read so that the exchange runs to
        // its regular end.
        ScriptedServer server(OfferBoth(R"({"file_hex": ")" + Hex(c.packedUpdater) + R"("})", FileStep(program),
                                        "ERRR", "ERRR"));
        options.Port = server.Port();
        EXPECT_FALSE(SelfUpdate(options, ports, &log)) << c.name;
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(messages[0].first, c.told) << c.name;
        EXPECT_TRUE(Logged(c.told)) << c.name;
    }
    // Nothing is removed between the cases, so these checks after the loop hold for each of them.
    EXPECT_FALSE(Exists(kUpdaterFileName));
    EXPECT_FALSE(Exists(kUpdateFileName));
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, FilesAboveTheirCapAreRefusedWithoutBeingTaken) {
    // A count above the cap: nothing after it is read, the file is answered ERRR.
    const std::string count = std::to_string(kUpdateFileCap.Packed + 1);
    {
        // The server sends just the count, one above the cap, and no data. The client has to
        // answer ERRR and close by itself, without waiting for the bytes and without a second
        // file.
        ScriptedServer server(Offer(R"({"send": ")" + count + R"("}, {"expect": "ERRR"}, {"expect_close": true})"));
        options.Port = server.Port();
        options.TellUser = true;
        EXPECT_FALSE(SelfUpdate(options, ports, &log));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, kUpdateTooLarge + BlockTooLargeText(kUpdateFileCap.Packed + 1,
                                                                          kUpdateFileCap.Packed));
    }
    // A small block that unpacks beyond the cap fails as a file that does not unpack.
    {
        messages.clear();
        std::string bomb;
        ASSERT_TRUE(PackPayload(std::string(kUpdateFileCap.Unpacked + 1, '\0'), bomb, kKey));
        // Guards the premise of this block: the zeros pack to less than 1048576 bytes, so the
        // refusal is caused by the size after unpacking and not by the count sent ahead. The
        // exchange goes on to the second file here, unlike above.
        ASSERT_LT(bomb.size(), std::size_t{1} << 20);
        ScriptedServer server(OfferBoth(R"({"file_hex": ")" + Hex(bomb) + R"("})", FileStep(program), "ERRR", "ERRR"));
        options.Port = server.Port();
        EXPECT_FALSE(SelfUpdate(options, ports, &log));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, kUpdateTransferFailed);
    }
    EXPECT_FALSE(Exists(kUpdaterFileName));
    EXPECT_FALSE(Exists(kUpdateFileName));
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, WithoutTheMakerCertificateTheOfferIsDeclinedAndOnlyAskedForUpdatesSayIt) {
    // No certificate, or one that is not meant to sign programs: nothing could be checked,
    // so the offer is declined before a byte of it is taken.
    struct Case {
        const test::GostParty *cert;
        const char *text;
    } cases[] = {{nullptr, kUpdateNoSignerCert}, {&Signers::Get().MailOnly, kUpdateSignerCertUnfit}};
    for (const Case &c : cases) {
        // SetUp has already saved the maker's certificate, so it must go before the case that has
        // none.
        std::filesystem::remove(folder + kUpdateSignerCertName);
        if (c.cert) {
            ASSERT_TRUE(c.cert->Cert.SaveDer(folder + kUpdateSignerCertName));
        }
        for (bool tell : {false, true}) {
            messages.clear();
            // No OK is expected after the offer: the client declines by closing the connection.
            // The log gets the reason in both rounds, the user only when the check was asked for.
            ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                         R"({"send": "RFEX"}, {"expect_close": true})"));
            options.Port = server.Port();
            options.TellUser = tell;
            EXPECT_FALSE(SelfUpdate(options, ports, &log));
            EXPECT_TRUE(server.Finish()) << server.Outcome();
            EXPECT_TRUE(Logged(c.text));
            if (tell) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0], std::make_pair(std::string(c.text), int(mkError)));
            } else {
                EXPECT_TRUE(messages.empty());
            }
        }
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, OnlyTheMakersOwnCertificateSignsAnUpdate) {
    // The certificate at update_signer.cer is the one signer there is: what it may have
    // issued does not pass for it, and a CA put there in its place signs no program, so
    // nothing its leaves send is even taken.
    const Signers &g = Signers::Get();
    const test::GostParty &ca = test::GostTestStore::Get().Ca;
    const test::GostParty &org = test::GostTestStore::Get().Org256;
    struct Case {
        const char *name;
        // The anchor is the certificate stored as the one signer; the signer below signs the two
        // files. Both are references into objects that live as long as the process, so the table
        // may hold them.
        const test::GostParty &anchor;
        const test::GostParty &signer;
        std::string told; // empty: accepted
    } cases[] = {
        {"the maker's own, self-signed", g.Maker, g.Maker, ""},
        {"the maker's own, issued by a CA", g.MakerUnderCa, g.MakerUnderCa, ""},
        {"the maker's own, key usage and no extended usage", g.MakerNoEku, g.MakerNoEku, ""},
        {"under the maker, no code signing", g.Maker, g.UnderMaker, kUpdateOtherSigner},
        {"under the maker, code signing", g.Maker, g.UnderMakerCode, kUpdateOtherSigner},
        {"unrelated", g.Maker, g.Unrelated, kUpdateOtherSigner},
        {"the maker's name and serial, another key", g.Maker, g.MakerTwin, kUpdateBadSignature},
        {"a CA as the anchor, an organisation's leaf", ca, org, kUpdateSignerCertUnfit},
        {"a CA as the anchor, a code-signing leaf", ca, g.CaCodeLeaf, kUpdateSignerCertUnfit},
        {"the maker's own, expired", g.ExpiredMaker, g.ExpiredMaker,
         std::string(kUpdateSignerNotValid) + "certificate has expired"},
    };
    options.TellUser = true;
    // The twin ends in kUpdateBadSignature and not in kUpdateOtherSigner. CMS can name a signer by
    // issuer and serial number, which the twin shares with the maker; it is taken for the maker
    // and then fails on the key.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        events.clear();
        // An accepted case leaves both files in the folder. Without removing them the check that a
        // refused case stored nothing would find the files of an earlier one.
        std::filesystem::remove(folder + kUpdaterFileName);
        std::filesystem::remove(folder + kUpdateFileName);
        ASSERT_TRUE(c.anchor.Cert.SaveDer(folder + kUpdateSignerCertName));
        const bool accepted = c.told.empty();
        // Two kinds of script: with an unfit anchor the client closes straight after the offer and
        // no file may be sent, otherwise both files are sent and get the same answer.
        ScriptedServer server(c.told == kUpdateSignerCertUnfit
                                  ? Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                           R"({"send": "RFEX"}, {"expect_close": true})")
                                  : OfferBoth(FileStep(program, c.signer), FileStep(newer, c.signer),
                                              accepted ? "OK" : "ERRR", accepted ? "OK" : "ERRR"));
        options.Port = server.Port();
        EXPECT_EQ(SelfUpdate(options, ports, &log), accepted);
        EXPECT_TRUE(server.Finish()) << server.Outcome();
        EXPECT_EQ(Exists(kUpdaterFileName), accepted);
        EXPECT_EQ(Exists(kUpdateFileName), accepted);
        if (accepted) {
            EXPECT_EQ(events, (std::vector<std::string>{"start " + folder + kUpdaterFileName, "close"}));
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_TRUE(events.empty());
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].first, c.told);
            EXPECT_TRUE(Logged(c.told));
        }
    }
}

TEST_F(Update, AnUpdateNotNewerThanTheRunningProgramIsDeclinedAndNothingIsStored) {
    // The running program is 3.2.10.0. Versions compare number by number, not as text.
    struct Case {
        std::string update;
        std::string told; // empty: accepted
    } cases[] = {
        {ProgramOfVersion("3.2.9.9"), std::string(kUpdateNotNewer) + "3.2.9.9" + kUpdateNotNewerThan + "3.2.10.0"},
        {ProgramOfVersion("3.2.10.0"), std::string(kUpdateNotNewer) + "3.2.10.0" + kUpdateNotNewerThan + "3.2.10.0"},
        {ProgramOfVersion("3.2.10"), std::string(kUpdateNotNewer) + "3.2.10" + kUpdateNotNewerThan + "3.2.10.0"},
        {ProgramOfVersion("3.2.2.0"), std::string(kUpdateNotNewer) + "3.2.2.0" + kUpdateNotNewerThan + "3.2.10.0"},
        {program, kUpdateNoVersion},
        {ProgramOfVersion("3.2.10.1"), ""},
        {ProgramOfVersion("3.10.0.0"), ""},
    };
    for (bool tell : {false, true}) {
        options.TellUser = tell;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.told + (tell ? " (asked)" : " (at start)"));
            messages.clear();
            events.clear();
            std::filesystem::remove(folder + kUpdaterFileName);
            std::filesystem::remove(folder + kUpdateFileName);
            const bool accepted = c.told.empty();
            // The updater is answered OK even when the update is refused, since the version is
            // known only once the second file is there. Both must therefore be held back until the
            // second has passed.
            ScriptedServer server(OfferBoth(FileStep(program), FileStep(c.update), "OK", accepted ? "OK" : "ERRR"));
            options.Port = server.Port();
            EXPECT_EQ(SelfUpdate(options, ports, &log), accepted);
            EXPECT_TRUE(server.Finish()) << server.Outcome();
            // Not even the updater that came first is kept.
            EXPECT_EQ(Exists(kUpdaterFileName), accepted);
            EXPECT_EQ(Exists(kUpdateFileName), accepted);
            EXPECT_EQ(events.empty(), !accepted);
            if (!accepted) {
                EXPECT_TRUE(Logged(c.told));
                if (tell) {
                    ASSERT_EQ(messages.size(), 1u);
                    EXPECT_EQ(messages[0].first, c.told);
                } else {
                    EXPECT_TRUE(messages.empty());
                }
            }
        }
    }
}

TEST(UpdateVersions, CompareNumberByNumber) {
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"3.2.10.0", "3.2.9.0", 1}, {"3.2.9", "3.2.10.0", -1}, {"3.2", "3.2.0.0", 0},
        {"10.0", "9.99.99.99", 1},  {"3.2.10.0", "3.2.10.0", 0}, {"0.0.0.1", "0", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " / " << c.a;
    }
}

TEST_F(Update, CutShortFileLeavesNoFile) {
    // The server announces 100 bytes and sends two, so the client is left with an incomplete
    // block.
    ScriptedServer server(Offer(R"({"short": {"line": "100", "hex": "0102"}})"));
    options.Port = server.Port();
    options.TellUser = true;
    EXPECT_FALSE(SelfUpdate(options, ports, &log));
    server.Finish();
    EXPECT_FALSE(Exists(kUpdaterFileName));
    for (const auto &e : std::filesystem::directory_iterator(folder)) // no temporary left behind
        EXPECT_EQ(e.path().filename(), "certs");
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 tests for a prefix: the message starts with the general text and may
    // go on with the reason.
    EXPECT_EQ(messages[0].first.rfind(kUpdateTransferFailed, 0), 0u) << messages[0].first;
}

TEST_F(Update, NoConnectionGivesFalseAndIsToldWhenAsked) {
    options.Port = test::ClosedPort();
    EXPECT_FALSE(SelfUpdate(options, ports, &log));
    EXPECT_TRUE(messages.empty());
    options.TellUser = true;
    EXPECT_FALSE(SelfUpdate(options, ports, &log));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first.rfind(std::string(kUpdateNoConnection) + "\n\rНе удалось подключиться", 0), 0u)
        << messages[0].first;
    // A server that cannot be reached is an exception here, while one that answers with the wrong
    // greeting gives false, as ServerOnlineOnlyWhenItGreets shows.
    EXPECT_THROW(CheckServerOnline(options), TExchangeError);
}

TEST_F(Update, StartUpCheckIsBoundedAsAWholeAgainstASilentOrSlowServer) {
    // Each wait alone is within the read time-out; together they pass the bound.
    const char *scripts[] = {
        R"([{"sleep": 20}])",
        R"([{"sleep": 3}, {"send": "Connected to server."}, {"read_line": true}, {"sleep": 20}])",
    };
    MakeStartUpCheck(options);
    // Two minutes for a single read is far above the bound for the whole check, so a run that ends
    // in time was ended by CheckTime.
    options.ReadTimeout = 120000;
    EXPECT_EQ(options.CheckTime, kStartUpCheckTime);
    EXPECT_LE(kStartUpCheckTime, 5000);
    for (const char *script : scripts) {
        ScriptedServer server(script);
        options.Port = server.Port();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(SelfUpdate(options, ports, &log));
        const auto took = std::chrono::steady_clock::now() - start;
        // The bound is at most 5000 ms, so with the margin a run may take 6500 ms, far less than
        // the 20 seconds the server sleeps. The lower limit below shows that the client did wait
        // and did not fail early.
        EXPECT_LT(took, std::chrono::milliseconds(kStartUpCheckTime + 1500)) << script;
        EXPECT_GE(took, std::chrono::milliseconds(kStartUpCheckTime - 100)) << script;
        // The server is still asleep, so it is killed after 100 ms. The time was taken before this
        // call and does not include it.
        server.Finish(100);
        EXPECT_TRUE(Logged(kUpdateNoReply) || Logged("не ответил вовремя")) << script;
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(Update, ServerOnlineOnlyWhenItGreets) {
    {
        // The online check answers NUPD with OK before it closes, whereas SelfUpdate closes
        // without an answer after the same reply.
        ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                                     R"({"send": "NUPD"}, {"expect": "OK"}, {"expect_close": true})"));
        options.Port = server.Port();
        EXPECT_TRUE(CheckServerOnline(options));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
    }
    {
        ScriptedServer server(Script(R"({"send": "Busy"}, {"expect_close": true})"));
        options.Port = server.Port();
        EXPECT_FALSE(CheckServerOnline(options));
        EXPECT_TRUE(server.Finish()) << server.Outcome();
    }
}

} // namespace
} // namespace dh
