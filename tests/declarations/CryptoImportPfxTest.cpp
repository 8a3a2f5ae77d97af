/*
 * Runs the import-pfx shell script as a separate process and reads its result back through
 * KeyStore, so that script and store are held to one container layout. MakePfx writes a test
 * signer's certificate and key to a temporary folder and packs them with openssl; Import then runs
 * the script with a second temporary folder as the program's home. One test opens the imported
 * container and the other checks that refused imports leave nothing behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/crypto/KeyStore.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"

using dh::test::GostTestStore;
using dh::test::RunCommand;
using dh::test::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

const std::string Script = std::string(DH_SOURCE_DIR) + "/scripts/import-pfx";

// Makes FILE.pfx from a test signer with the openssl tool.
void MakePfx(const dh::test::TempDir& dir, const dh::test::GostParty& party) {
    WriteFileBytes(dir / "c.pem", party.Cert.Pem());
    ASSERT_TRUE(party.Key.SaveEncrypted(dir / "k.pem", "kp", true));
    std::string log;
    ASSERT_EQ(RunCommand("cd '" + dir.Path() + "' && openssl pkcs12 -engine gost -export -in c.pem -inkey k.pem "
                         "-passin pass:kp -passout pass:pfxpw -out user.pfx", &log), 0) << log;
}

std::string Import(const dh::test::TempDir& home, const std::string& pfx, const std::string& name,
                   const std::string& pfxPassword, int* status) {
    // The exit code goes out through status and the text is only for failure messages. Input comes
    // from /dev/null, so a prompt would meet end of file and not hang the run.
    std::string log;
    *status = RunCommand("DRAVENHOLT_HOME='" + home.Path() + "' DH_PFX_PASSWORD='" + pfxPassword +
                             "' DH_KEY_PIN=newpin sh '" + Script + "' '" + pfx + "' '" + name + "' </dev/null",
                         &log);
    return log;
}

} // namespace

TEST(CryptoImportPfx, MakesAContainerTheStoreOpens) {
    for (const auto* party : {&GostTestStore::Get().Org256, &GostTestStore::Get().Old2001}) {
        SCOPED_TRACE(party->Container);
        // New folders for each signer: both imports use the name "imported", and the store must
        // list exactly that one container.
        dh::test::TempDir dir, home;
        MakePfx(dir, *party);
        int status = 0;
        std::string log = Import(home, dir / "user.pfx", "imported", "pfxpw", &status);
        ASSERT_EQ(status, 0) << log;

        dh::crypto::KeyStore store(home.Path() + "/Dravenholt/keys");
        EXPECT_EQ(store.Containers(), std::vector<std::string>{"imported"});
        auto cert = store.ReadCertificate("imported");
        ASSERT_TRUE(cert);
        EXPECT_TRUE(cert->SameAs(party->Cert));
        dh::crypto::PrivateKey key;
        auto pin = [](std::string& p) {
            p = "newpin";
            return true;
        };
        ASSERT_EQ(store.OpenKey("imported", pin, key), dh::crypto::KeyLoadStatus::Ok);
        EXPECT_TRUE(cert->MatchesKey(key));
        struct stat sb {};
        ASSERT_EQ(::stat((home.Path() + "/Dravenholt/keys/imported/private.key").c_str(), &sb), 0);
        // st_mode also carries the file type, so the mask keeps just the permission bits; 0600 is
        // read and write for the owner alone.
        EXPECT_EQ(sb.st_mode & 0777, 0600u);
    }
}

TEST(CryptoImportPfx, RefusalsLeaveNoContainer) {
    dh::test::TempDir dir, home;
    MakePfx(dir, GostTestStore::Get().Person512);
    int status = 0;
    Import(home, dir / "user.pfx", "x", "wrong password", &status);
    EXPECT_NE(status, 0);
    Import(home, dir / "user.pfx", "../escape", "pfxpw", &status);
    EXPECT_NE(status, 0);
    Import(home, dir / "missing.pfx", "y", "pfxpw", &status);
    EXPECT_NE(status, 0);
    const std::string keys = home.Path() + "/Dravenholt/keys";
    // Both outcomes count as a clean refusal: the keys folder was not created at all, or it exists
    // and is empty.
    if (fs::exists(keys)) {
        EXPECT_TRUE(fs::is_empty(keys));  // no half-made or hidden folder left
    }

    // The comma operator runs Import first and then yields status, so the exit code is compared
    // and the returned log is dropped.
    ASSERT_EQ((Import(home, dir / "user.pfx", "once", "pfxpw", &status), status), 0);
    Import(home, dir / "user.pfx", "once", "pfxpw", &status);
    EXPECT_NE(status, 0);  // an existing container is never overwritten
}
