/*
 * Checks FTP transfers from the parsing of listings up to the messages a user sees. The upper
 * tests run two local servers: a scripted exchange server that hands out the password, and an FTP
 * server that serves a temporary folder. The usual path is to build the remote tree, set its
 * times, create an Org whose settings point at the exchange port, build the transfers on the FTP
 * port, run one operation, and compare the local or remote tree, the recorded messages and the
 * return value. A scripted exchange answers a single password request, so each flow that needs a
 * password starts its own. Trees are compared completely, which also catches files that should not
 * be there.
 */
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "platform/db/Database.h"
#include "exchange/FtpTransfers.h"
#include "platform/net/Ftp.h"
#include "platform/zip/Zip.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;
using net::FtpClient;
using net::FtpEntry;
using net::FtpError;

const std::string kInn = "7701234567";
const std::string kPassword = "Zq7-secret-pw";

// tests/servers/ftp_server.py serving `root` to the account "0-<kInn>".
class FtpServer {
public:
    // Extra switches change how the server behaves, for example withholding MLSD or cutting a file
    // short. The password defaults to the one the scripted exchange hands out, so the two servers
    // agree unless a test sets them apart.
    FtpServer(const std::string &root, const std::vector<std::string> &extra = {},
              const std::string &password = kPassword)
        : server_("ftp_server.py", Args(root, extra, password), "ftp server") {}
    int Port() const { return server_.Port(); }

private:
    // Static because it runs in the initialiser of server_, before the object is complete.
    static std::vector<std::string> Args(const std::string &root, const std::vector<std::string> &extra,
                                         const std::string &password) {
        std::vector<std::string> args{"--root", root, "--user", "0-" + kInn, "--password", password};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    PythonServer server_;
};

// The exchange server's answer to one password request.
std::string PasswordScript(const std::string &answer) {
    // The client has to send the request with the INN, then a line with "0", and close after the
    // answer. The greeting only needs the known beginning; the word after it is free.
    return R"([{"send": "Connected to server. test"}, {"expect": "PCNT)" + kInn +
           R"("}, {"expect": "0"}, {"send": )" + Json(answer) + R"(}, {"expect_close": true}])";
}

// Sets the modification time that the FTP server will list. The fields are converted as UTC, so
// the result does not depend on the time zone of the machine. tm counts years from 1900 and months
// from 0: 2024, 3 becomes 124, 2.
void Touch(const std::string &path, int y, int mo, int d, int h = 12) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    std::time_t t = ::timegm(&tm);
    timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(path.c_str(), tv), 0) << path;
}

// Makes the parent folders first, so a test can lay out a tree by naming only its files.
void Put(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, bytes);
}

// Every file below `root`, as paths relative to it, sorted.
std::vector<std::string> Tree(const std::string &root) {
    // Only files are listed, so an empty folder left behind does not show; a test that cares about
    // folders has to look for them itself. The sort is needed because directory iteration has no
    // fixed order.
    std::vector<std::string> out;
    // A root that was never created counts as empty, because the directory iterator would throw on
    // it.
    if (!fs::exists(root))
        return out;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Stands in for message boxes and keeps text and kind in the order shown, so a test can also prove
// that exactly one message came up. Input prompts are answered with 2 and leave the text
// untouched.
class RecordingMessenger : public Messenger {
public:
    int ShowMsg(const std::string &text, int kind) override {
        shown.push_back({text, kind});
        return 1;
    }
    int ShowInputMsg(const std::string &, int, std::string &, bool) override { return 2; }
    void ClearInput() override {}
    std::vector<std::pair<std::string, int>> shown;
};

// Plays a user who picks a fixed folder, or who cancels when the folder is empty. The title is
// recorded before that decision, so an empty list of titles proves that the question was never
// asked.
class FixedDialogs : public FileDialogs {
public:
    explicit FixedDialogs(std::string folder) : folder_(std::move(folder)) {}
    bool OpenFile(const std::string &, const std::string &, const std::string &, std::string &) override { return false; }
    bool SaveFile(const std::string &, const std::string &, const std::string &, std::string &) override { return false; }
    bool ChooseFolder(const std::string &title, const std::string &, std::string &chosen) override {
        titles.push_back(title);
        if (folder_.empty())
            return false;
        chosen = folder_;
        return true;
    }
    std::vector<std::string> titles;

private:
    std::string folder_;
};

// Program state of one organisation working in the first quarter of 2024, which leads to the
// remote folder 012024. Its name contains quotes on purpose: messages show them, local folder
// names drop them.
struct Org {
    TProgramState st;
    Org(int ftpPort = 0, int exchangePort = 0) {
        st.CurOrg.Inn = kInn;
        st.CurOrg.SelfName = "ООО \"Ромашка\"";
        st.CurKvart = 1;
        st.CurYear = 2024;
        // Without an exchange port the address points at a closed one, so a password request fails
        // quickly instead of reaching a real service.
        st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(exchangePort ? exchangePort : ClosedPort());
        (void)ftpPort;
        st.ListSaler = std::make_unique<TCacheList>(true);
        // One known supplier in the cache, its columns being key, name, INN and KPP. The INN
        // 7701234500 is the folder name used in the remote trees below, and therefore turns into
        // the supplier's name locally.
        auto *row = new TStringList;
        for (const char *col : {"1", "ООО \"Вектор\"", "7701234500", "770101001"})
            row->Add(col);
        st.ListSaler->Add("1", row);
    }
};

// The messenger may be null: such tests judge by return values and files alone. The port is
// replaced because the test server does not listen on the usual one.
TFtpTransfers Transfers(Org &org, int ftpPort, Messenger *msg = nullptr) {
    TFtpTransfers t(org.st, msg, nullptr);
    t.FtpPort = ftpPort;
    t.ConnectTimeoutMs = 3000;
    return t;
}

// ---- names and small helpers ----

TEST(FtpNames, QuarterFolderAndLocalFolders) {
    struct {
        int kvart, year;
        const char *folder;
    } cases[] = {{1, 2024, "012024"}, {4, 2023, "042023"}, {2, 2025, "022025"}, {3, 999, "030999"}};
    // Quarter with two digits, then year with four, both filled with zeros: quarter 3 of year 999
    // gives 03 and 0999.
    for (const auto &c : cases)
        EXPECT_EQ(FtpQuarterFolder(c.kvart, c.year), c.folder) << c.kvart << " " << c.year;

    EXPECT_EQ(FtpUser("7701234567"), "0-7701234567");
    // Double quotes leave the whole path, a slash in a name does not open a folder.
    EXPECT_EQ(SalerFilesFolder("/home/u/\"in\"", "ООО \"Ромашка\"", 1, 2024), "/home/u/in/ООО Ромашка_012024");
    EXPECT_EQ(DeclFilesFolder("/d", "ИП \"А/Б\"", 4, 2023), "/d/DECL_ИП А_Б_042023");
}

TEST(FtpNames, IndexOfNewestTakesTheFirstOfTheLatestMoments) {
    struct {
        // Entries have the form name=moment, with the moment as day.month.year and an optional
        // time. An entry whose moment cannot be read is passed over instead of failing the search,
        // equal moments keep the first, and an empty list gives -1.
        std::vector<std::string> list;
        int index;
    } cases[] = {
        {{}, -1},
        {{"a=01.02.2024 10:00:00"}, 0},
        {{"a=01.02.2024 10:00:00", "b=01.02.2024 10:00:01", "c=31.01.2024 23:59:59"}, 1},
        // Compared as moments, not as texts: 09.03 is later than 10.02.
        {{"a=10.02.2024 10:00:00", "b=09.03.2024 09:00:00"}, 1},
        {{"a=05.03.2024 10:00:00", "b=05.03.2024 10:00:00"}, 0},
        {{"bad=yesterday", "R1_x=05.03.2024"}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IndexOfNewest(c.list), c.index) << (c.list.empty() ? "" : c.list[0]);
}

TEST(FtpListing, MlsdFactsGiveKindNameAndMoment) {
    auto list = net::ParseMlsdListing("type=cdir;modify=20240101000000; .\r\n"
                                      "type=pdir;modify=20240101000000; ..\r\n"
                                      "type=dir;Modify=20240305101112; 7701234500\r\n"
                                      "Type=file;size=12;modify=20240306000000.123; name with blanks.xml\r\n"
                                      "garbage\r\n"
                                      "size=3; no type\n");
    // Of six lines two remain: the entries for the folder itself and its parent, the unreadable
    // line and the one without a type are dropped. Fact names and their values are separated from
    // the name by the first blank, so blanks inside a name survive.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].IsFolder);
    EXPECT_EQ(list[0].Name, "7701234500");
    // Moments are kept as one number of year, month, day, hour, minute and second, so comparing
    // numbers compares times. Fractions of a second are cut off, as the file entry shows.
    EXPECT_EQ(list[0].Modified, 20240305101112);
    EXPECT_FALSE(list[1].IsFolder);
    EXPECT_EQ(list[1].Name, "name with blanks.xml");
    EXPECT_EQ(list[1].Size, 12);
    EXPECT_EQ(list[1].Modified, 20240306000000);
}

TEST(FtpListing, UniqueFactsNameFoldersWhateverTheirPath) {
    // Starts with an old value to show that the parser always sets this output: the id of the
    // listed folder itself if the listing gives one, and empty if it does not, as the second call
    // checks.
    std::string listed = "stale";
    auto list = net::ParseMlsdListing("type=cdir;unique=801g2a; .\r\n"
                                      "type=dir;UNIQUE=801g2b;modify=20240305101112; a\r\n"
                                      "type=dir;modify=20240305101112; b\r\n",
                                      &listed);
    ASSERT_EQ(list.size(), 2u);
    // The fact is recognised in capitals too. The folder without one gets an empty id, so callers
    // cannot rely on an id being there.
    EXPECT_EQ(list[0].Unique, "801g2b");
    EXPECT_EQ(list[1].Unique, "");
    EXPECT_EQ(listed, "801g2a");
    net::ParseMlsdListing("type=dir; a\r\n", &listed);
    EXPECT_EQ(listed, "");
}

TEST(FtpListing, ListLinesInUnixAndDosLayouts) {
    auto list = net::ParseListListing("total 8\r\n"
                                      "drwxr-xr-x   2 owner group     4096 Mar 05  2023 Decl\r\n"
                                      "-rw-r--r--   1 owner group      120 Dec 30 23:10 a b.xml\r\n"
                                      "-rw-r--r--   1 owner group       10 Feb 01 08:00 new.xml\r\n"
                                      "drwxr-xr-x   2 owner group     4096 Jan 01 00:00 ..\r\n"
                                      "03-05-24  10:20PM       <DIR>          Sub\r\n"
                                      "12-31-99  12:05AM              77 old.txt\r\n",
                                      2024, 215);
    // Seven lines give five entries: the total line and the parent folder are left out. Both
    // layouts may be mixed in one listing, because the layout is decided line by line.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[0].IsFolder);
    EXPECT_EQ(list[0].Name, "Decl");
    EXPECT_EQ(list[0].Modified, 20230305000000);
    // A date without a year that would lie in the future belongs to the year before.
    EXPECT_EQ(list[1].Name, "a b.xml");
    EXPECT_EQ(list[1].Size, 120);
    EXPECT_EQ(list[1].Modified, 20231230231000);
    // With the current date given as 2024 and 215, Feb 01 still belongs to 2024, while Dec 30
    // above would lie ahead and moves to 2023.
    EXPECT_EQ(list[2].Modified, 20240201080000);
    EXPECT_TRUE(list[3].IsFolder);
    EXPECT_EQ(list[3].Name, "Sub");
    // PM adds twelve hours, so 10:20PM becomes 22:20. The entry below goes the other way: 12:05AM
    // is five minutes past midnight, stored as 000500, and the year 99 means 1999 while 24 means
    // 2024.
    EXPECT_EQ(list[3].Modified, 20240305222000);
    EXPECT_EQ(list[4].Name, "old.txt");
    EXPECT_EQ(list[4].Modified, 19991231000500);
}

// Lines a hostile or broken server may send: each is left out, the good line beside it read.
TEST(FtpListing, LinesOutOfRangeOrUnreadableAreLeftOut) {
    const char *list[] = {
        "01-01-24  1234:5  1 a.xml",                                // a time the DOS layout cannot have
        "01-01-24  10:5  1 a.xml",                                  // minutes of one digit
        "01-01-24  10:20PM  12345678901234567890 a.xml",            // a size past 64 bits
        "01-01-2147483647  10:20PM  1 a.xml",                       // a year of ten digits
        "13-01-24  10:20PM  1 a.xml",                               // month 13
        "02-29-23  10:20PM  1 a.xml",                               // no such day
        "01-01-24  13:20PM  1 a.xml",                               // hour 25
        "01-01-24  10:20XM  1 a.xml",                               // neither AM nor PM
        "-rw-r--r-- 1 o g 12345678901234567890 Mar 05  2023 a.xml", // a size past 64 bits
        "-rw-r--r-- 1 o g 10 Mar 05 2147483647 a.xml",              // a year past 9999
        "-rw-r--r-- 1 o g 10 Mar 99999999999999999999 10:20 a.xml", // a day past 64 bits
        "-rw-r--r-- 1 o g 10 Mar 32 10:20 a.xml",
        "-rw-r--r-- 1 o g 10 Mar 05 24:00 a.xml",
    };
    // Each bad line is parsed together with a good one. A single entry in the result shows both
    // that the bad line was dropped whole, not stored with a damaged value, and that it did not
    // stop the parsing.
    for (const char *line : list) {
        const std::string text =
            std::string(line) + "\r\n02-29-24  12:00PM  9223372036854775807 good.xml\r\n";
        auto got = net::ParseListListing(text, 2024, 215);
        ASSERT_EQ(got.size(), 1u) << line;
        EXPECT_EQ(got[0].Name, "good.xml") << line;
        // The good line carries the largest signed 64-bit number, so the size check must refuse
        // overflow without refusing the last valid value. Its date is the leap day of 2024,
        // against 02-29-23 among the bad lines, and 12:00PM has to stay hour 12.
        EXPECT_EQ(got[0].Size, 9223372036854775807) << line;
        EXPECT_EQ(got[0].Modified, 20240229120000) << line;
    }
    // The same limits for MLSD: a size past 64 bits, a year with too many digits, month 99, month
    // 13 and the 30th of February.
    const char *mlsd[] = {
        "type=file;size=12345678901234567890;modify=20240101000000; a.xml",
        "type=file;size=1;modify=21474836470101000000; a.xml",
        "type=file;size=1;modify=99999999999999; a.xml",
        "type=dir;modify=20241301000000; d",
        "type=dir;modify=20240230000000; d",
    };
    for (const char *line : mlsd) {
        const std::string text =
            std::string(line) + "\r\ntype=file;size=9223372036854775807;modify=20240229235960; good.xml\r\n";
        auto got = net::ParseMlsdListing(text);
        ASSERT_EQ(got.size(), 1u) << line;
        EXPECT_EQ(got[0].Name, "good.xml") << line;
        EXPECT_EQ(got[0].Size, 9223372036854775807) << line;
        EXPECT_EQ(got[0].Modified, 20240229235960) << line;
    }
}

TEST(FtpListing, PlainNames) {
    // A listed name is used as a single local file name and inside a command, so it must not
    // contain a separator of either kind or a line break, and must not be a dot folder. Only the
    // exact names "." and ".." are refused; "..x" is an ordinary name.
    for (const char *bad : {"", ".", "..", "../x", "/etc/passwd", "a/b", "a\\b", "x\ny"})
        EXPECT_FALSE(net::IsPlainFtpName(bad)) << bad;
    for (const char *good : {"R1_x.xml.zip", "..x", "Файл.xml", "a b"})
        EXPECT_TRUE(net::IsPlainFtpName(good)) << good;
}

// ---- the client against a real server ----

TEST(FtpClientTest, FoldersAppendListAndDownload) {
    TempDir root, local;
    FtpServer server(root.Path());
    FtpClient c;
    c.Host = "127.0.0.1";
    c.Port = server.Port();
    c.User = "0-" + kInn;
    c.Password = kPassword;
    c.Connect();
    // Slashes at both ends are accepted, and the folder made is the one entered below without the
    // trailing slash.
    c.MakeDir("/012024/");
    c.ChangeDir("/012024");
    EXPECT_EQ(c.CurrentDir(), "/012024");
    c.MakeDir("Папка с пробелом");
    c.ChangeDir("Папка с пробелом");
    // A zero byte, CR LF and 0xFF would each be damaged by a text-mode transfer, so equal bytes
    // prove a binary one. The explicit length keeps the zero from ending the string.
    WriteFileBytes(local / "src.bin", std::string("\x00\x01\r\n\xff", 5));
    // Append adds to a remote file instead of replacing it, and creates it when missing: two calls
    // with 5 bytes leave 10.
    c.Append(local / "src.bin", "Данные 1.bin");
    c.Append(local / "src.bin", "Данные 1.bin");
    EXPECT_EQ(ReadFileBytes(root / "012024/Папка с пробелом/Данные 1.bin"), std::string("\x00\x01\r\n\xff\x00\x01\r\n\xff", 10));

    c.ChangeDir("..");
    auto list = c.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].IsFolder);
    EXPECT_EQ(list[0].Name, "Папка с пробелом");
    // The folder was made a moment ago, so only a lower bound can be checked: the number has to be
    // a plausible moment and not 0.
    EXPECT_GT(list[0].Modified, 20200101000000);

    c.ChangeDir("/012024/Папка с пробелом");
    fs::create_directories(local / "out");
    EXPECT_EQ(c.Download("Данные 1.bin", local / "out"), local / "out/Данные 1.bin");
    EXPECT_EQ(ReadFileBytes(local / "out/Данные 1.bin").size(), 10u);

    // A folder that is not there leaves the current folder as it was.
    EXPECT_THROW(c.ChangeDir("/missing"), FtpError);
    // CurrentDir must follow only successful changes, because later relative names are resolved
    // from there.
    EXPECT_EQ(c.CurrentDir(), "/012024/Папка с пробелом");
    // A missing remote file leaves nothing behind.
    EXPECT_THROW(c.Download("missing.bin", local / "out"), FtpError);
    // The full listing also covers a temporary file under another name, which a check for
    // missing.bin alone would not see.
    EXPECT_EQ(Tree(local / "out"), std::vector<std::string>{"Данные 1.bin"});
}

TEST(FtpClientTest, ListFallsBackToListWithoutMlsd) {
    TempDir root;
    Put(root / "012024/7701234500/a.xml", "a");
    Put(root / "012024/top.txt", "top");
    // The switch takes MLSD away, so List has to fall back to LIST and still deliver names, kinds
    // and sizes.
    FtpServer server(root.Path(), {"--no-mlsd"});
    FtpClient c;
    c.Host = "127.0.0.1";
    c.Port = server.Port();
    c.User = "0-" + kInn;
    c.Password = kPassword;
    c.Connect();
    c.ChangeDir("/012024");
    auto list = c.List();
    // The order of a LIST answer is up to the server, so the entries are sorted before they are
    // checked by position.
    std::sort(list.begin(), list.end(), [](const FtpEntry &a, const FtpEntry &b) { return a.Name < b.Name; });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Name, "7701234500");
    EXPECT_TRUE(list[0].IsFolder);
    EXPECT_EQ(list[1].Name, "top.txt");
    EXPECT_FALSE(list[1].IsFolder);
    EXPECT_EQ(list[1].Size, 3);
}

TEST(FtpClientTest, LoginAndConnectFailuresAreTold) {
    TempDir root;
    FtpServer server(root.Path());
    // A refused login and an unreachable server have to be told apart by kind, since the flows
    // above show different messages for them.
    struct {
        int port;
        std::string password;
        FtpError::Kind kind;
    } cases[] = {{server.Port(), "wrong", FtpError::Login}, {ClosedPort(), kPassword, FtpError::Connect}};
    for (const auto &k : cases) {
        FtpClient c;
        c.Host = "127.0.0.1";
        c.Port = k.port;
        c.User = "0-" + kInn;
        c.Password = k.password;
        c.ConnectTimeoutMs = 3000;
        try {
            c.Connect();
            ADD_FAILURE() << "connected on port " << k.port;
        } catch (const FtpError &e) {
            EXPECT_EQ(e.kind(), k.kind) << e.what();
            EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos);
        }
        // After a failed login the control connection existed for a while, so this checks that
        // Connect gives it up again.
        EXPECT_FALSE(c.Connected());
    }
}

TEST(FtpClientTest, BrokenDownloadKeepsTheOldFileAndLeavesNoPart) {
    TempDir root, local;
    Put(root / "012024/big.bin", std::string(300000, 'n'));
    WriteFileBytes(local / "big.bin", "old");
    // The switch makes the server break off in the middle of this file. 300000 bytes are enough to
    // have part of the data arrive before the break.
    FtpServer server(root.Path(), {"--cut", "big.bin"});
    FtpClient c;
    c.Host = "127.0.0.1";
    c.Port = server.Port();
    c.User = "0-" + kInn;
    c.Password = kPassword;
    c.IdleTimeoutMs = 5000;
    c.Connect();
    c.ChangeDir("/012024");
    EXPECT_THROW(c.Download("big.bin", local.Path()), FtpError);
    // The old file must survive until the new one is complete, so the data cannot be written
    // straight over it. The listing below then shows that the unfinished part was removed as well.
    EXPECT_EQ(ReadFileBytes(local / "big.bin"), "old");
    EXPECT_EQ(Tree(local.Path()), std::vector<std::string>{"big.bin"});
}

TEST(FtpClientTest, DownloadPastItsCapIsRefusedAndLeavesNothing) {
    // Refused by the size the server announces, or (a server that tells none) by the bytes
    // as they come; a file of exactly the cap still comes.
    TempDir root, local;
    const std::int64_t cap = 200000;
    Put(root / "q/at.bin", std::string(cap, 'a'));
    Put(root / "q/over.bin", std::string(cap + 1, 'o'));
    Put(root / "q/far.bin", std::string(3 * cap, 'f'));
    WriteFileBytes(local / "over.bin", "old");
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "size announced" : "size not announced");
        // Without SIZE the client learns the length only as bytes arrive, so the second round
        // tests the counting during the transfer, while the first can refuse before it begins.
        FtpServer server(root.Path(), announced ? std::vector<std::string>{} : std::vector<std::string>{"--no-size"});
        FtpClient c;
        c.Host = "127.0.0.1";
        c.Port = server.Port();
        c.User = "0-" + kInn;
        c.Password = kPassword;
        c.IdleTimeoutMs = 5000;
        c.Connect();
        c.ChangeDir("/q");
        // One file passes the cap by a single byte, the other is three times as large, so the cap
        // is hit both at the very end and well inside the transfer.
        for (const char *name : {"over.bin", "far.bin"}) {
            try {
                c.Download(name, local.Path(), cap);
                ADD_FAILURE() << name << " was taken";
            } catch (const FtpError &e) {
                EXPECT_EQ(e.kind(), FtpError::TooLarge) << name << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(ReadFileBytes(local / "over.bin"), "old");
        EXPECT_EQ(Tree(local.Path()), std::vector<std::string>{"over.bin"});
        // The connection still serves the next file.
        EXPECT_EQ(c.Download("at.bin", local.Path(), cap), local / "at.bin");
        // Exactly 200000 bytes are allowed: the cap is the largest accepted size, not the first
        // refused one.
        EXPECT_EQ(fs::file_size(local / "at.bin"), static_cast<std::uintmax_t>(cap));
        // Removed so that the second round again starts with over.bin alone; otherwise its full
        // listing would not match.
        fs::remove(local / "at.bin");
    }
}

TEST(FtpClientTest, DownloadRefusesNamesThatLeaveTheFolder) {
    TempDir root, local;
    // The file really exists on the server, so a name such as "/x.txt" is refused because of its
    // form and not because nothing was found.
    Put(root / "x.txt", "x");
    FtpServer server(root.Path());
    FtpClient c;
    c.Host = "127.0.0.1";
    c.Port = server.Port();
    c.User = "0-" + kInn;
    c.Password = kPassword;
    c.Connect();
    // Downloads go into a subfolder while the final check covers its parent, so a file that
    // escaped through "../" would be seen.
    fs::create_directories(local / "in");
    for (const char *bad : {"../x.txt", "/x.txt", "..", "sub/x.txt"}) {
        try {
            c.Download(bad, local / "in");
            ADD_FAILURE() << bad;
        } catch (const FtpError &e) {
            EXPECT_EQ(e.kind(), FtpError::BadName) << bad;
        }
    }
    EXPECT_TRUE(Tree(local.Path()).empty());
}

// ---- the password request ----

TEST(FtpPassword, AnswerOfTheExchangeServer) {
    // EPCNT and NPCNT are refusals and must not be taken for passwords; they come back as an empty
    // string. Any other answer in the table is the password itself.
    struct {
        std::string answer;
        std::string password;
    } cases[] = {{kPassword, kPassword}, {"EPCNT", ""}, {"NPCNT", ""}};
    for (const auto &c : cases) {
        ScriptedServer exchange(PasswordScript(c.answer));
        TProgramSettings settings;
        settings.ExchangeHost = "127.0.0.1:" + std::to_string(exchange.Port());
        SystemClock clock;
        TExchangeLog log(clock);
        EXPECT_EQ(GetPasword(settings, kInn, &log), c.password) << c.answer;
        EXPECT_TRUE(exchange.Finish()) << exchange.Outcome();
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find(kFtpConnectedLog), std::string::npos);
        // The log shows that a connection was made, but the line with the password must not appear
        // in it. This test registers no secret with the log, so masking is not what it relies on.
        EXPECT_EQ(log.Lines()[0].find(kPassword), std::string::npos);
    }
}

TEST(FtpPassword, SilentOrMissingServerGivesNoPassword) {
    // The answer comes after the 500 ms wait: too late.
    ScriptedServer exchange(R"([{"send": "hello"}, {"expect": "PCNT)" + kInn +
                            R"("}, {"expect": "0"}, {"sleep": 1.5}, {"send": "late"}])");
    TProgramSettings settings;
    settings.ExchangeHost = "127.0.0.1:" + std::to_string(exchange.Port());
    // The log may be null. A late answer, and in the second half a closed port, give the same
    // empty result as a refusal, so the return value alone does not say what went wrong.
    EXPECT_EQ(GetPasword(settings, kInn, nullptr), "");
    exchange.Finish();

    settings.ExchangeHost = "127.0.0.1:" + std::to_string(ClosedPort());
    EXPECT_EQ(GetPasword(settings, kInn, nullptr), "");
}

// ---- the declaration copy ----

TEST(FtpDeclCopy, UploadMakesTheFoldersAndAppendsASecondCopy) {
    TempDir root, local;
    FtpServer server(root.Path());
    const std::string xml = local / "R1_7701234567_guid.xml";
    WriteFileBytes(xml, "<x/>");
    for (int round = 1; round <= 2; ++round) {
        // Each round needs its own exchange server, because one script answers one request and
        // then waits for the close.
        ScriptedServer exchange(PasswordScript(kPassword));
        Org org(server.Port(), exchange.Port());
        auto t = Transfers(org, server.Port());
        EXPECT_TRUE(t.WriteDeclTL(xml, kInn, 2, 2024));
        EXPECT_TRUE(exchange.Finish()) << exchange.Outcome();
        // The declaration itself must stay untouched, and the archive made beside it for the
        // upload must be gone afterwards, in the second round too.
        EXPECT_EQ(ReadFileBytes(xml), "<x/>");
        EXPECT_FALSE(fs::exists(xml + ".zip"));
        std::string remote = root / "022024/Decl/R1_7701234567_guid.xml.zip";
        ASSERT_TRUE(fs::exists(remote));
        // Opened only after the first round: later the remote file is two archives one after the
        // other, and only its size is checked.
        if (round == 1) {
            std::string entry;
            ASSERT_TRUE(zip::ReadEntry(remote, "R1_7701234567_guid.xml", entry));
            EXPECT_EQ(entry, "<x/>");
        }
    }
    // The second store appended to the first copy: twice the size of one archive.
    std::string one = local / "one.zip";
    ASSERT_TRUE(zip::CreateArchive(one, {zip::ZipSource::File("R1_7701234567_guid.xml", xml)}));
    // Holds as long as the same name and content give an archive of the same size each time, so
    // the reference archive is built from exactly the entry the upload uses.
    EXPECT_EQ(fs::file_size(root / "022024/Decl/R1_7701234567_guid.xml.zip"), 2 * fs::file_size(one));
    EXPECT_EQ(Tree(root.Path()), std::vector<std::string>{"022024/Decl/R1_7701234567_guid.xml.zip"});
}

TEST(FtpDeclCopy, AnExistingQuarterFolderIsUsedAndAnUnzippableFileGoesAsItIs) {
    TempDir root, local;
    // Quarter folder and Decl are already there, so trying to create them must not end the upload.
    // The neighbouring file is checked at the end to be unchanged.
    Put(root / "022024/Decl/other.zip", "o");
    FtpServer server(root.Path());
    const std::string xml = local / "R2_a.xml";
    WriteFileBytes(xml, "<y/>");
    // A folder in the way of the zip: zipping fails, the XML itself is sent.
    Put(local / "R2_a.xml.zip/keep", "k");
    ScriptedServer exchange(PasswordScript(kPassword));
    Org org(server.Port(), exchange.Port());
    auto t = Transfers(org, server.Port());
    EXPECT_TRUE(t.WriteDeclTL(xml, kInn, 2, 2024));
    // The remote name has no .zip here, since the plain XML was sent in place of the archive that
    // could not be written.
    EXPECT_EQ(ReadFileBytes(root / "022024/Decl/R2_a.xml"), "<y/>");
    EXPECT_EQ(ReadFileBytes(xml), "<y/>");
    // The clean-up after the upload may remove only an archive it made itself; this folder carries
    // the same name and has to remain with its content.
    EXPECT_EQ(ReadFileBytes(local / "R2_a.xml.zip/keep"), "k");
    EXPECT_EQ(ReadFileBytes(root / "022024/Decl/other.zip"), "o");
}

TEST(FtpDeclCopy, NoPasswordWrongPasswordAndNoServer) {
    TempDir root, local;
    FtpServer server(root.Path());
    const std::string xml = local / "R1_b.xml";
    WriteFileBytes(xml, "<z/>");
    {
        // Refused twice (the second request finds the port closed): nothing is sent.
        ScriptedServer exchange(PasswordScript("NPCNT"));
        Org org(server.Port(), exchange.Port());
        auto t = Transfers(org, server.Port());
        // No password ends quietly with false, whereas a refused login and an unreachable FTP
        // server below raise FtpError. Callers have to handle both ways of failing.
        EXPECT_FALSE(t.WriteDeclTL(xml, kInn, 1, 2024));
        exchange.Finish();
    }
    {
        ScriptedServer exchange(PasswordScript("not-the-password"));
        Org org(server.Port(), exchange.Port());
        auto t = Transfers(org, server.Port());
        EXPECT_THROW(t.WriteDeclTL(xml, kInn, 1, 2024), FtpError);
        exchange.Finish();
    }
    {
        ScriptedServer exchange(PasswordScript(kPassword));
        Org org(0, exchange.Port());
        auto t = Transfers(org, ClosedPort());
        EXPECT_THROW(t.WriteDeclTL(xml, kInn, 1, 2024), FtpError);
        exchange.Finish();
    }
    // Checked once for all three failures: nothing reached the server, not even a folder, and no
    // archive stayed beside the XML, including the cases that left by exception.
    EXPECT_TRUE(Tree(root.Path()).empty());
    EXPECT_EQ(Tree(local.Path()), std::vector<std::string>{"R1_b.xml"});
}

// ---- supplier files ----

// The quarter folder of the working quarter as the server keeps it.
void SupplierTree(const TempDir &root) {
    // Names of 10 or 12 digits are supplier folders, and the folders below a supplier hold
    // deliveries of one day each. A file at the top, a Decl folder and another quarter are added
    // to see which of them a fetch takes along.
    Put(root / "012024/top.txt", "top");
    Put(root / "012024/7701234500/a.xml", "a");
    Put(root / "012024/7701234500/0103/old.xml", "old");
    Put(root / "012024/7701234500/0503/new1.xml", "n1");
    Put(root / "012024/7701234500/0503b/new2.xml", "n2");
    Put(root / "012024/500100732259/b.xml", "b");
    Put(root / "012024/Decl/R1_x.xml.zip", "z");
    Put(root / "042023/7701234500/other.xml", "q");
    // Times are set after all files are in place, because creating a file changes the time of its
    // folder. Two folders share 5 March at different hours and one is older, so the newest day,
    // not the newest moment, decides what is taken.
    Touch(root / "012024/7701234500/0103", 2024, 3, 1);
    Touch(root / "012024/7701234500/0503", 2024, 3, 5, 9);
    Touch(root / "012024/7701234500/0503b", 2024, 3, 5, 18);
    Touch(root / "012024/Decl", 2024, 2, 1);
}

TEST(FtpSupplierFiles, OnlyTheNewestDayOfEachSupplierIsFetched) {
    TempDir root, local;
    SupplierTree(root);
    FtpServer server(root.Path());
    Org org;
    auto t = Transfers(org, server.Port());
    // -1 means that supplier folders were found; the other values are shown in the test of the
    // checks below.
    EXPECT_EQ(t.CheckSalerFilesFtp("/012024", kPassword, kInn), -1);
    // Expected are the files directly in the supplier's folder and those of both folders of 5
    // March, all placed side by side without the dated level. old.xml from 1 March and the other
    // quarter must not come.
    EXPECT_TRUE(t.LoadSalerFilesFtp(kInn, kPassword, local.Path()));
    // Supplier named by the reference books without its quotes, an unknown one by its
    // INN; the quarter's "Decl" is the newest other folder there, so its files come too.
    std::vector<std::string> want{"ООО Ромашка_012024/500100732259/b.xml", "ООО Ромашка_012024/R1_x.xml.zip",
                                  "ООО Ромашка_012024/top.txt",          "ООО Ромашка_012024/ООО Вектор/a.xml",
                                  "ООО Ромашка_012024/ООО Вектор/new1.xml", "ООО Ромашка_012024/ООО Вектор/new2.xml"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Tree(local.Path()), want);
}

TEST(FtpSupplierFiles, ChecksOfTheQuarterFolder) {
    TempDir root;
    Put(root / "022024/Decl/x.zip", "x");
    Put(root / "032024/7701234500/a.xml", "a");
    Put(root / "032024/123456789/a.xml", "9 characters: not a supplier");
    FtpServer server(root.Path());
    Org org;
    auto t = Transfers(org, server.Port());
    // -1 means found and 1 means nothing of that kind. A quarter folder that does not exist
    // answers 1 as well, so it looks the same as an empty one, and 032024 counts as having
    // suppliers only through its 10-digit folder.
    struct {
        const char *remote;
        int saler, decl;
    } cases[] = {{"/022024", 1, -1}, {"/032024", -1, 1}, {"/012024", 1, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(t.CheckSalerFilesFtp(c.remote, kPassword, kInn), c.saler) << c.remote;
        EXPECT_EQ(t.CheckDeclFilesFtp(c.remote, kPassword, kInn), c.decl) << c.remote;
    }
    // 0 is kept for a check that could not be made, here through a refused login and below through
    // a closed port. It must not be read as "no files".
    EXPECT_EQ(t.CheckSalerFilesFtp("/032024", "wrong", kInn), 0);
    auto gone = Transfers(org, ClosedPort());
    EXPECT_EQ(gone.CheckSalerFilesFtp("/032024", kPassword, kInn), 0);
    EXPECT_EQ(gone.CheckDeclFilesFtp("/022024", kPassword, kInn), 0);
}

TEST(FtpSupplierFiles, MissingQuarterIsToldAndHostileNamesStayOut) {
    TempDir root, local;
    Put(root / "012024/7701234500/a.xml", "a");
    // The switch adds an entry to the listings whose name points out of the target folder.
    FtpServer server(root.Path(), {"--listing-name", "../evil.txt"});
    RecordingMessenger msg;
    Org org;
    auto t = Transfers(org, server.Port(), &msg);
    EXPECT_FALSE(t.DownloadFtpFolder(local / "q", "/022024", kInn, 0, kPassword));
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_EQ(msg.shown[0].first, FtpNoSalerDataText("ООО \"Ромашка\""));
    EXPECT_EQ(msg.shown[0].second, mkError);

    fs::create_directories(local / "q");
    // An unusable name is passed over and the walk still succeeds. The listing starts one level
    // above the target, so a file written through "../" would show up.
    EXPECT_TRUE(t.DownloadFtpFolder(local / "q", "/012024", kInn, 0, kPassword));
    EXPECT_EQ(Tree(local.Path()), std::vector<std::string>{"q/ООО Вектор/a.xml"});
}

TEST(FtpSupplierFiles, DashboardFlowMessages) {
    TempDir root, local;
    SupplierTree(root);
    FtpServer server(root.Path());
    {
        // No password: access refused, nothing asked of the user.
        RecordingMessenger msg;
        FixedDialogs dialogs(local.Path());
        Org org;
        // This Org was given no exchange port, so the password request meets a closed one although
        // the FTP server is running.
        auto t = Transfers(org, server.Port(), &msg);
        t.LoadSalerFilesFromInternet(dialogs, nullptr);
        ASSERT_EQ(msg.shown.size(), 1u);
        // Nobody gave a password because nobody answered: the message says so.
        EXPECT_EQ(msg.shown[0].first, std::string(kFtpNoAccess) + "\n\r" + kServerUnreachable);
        EXPECT_TRUE(dialogs.titles.empty());
    }
    {
        ScriptedServer exchange(PasswordScript(kPassword));
        RecordingMessenger msg;
        FixedDialogs dialogs(local.Path());
        Org org(server.Port(), exchange.Port());
        auto t = Transfers(org, server.Port(), &msg);
        t.LoadSalerFilesFromInternet(dialogs, nullptr);
        // The folder is asked for once, and only after the password was obtained and the quarter
        // was found to hold supplier files; the blocks around this one show that the question is
        // left out otherwise.
        EXPECT_EQ(dialogs.titles, std::vector<std::string>{kFtpChooseSalerFolder});
        ASSERT_EQ(msg.shown.size(), 1u);
        EXPECT_EQ(msg.shown[0].first, kFtpLoaded);
        EXPECT_EQ(msg.shown[0].second, mkInfo);
        EXPECT_TRUE(fs::exists(local / "ООО Ромашка_012024/top.txt"));
    }
    {
        // The working quarter has nothing yet.
        ScriptedServer exchange(PasswordScript(kPassword));
        RecordingMessenger msg;
        FixedDialogs dialogs(local.Path());
        Org org(server.Port(), exchange.Port());
        // Moves the working quarter to 022024, which SupplierTree does not create, and is set
        // before the transfers are built.
        org.st.CurKvart = 2;
        auto t = Transfers(org, server.Port(), &msg);
        t.LoadSalerFilesFromInternet(dialogs, nullptr);
        ASSERT_EQ(msg.shown.size(), 1u);
        EXPECT_EQ(msg.shown[0].first, FtpNoSalerDataText("ООО \"Ромашка\""));
        EXPECT_TRUE(dialogs.titles.empty());
    }
    {
        ScriptedServer exchange(PasswordScript(kPassword));
        RecordingMessenger msg;
        FixedDialogs dialogs(local.Path());
        // The password arrives but the FTP port is closed. The message differs from the first
        // block's: connecting failed, access was not refused.
        Org org(0, exchange.Port());
        auto t = Transfers(org, ClosedPort(), &msg);
        t.LoadSalerFilesFromInternet(dialogs, nullptr);
        ASSERT_EQ(msg.shown.size(), 1u);
        EXPECT_EQ(msg.shown[0].first, std::string(kFtpConnectFailed) + "\n\r" + kServerUnreachable);
    }
}

TEST(FtpSupplierFiles, AFolderLoopOnTheServerEndsWithTheSkippedFolderNamed) {
    TempDir root, local;
    Put(root / "012024/7701234500/a.xml", "a");
    // The supplier's folder lists itself again below itself, under a supplier's name and
    // under a dated one.
    fs::create_directory_symlink(".", root / "012024/7701234500/7701234500");
    fs::create_directory_symlink(".", root / "012024/7701234500/0503");
    // utimes follows the links, so the folder and both loops carry the same time, and the dated
    // folder qualifies for the pass of the newest day.
    Touch(root / "012024/7701234500", 2024, 3, 5);
    FtpServer server(root.Path());
    ScriptedServer exchange(PasswordScript(kPassword));
    RecordingMessenger msg;
    FixedDialogs dialogs(local.Path());
    Org org(server.Port(), exchange.Port());
    auto t = Transfers(org, server.Port(), &msg);
    t.LoadSalerFilesFromInternet(dialogs, nullptr);
    // These are the paths as the walk names them, one level into the loop. The repetition has to
    // be noticed at the first return to the folder, not after several rounds.
    const std::string loop = "/012024/7701234500/7701234500";
    const std::string dated = "/012024/7701234500/0503";
    // Once on the first pass, and twice on the pass of the newest day (in listing order).
    std::vector<std::string> skipped = t.Skipped;
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{dated + kFtpSkippedLoop, loop + kFtpSkippedLoop,
                                                 loop + kFtpSkippedLoop}));
    ASSERT_EQ(msg.shown.size(), 1u);
    ASSERT_EQ(t.Skipped.size(), 3u);
    EXPECT_EQ(msg.shown[0].first, std::string(kFtpFoldersSkipped) + "\n\r" + t.Skipped[0] + "\n\r" +
                                      t.Skipped[1] + "\n\r" + t.Skipped[2]);
    EXPECT_EQ(msg.shown[0].second, mkError);
    // a.xml can be reached through each link as well, yet it is stored once and only in the
    // supplier's own folder.
    EXPECT_EQ(Tree(local.Path()), std::vector<std::string>{"ООО Ромашка_012024/ООО Вектор/a.xml"});
}

TEST(FtpSupplierFiles, FoldersBelowTheDepthLimitAreSkippedByName) {
    TempDir root, local;
    std::string remote = "/012024", path = root / "012024";
    std::vector<std::string> want;
    std::string localPath = "q";
    // Goes one level beyond the limit. Each name is made of 10 digits, for example 1000000001 on
    // level 1 and 1000000012 on level 12, so all of them pass as supplier folders and are entered;
    // unknown suppliers keep the INN as local name.
    for (int level = 1; level <= kFtpMaxFolderDepth + 1; ++level) {
        const std::string name = "10000000" + std::string(level < 10 ? "0" : "") + std::to_string(level);
        remote += "/" + name;
        path += "/" + name;
        localPath += "/" + name;
        Put(path + "/f.txt", name);
        // Files down to the deepest allowed level are expected; the one on the extra level must be
        // missing.
        if (level <= kFtpMaxFolderDepth)
            want.push_back(localPath + "/f.txt");
    }
    FtpServer server(root.Path());
    Org org;
    auto t = Transfers(org, server.Port());
    fs::create_directories(local / "q");
    // Reaching the depth limit is not a failure: the result stays true, and Skipped is the only
    // sign that something was left out. By then remote holds the path of the deepest folder, the
    // one that must be named.
    EXPECT_TRUE(t.DownloadFtpFolder(local / "q", "/012024", kInn, 0, kPassword));
    EXPECT_EQ(t.Skipped, std::vector<std::string>{remote + kFtpSkippedDepth});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Tree(local.Path()), want);
}

// A supplier folder the server refuses to enter and a file it refuses to send end their
// own folder only: the walk goes on, counts what it stored and names what failed.
TEST(FtpSupplierFiles, FailuresBelowTheQuarterAreNamedAndTheRestIsFetched) {
    // A third folder outside the served root gives the links a real target, so the refusal comes
    // from the server's limit and not from a dangling link.
    TempDir root, local, outside;
    Put(root / "012024/top.txt", "top");
    Put(root / "012024/7701234500/a.xml", "a");
    Put(outside / "folder/x.xml", "x");
    Put(outside / "bad.xml", "bad");
    // Links out of the account's root: listed, but never entered or sent.
    fs::create_directory_symlink(outside / "folder", root / "012024/7702222222");
    fs::create_directories(root / "012024/500100732259");
    fs::create_symlink(outside / "bad.xml", root / "012024/500100732259/bad.xml");
    FtpServer server(root.Path());
    ScriptedServer exchange(PasswordScript(kPassword));
    RecordingMessenger msg;
    FixedDialogs dialogs(local.Path());
    Org org(server.Port(), exchange.Port());
    auto t = Transfers(org, server.Port(), &msg);
    t.LoadSalerFilesFromInternet(dialogs, nullptr);
    std::vector<std::string> failed = t.Failed;
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"/012024/500100732259/bad.xml" + std::string(kFtpFailedFile),
                                                "/012024/7702222222" + std::string(kFtpFailedFolder)}));
    // top.txt and a.xml. The count covers files actually written, and the same number appears in
    // the message below.
    EXPECT_EQ(t.Stored, 2);
    EXPECT_EQ(Tree(local.Path()),
              (std::vector<std::string>{"ООО Ромашка_012024/top.txt", "ООО Ромашка_012024/ООО Вектор/a.xml"}));
    ASSERT_EQ(msg.shown.size(), 1u);
    ASSERT_EQ(t.Failed.size(), 2u);
    // The number of stored files follows the text directly, then the failures in the order they
    // happened, which is why the unsorted list is used here.
    EXPECT_EQ(msg.shown[0].first,
              std::string(kFtpNotAllLoaded) + "2\n\r" + t.Failed[0] + "\n\r" + t.Failed[1]);
    EXPECT_EQ(msg.shown[0].second, mkError);
    // Entries that failed turn the result to false, while folders skipped for depth and files
    // refused for size leave it true.
    EXPECT_FALSE(t.DownloadFtpFolder(local / "again", "/012024", kInn, 0, kPassword));

    // The quarter folder itself out of reach: said at once.
    RecordingMessenger gone;
    // With the quarter folder itself unreachable there is nothing to collect, so the call shows
    // its own message instead of waiting for the summary.
    auto none = Transfers(org, ClosedPort(), &gone);
    EXPECT_FALSE(none.DownloadFtpFolder(local / "q", "/012024", kInn, 0, kPassword));
    ASSERT_EQ(gone.shown.size(), 1u);
    EXPECT_EQ(gone.shown[0].first, kFtpConnectFailed);
    EXPECT_EQ(gone.shown[0].second, mkError);
}

TEST(FtpSupplierFiles, SupplierNameFromCacheThenReferenceDatabase) {
    TempDir dir;
    {
        // The inner scope closes the database before the program's own connection opens the same
        // file further down.
        db::Database ref;
        ASSERT_TRUE(ref.Create(dir / "ref.db", "key"));
        ASSERT_TRUE(ref.Exec("CREATE TABLE Saler (PK TEXT, OrgName TEXT, OrgINN TEXT, OrgKPP TEXT);"
                             "INSERT INTO Saler VALUES ('1', 'АО \"Склад\"', '500100732259', '');"
                             "INSERT INTO Saler VALUES ('2', 'Второе имя', '500100732259', '');"
                             "INSERT INTO Saler VALUES ('3', 'Из базы', '7701234500', '');"));
    }
    Org org;
    struct {
        std::string inn, cacheOnly, withTable;
    } cases[] = {
        // The cache answers before the table.
        {"7701234500", "ООО \"Вектор\"", "ООО \"Вектор\""},
        // The first row of the table.
        {"500100732259", "", "АО \"Склад\""},
        {"1111111111", "", ""},
        {"' OR 1=1 --", "", ""},
    };
    // First round without a reference database: only the cache can answer, and an INN it does not
    // know gives an empty name and no error.
    for (const auto &c : cases)
        EXPECT_EQ(SalerNameByInn(org.st, c.inn), c.cacheOnly) << "no reference database: " << c.inn;
    org.st.con2ADOCon = std::make_shared<TDbConnection>();
    org.st.con2ADOCon->Set(dir / "ref.db", "key");
    // Two rows share an INN and the first one wins. The entry with a quote and OR must find
    // nothing: pasted into the query text it would match all rows and return a name.
    for (const auto &c : cases)
        EXPECT_EQ(SalerNameByInn(org.st, c.inn), c.withTable) << c.inn;
}

TEST(FtpSupplierFiles, BrokenFileOfASupplierLeavesNoPartOfIt) {
    TempDir root, local;
    Put(root / "012024/7701234500/a.xml", std::string(300000, 'a'));
    Put(root / "012024/top.txt", "top");
    FtpServer server(root.Path(), {"--cut", "a.xml"});
    Org org;
    auto t = Transfers(org, server.Port());
    // The result is not checked, and neither is top.txt, because it depends on the listing order
    // whether that file came before the server broke off.
    t.DownloadFtpFolder(local.Path(), "/012024", kInn, 0, kPassword);
    // The server died half-way through a.xml: no part of it is left behind.
    for (const auto &f : Tree(local.Path()))
        EXPECT_EQ(f.find("a.xml"), std::string::npos) << f;
    // The supplier's folder is made before its first file arrives, so it exists here. Looking
    // through all entries in it also catches an unfinished part stored under some other name.
    EXPECT_TRUE(fs::is_directory(local / "ООО Вектор"));
    for (const auto &e : fs::directory_iterator(local / "ООО Вектор"))
        ADD_FAILURE() << "left behind: " << e.path();
}

TEST(FtpSupplierFiles, AFileAboveItsCapIsRefusedWithAMessageAndTheOthersCome) {
    TempDir root, local;
    Put(root / "012024/7701234500/a.xml", "a");
    Put(root / "012024/7701234500/huge.xml", "");
    // Sparse: the server announces the length, nothing that long is ever sent.
    fs::resize_file(root / "012024/7701234500/huge.xml", static_cast<std::uintmax_t>(kFtpSupplierFileCap) + 1);
    Put(root / "012024/7701234500/z.xml", "z");
    FtpServer server(root.Path());
    RecordingMessenger msg;
    Org org;
    auto t = Transfers(org, server.Port(), &msg);
    // An oversized file is announced by its own message but does not count as a failure of the
    // walk, so the result is true and the file after it is still fetched.
    EXPECT_TRUE(t.DownloadFtpFolder(local.Path(), "/012024", kInn, 0, kPassword));
    EXPECT_EQ(Tree(local.Path()), (std::vector<std::string>{"ООО Вектор/a.xml", "ООО Вектор/z.xml"}));
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_EQ(msg.shown[0].second, mkError);
    EXPECT_NE(msg.shown[0].first.find("huge.xml"), std::string::npos) << msg.shown[0].first;
}

// ---- merged declaration files ----

void PutZip(const std::string &path, const std::string &inner, const std::string &bytes) {
    // Archives are made straight from memory; inner is the entry name, and that is the name the
    // unpacked file will carry.
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(zip::CreateArchive(path, {zip::ZipSource::Data(inner, bytes)}));
}

TEST(FtpDeclFiles, NewestR1AndR2AreFetchedAndUnpacked) {
    TempDir root, local;
    PutZip(root / "032024/Decl/R1_old.xml.zip", "R1_old.xml", "old");
    PutZip(root / "032024/Decl/R1_new.xml.zip", "R1_new.xml", "new");
    PutZip(root / "032024/Decl/R2_only.xml.zip", "R2_only.xml", "r2");
    PutZip(root / "032024/Decl/copy_guid.xml.zip", "copy_guid.xml", "c");
    // R2_only is older than both R1 files, so it can be fetched only if the newest is looked for
    // separately for R1 and R2. copy_guid keeps its creation time, the latest of all, and must
    // still be ignored for lack of either prefix.
    Touch(root / "032024/Decl/R1_old.xml.zip", 2024, 9, 1);
    Touch(root / "032024/Decl/R1_new.xml.zip", 2024, 9, 2);
    Touch(root / "032024/Decl/R2_only.xml.zip", 2024, 8, 1);
    FtpServer server(root.Path());
    Org org;
    auto t = Transfers(org, server.Port());
    // The result counts the declarations unpacked: one R1 and one R2. The listing below contains
    // the XML files alone, so the downloaded archives are removed after unpacking.
    EXPECT_EQ(t.LoadDeclFilesFtp(kInn, kPassword, local.Path(), 2024, 3), 2);
    EXPECT_EQ(Tree(local.Path()),
              (std::vector<std::string>{"DECL_ООО Ромашка_032024/R1_new.xml", "DECL_ООО Ромашка_032024/R2_only.xml"}));
    EXPECT_EQ(ReadFileBytes(local / "DECL_ООО Ромашка_032024/R1_new.xml"), "new");
    // No such quarter: nothing fetched.
    EXPECT_EQ(t.LoadDeclFilesFtp(kInn, kPassword, local.Path(), 2024, 4), 0);
}

// A bad archive is said by name and counts for nothing; the archive does not stay behind
// half-used, and the other file is still fetched.
TEST(FtpDeclFiles, ABadArchiveIsToldLeavesNothingAndTheNextFileIsTaken) {
    TempDir root, local;
    Put(root / "032024/Decl/R1_bad.xml.zip", "not a zip");
    PutZip(root / "032024/Decl/R2_good.xml.zip", "R2_good.xml", "r2");
    FtpServer server(root.Path());
    RecordingMessenger msg;
    Org org;
    auto t = Transfers(org, server.Port(), &msg);
    // The archive downloads without error and fails only when opened, so counting has to wait
    // until unpacking has succeeded.
    EXPECT_EQ(t.LoadDeclFilesFtp(kInn, kPassword, local.Path(), 2024, 3), 1);
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_EQ(msg.shown[0].second, mkError);
    EXPECT_NE(msg.shown[0].first.find("R1_bad.xml.zip"), std::string::npos) << msg.shown[0].first;
    EXPECT_EQ(Tree(local.Path()), std::vector<std::string>{"DECL_ООО Ромашка_032024/R2_good.xml"});

    // Only the bad one: nothing is counted.
    TempDir root2, local2;
    Put(root2 / "032024/Decl/R1_bad.xml.zip", "not a zip");
    FtpServer server2(root2.Path());
    auto t2 = Transfers(org, server2.Port(), &msg);
    // With no usable archive the result is 0, the same as for a missing quarter; the difference is
    // visible only in the message.
    EXPECT_EQ(t2.LoadDeclFilesFtp(kInn, kPassword, local2.Path(), 2024, 3), 0);
    EXPECT_TRUE(Tree(local2.Path()).empty());
}

TEST(FtpDeclFiles, ACopyAboveItsCapIsRefusedWithAMessageAndNotCounted) {
    TempDir root, local;
    Put(root / "032024/Decl/R1_huge.xml.zip", "");
    // One byte above the cap and sparse, so the size alone has to cause the refusal before any
    // data is sent.
    fs::resize_file(root / "032024/Decl/R1_huge.xml.zip", static_cast<std::uintmax_t>(kFtpDeclFileCap) + 1);
    PutZip(root / "032024/Decl/R2_only.xml.zip", "R2_only.xml", "r2");
    FtpServer server(root.Path());
    RecordingMessenger msg;
    Org org;
    auto t = Transfers(org, server.Port(), &msg);
    // The refused R1 is left out of the count and does not keep the R2 from being fetched.
    EXPECT_EQ(t.LoadDeclFilesFtp(kInn, kPassword, local.Path(), 2024, 3), 1);
    EXPECT_EQ(Tree(local.Path()), std::vector<std::string>{"DECL_ООО Ромашка_032024/R2_only.xml"});
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_EQ(msg.shown[0].second, mkError);
    EXPECT_NE(msg.shown[0].first.find("R1_huge.xml.zip"), std::string::npos) << msg.shown[0].first;
}

TEST(FtpDeclFiles, DashboardFlowCountsAndNoDeclaration) {
    TempDir root, local;
    PutZip(root / "032024/Decl/R1_new.xml.zip", "R1_new.xml", "new");
    Put(root / "022024/7701234500/a.xml", "a");
    FtpServer server(root.Path());
    struct {
        int kvart;
        std::string text;
    } cases[] = {{3, kFtpDeclOne}, {2, FtpNoDeclDataText("ООО \"Ромашка\"")}};
    // Quarter 3 holds one declaration and gets the text for a single file. Quarter 2 exists but
    // has only a supplier folder, so it must be reported as having no declaration.
    for (const auto &c : cases) {
        ScriptedServer exchange(PasswordScript(kPassword));
        RecordingMessenger msg;
        FixedDialogs dialogs(local.Path());
        Org org(server.Port(), exchange.Port());
        auto t = Transfers(org, server.Port(), &msg);
        // Quarter and year come from the arguments: the state still says quarter 1, for which the
        // server has no folder at all, so using it would give the wrong text for quarter 3.
        t.LoadDeclFilesFromInternet(dialogs, nullptr, c.kvart, 2024);
        ASSERT_EQ(msg.shown.size(), 1u) << c.kvart;
        EXPECT_EQ(msg.shown[0].first, c.text);
    }
}

} // namespace
} // namespace dh::test
