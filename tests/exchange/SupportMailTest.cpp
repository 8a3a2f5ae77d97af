/*
 * Sends support mail to a local SMTP server script and checks what arrived, then tests the MIME
 * encoding and the ICMP echo by themselves. In the mail tests UseServer points the settings at the
 * server, SendErrXmlMail runs the session, and the server leaves a numbered message file and
 * envelope file for each mail. Parse reads the message through Python's email parser, so the
 * encoder is not judged by a decoder of its own. Numbers start at 1 for each server, so several
 * mails are read back in the order they were sent.
 */
#include "exchange/SupportMail.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/GlobalConst.h"
#include "core/ProgramSettings.h"
#include "platform/net/Icmp.h"
#include "platform/net/Smtp.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace dh::test {
namespace {

// Needed for the --dump run in Parse, which calls the script by its full path. SmtpServer passes
// PythonServer the bare name instead.
const std::string kServerScript = std::string(DH_SOURCE_DIR) + "/tests/servers/smtp_server.py";
const std::string kMailbox = "support@example.test";
// Holds characters that escaping would change, so a password altered on its way to the server
// would fail to log in.
const std::string kPassword = "S3cret-Mail%&pass";

// tests/servers/smtp_server.py on 127.0.0.1, accepting AUTH for kMailbox / kPassword.
class SmtpServer {
public:
    SmtpServer()
        : server_("smtp_server.py",
                  {"--user", kMailbox, "--password", kPassword, "--folder", dir_.Path()}, "smtp server") {}
    int Port() const { return server_.Port(); }
    std::string Message(int n) const { return dir_ / ("msg-" + std::to_string(n) + ".eml"); }
    // The envelope is what was said in the SMTP session, such as the sender, the recipient and the
    // login. It is kept apart from the message because headers and envelope can differ.
    std::string Envelope(int n) const { return ReadFileBytes(dir_ / ("msg-" + std::to_string(n) + ".env")); }
    bool Received(int n) const { return std::filesystem::exists(Message(n)); }

private:
    // Must stay above server_: the folder has to exist when its path is passed to the server, and
    // since members are destroyed in reverse order the server is stopped before its folder goes.
    TempDir dir_;
    PythonServer server_;
};

// Turns two digits at a time into one byte, so "4572" gives "Er". The condition i + 1 < size makes
// empty input give an empty string and ignores a single digit left at the end. Text that does not
// start with a hex digit makes stoi throw.
std::string FromHex(const std::string &hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The message as Python's email parser reads it: key -> values in order.
std::multimap<std::string, std::string> Parse(const std::string &emlFile) {
    std::string out;
    // The quotes keep the path one word for the shell. They work as long as the path holds no
    // single quote itself.
    int rc = RunCommand("/usr/bin/python3 '" + kServerScript + "' --dump '" + emlFile + "'", &out);
    EXPECT_EQ(rc, 0) << out;
    std::multimap<std::string, std::string> parsed;
    std::istringstream in(out);
    std::string key, hex;
    while (in >> key) {
        std::getline(in, hex);
        // getline leaves the blank after the key at the front, and substr(1) drops it. A key
        // without a value gives an empty line rest, for which substr(1) would throw, so that case
        // is passed on as it is.
        parsed.emplace(key, FromHex(hex.empty() ? hex : hex.substr(1)));
    }
    return parsed;
}

// For keys that must occur exactly once. A missing key is recorded as a failure and gives an empty
// string, so the test goes on without touching the end iterator.
std::string One(const std::multimap<std::string, std::string> &m, const std::string &key) {
    EXPECT_EQ(m.count(key), 1u) << key;
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// Mail text has CR LF line ends. Dropping the CR lets the expected texts be written with a plain
// line feed.
std::string WithoutCr(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Holds a complete organisation and mailbox setup; only the server address is left open. A test
// calls UseServer or sets the host itself before it sends.
struct MailFixture : ::testing::Test {
    TOrganization org;
    TProgramSettings st;
    TempDir files;

    void SetUp() override {
        org.Inn = "7701234567";
        // Long enough that the encoded display name must be folded over several words.
        org.SelfName = "Общество с ограниченной ответственностью \"Ромашка и партнёры\" — розничная торговля";
        st.SupportMailbox = kMailbox;
        st.SupportMailPassword = kPassword;
    }
    void UseServer(const SmtpServer &server) {
        st.SupportSmtpHost = "127.0.0.1:" + std::to_string(server.Port());
    }
};

TEST_F(MailFixture, MailCarriesHeadingErrorLinesAndTheFileUnchanged) {
    SmtpServer server;
    UseServer(server);
    // windows-1251 bytes, CR LF and a NUL: the attachment must arrive byte for byte.
    std::string xmlBytes =
        std::string("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<\xCF\xEE\xF1>") +
        std::string(1, '\0') + "\n.\r\nend";
    // The Cyrillic name is part of the test: it has to come back unchanged as the attachment name.
    std::string xml = files / "Поставка_01.xml";
    WriteFileBytes(xml, xmlBytes);
    // The second line starts with a dot, which SMTP gives a special meaning at the start of a
    // line, and the third ends in blanks, which are easily lost in transport. Both must arrive as
    // written.
    std::vector<std::string> errs = {"Строка 12: не найден производитель", ".точка в начале строки",
                                     "Строка 40: ИНН поставщика 123 неверен  "};

    ASSERT_NO_THROW(SendErrXmlMail(org, st, xml, "ООО \"Поставщик\"", errs));
    ASSERT_TRUE(server.Received(1));

    auto m = Parse(server.Message(1));
    EXPECT_EQ(One(m, "SUBJECT"), "Err_XML 7701234567");
    EXPECT_EQ(One(m, "FROM_NAME"), org.Inn + " '" + org.SelfName + "'");
    EXPECT_EQ(One(m, "FROM_ADDR"), kMailbox);
    EXPECT_EQ(One(m, "TO"), kMailbox);
    EXPECT_EQ(One(m, "REPLY_TO"), kMailbox);
    EXPECT_EQ(One(m, "CONTENT_TYPE"), "multipart/mixed");
    auto containers = m.equal_range("CONTAINER");
    // Two nested containers are expected, the outer one mixed for text and attachment and the
    // inner one alternative. The calls of One below also prove that there is a single text part.
    ASSERT_EQ(std::distance(containers.first, containers.second), 2);
    EXPECT_EQ(std::next(containers.first)->second, "multipart/alternative");
    EXPECT_EQ(One(m, "PART"), "text/plain");
    EXPECT_EQ(One(m, "PART_CHARSET"), "windows-1251");
    EXPECT_EQ(WithoutCr(One(m, "PART_TEXT")), "'" + org.SelfName +
                                                  "' ИНН 7701234567\n\n Поставщик ООО \"Поставщик\"\n\n" +
                                                  errs[0] + "\n" + errs[1] + "\n" + errs[2] + "\n");
    EXPECT_EQ(One(m, "ATTACH_NAME"), "Поставка_01.xml");
    EXPECT_EQ(One(m, "ATTACH_TYPE"), "text/plain");
    EXPECT_EQ(One(m, "ATTACH_BYTES"), xmlBytes);

    // Sender, recipient and login are the same mailbox: the support box sends the mail to itself,
    // and the organisation appears only in the display name.
    std::string env = server.Envelope(1);
    EXPECT_NE(env.find("FROM " + kMailbox + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("RCPT " + kMailbox + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("AUTH " + kMailbox + "\n"), std::string::npos) << env;
}

// A file that does not exist and an empty path are not errors: the mail goes out without an
// attachment, with the heading and supplier as its whole text.
TEST_F(MailFixture, MissingFileAndEmptyErrorListStillSendTheHeading) {
    SmtpServer server;
    UseServer(server);
    for (const std::string &xml : {files / "absent.xml", std::string()}) {
        SCOPED_TRACE(xml);
        ASSERT_NO_THROW(SendErrXmlMail(org, st, xml, "ИП Иванов", std::vector<std::string>{}));
    }
    for (int n : {1, 2}) {
        auto m = Parse(server.Message(n));
        EXPECT_EQ(m.count("ATTACH_NAME"), 0u);
        EXPECT_EQ(WithoutCr(One(m, "PART_TEXT")),
                  "'" + org.SelfName + "' ИНН 7701234567\n\n Поставщик ИП Иванов\n\n");
    }
}

TEST_F(MailFixture, ErrorListFromTheProgramListIsTheSame) {
    SmtpServer server;
    UseServer(server);
    TStringList list;
    list.Add("первая");
    list.Add("вторая");
    // The list is passed by pointer in this overload, and a null pointer means no error lines. The
    // first entry has to follow directly after the blank line below the supplier.
    ASSERT_NO_THROW(SendErrXmlMail(org, st, "", "П", &list));
    ASSERT_NO_THROW(SendErrXmlMail(org, st, "", "П", static_cast<const TStringList *>(nullptr)));
    EXPECT_NE(WithoutCr(One(Parse(server.Message(1)), "PART_TEXT")).find("\n\nпервая\nвторая\n"),
              std::string::npos);
    EXPECT_EQ(WithoutCr(One(Parse(server.Message(2)), "PART_TEXT")).find("первая"), std::string::npos);
}

// Line breaks in the organisation name, the INN or the file name must not open new headers.
TEST_F(MailFixture, LineBreaksInNamesCannotAddHeaders) {
    SmtpServer server;
    UseServer(server);
    // One name breaks the line with CR LF, the INN with a line feed alone, and the file name with
    // CR LF again, so both forms of a line break are covered.
    org.SelfName = "Ромашка'\r\nBcc: victim@evil.test\r\nX-Injected: 1";
    org.Inn = "7701234567\nCc: other@evil.test";
    std::string xml = files / "a\r\nBcc: file@evil.test.xml";
    WriteFileBytes(xml, "<a/>");
    // (Supplier and error lines go to the body, where a line break is only a line break.)
    ASSERT_NO_THROW(SendErrXmlMail(org, st, xml, "S", std::vector<std::string>{"e"}));

    auto m = Parse(server.Message(1));
    // The header names a regular mail may have. Bcc, Cc and X-Injected are missing from the set,
    // so any of them found as a real header fails the test.
    const std::set<std::string> known = {"From",
                                         "Reply-To",
                                         "To",
                                         "Subject",
                                         "Date",
                                         "MIME-Version",
                                         "Content-Type",
                                         "Content-Transfer-Encoding",
                                         "Content-Disposition"};
    for (auto [it, end] = m.equal_range("HEADER"); it != end; ++it)
        EXPECT_TRUE(known.count(it->second)) << "unexpected header " << it->second;
    std::string env = server.Envelope(1);
    EXPECT_EQ(env.find("evil.test"), std::string::npos) << env;
    // The line break is removed without a replacement, so the rest of the text stays in the
    // subject as harmless characters directly after the INN.
    EXPECT_EQ(One(m, "SUBJECT"), "Err_XML 7701234567Cc: other@evil.test");
    EXPECT_EQ(One(m, "ATTACH_NAME"), "aBcc: file@evil.test.xml");
    EXPECT_EQ(One(m, "ATTACH_BYTES"), "<a/>");
}

// Names and error lines that would make lines no strict server takes: a From line past 998
// characters, a dot alone on a line (the end of the data).
TEST_F(MailFixture, LongNamesAndDotsAtLineStartsKeepEveryLineWithinLimits) {
    SmtpServer server;
    UseServer(server);
    // Unfolded and with the display name in quotes, the From line would have 1000 characters: 6
    // for "From: ", 971 for the quoted name with INN and apostrophes, a blank, and 22 for the
    // address in angle brackets. That is just over the 998 allowed.
    const std::string plain(956, 'A');
    std::string words, latin;
    // Quotes and backslashes need escaping inside a quoted name, so they are repeated here in
    // Cyrillic text and below in plain ASCII, which can take a different path through the encoder.
    while (words.size() < 1200)
        words += "ООО \"Ромашка\" \\ ";
    while (latin.size() < 1200)
        latin += "OOO \"Romashka\" \\ ";
    const std::vector<std::string> names = {plain, std::string(3000, 'b'), "Ромашка " + plain, words, latin};
    // With 75 characters before it the dot falls just behind a soft line break and would start the
    // next line, where SMTP gives it a meaning. The last entry is a line of a single dot.
    const std::vector<std::string> errs = {std::string(75, 'x') + ".", std::string(75, 'y') + ".", "."};
    int n = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name.substr(0, 20));
        org.SelfName = name;
        ASSERT_NO_THROW(SendErrXmlMail(org, st, "", "S", errs));
        ++n;
        ASSERT_TRUE(server.Received(n));
        const std::string raw = ReadFileBytes(server.Message(n));
        // Every line within 998 characters, those of the From header within 78.
        std::istringstream in(raw);
        bool inFrom = false;
        for (std::string line; std::getline(in, line);) {
            line = WithoutCr(line);
            // A header goes on over the following lines that start with a blank. The flag is set
            // at "From: ", kept through such lines and cleared by the first other line, so the
            // limit of 78 applies to this header alone.
            inFrom = line.rfind("From: ", 0) == 0 || (inFrom && line.rfind(" ", 0) == 0);
            EXPECT_LE(line.size(), inFrom ? 78u : 998u) << line.substr(0, 90);
            EXPECT_NE(line, ".");
        }
        auto m = Parse(server.Message(n));
        EXPECT_EQ(One(m, "FROM_NAME"), org.Inn + " '" + name + "'");
        EXPECT_EQ(One(m, "FROM_ADDR"), kMailbox);
        EXPECT_EQ(WithoutCr(One(m, "PART_TEXT")), "'" + name + "' ИНН 7701234567\n\n Поставщик S\n\n" +
                                                      errs[0] + "\n" + errs[1] + "\n" + errs[2] + "\n");
    }
}

// Each setting must be refused with an SmtpError: one with a line break and a further SMTP
// command, an empty one, one with a blank, one in angle brackets and one without an at sign. No
// mail may have reached the server afterwards.
TEST_F(MailFixture, MailboxSettingThatIsNoPlainAddressIsRefusedBeforeConnecting) {
    SmtpServer server;
    UseServer(server);
    for (const std::string &box :
         {std::string("support@example.test\r\nRCPT TO:<x@evil.test>"), std::string(""),
          std::string("two words@example.test"), std::string("<a@b.test>"), std::string("no-at-sign")}) {
        SCOPED_TRACE(box);
        st.SupportMailbox = box;
        EXPECT_THROW(SendErrXmlMail(org, st, "", "S", std::vector<std::string>{}), net::SmtpError);
    }
    EXPECT_FALSE(server.Received(1));
}

TEST_F(MailFixture, WrongPasswordFailsWithoutShowingThePassword) {
    SmtpServer server;
    UseServer(server);
    st.SupportMailPassword = "Wrong-Pass-1234";
    // Caught by hand and not with EXPECT_THROW, because the text matters: it has to name the
    // refused login and must not contain the password.
    try {
        SendErrXmlMail(org, st, "", "S", std::vector<std::string>{"e"});
        ADD_FAILURE() << "no error";
    } catch (const net::SmtpError &e) {
        std::string text = e.what();
        EXPECT_NE(text.find("отклонил имя или пароль"), std::string::npos) << text;
        EXPECT_EQ(text.find("Wrong-Pass-1234"), std::string::npos) << text;
    }
    EXPECT_FALSE(server.Received(1));
}

TEST_F(MailFixture, UnreachableOrMalformedServerFails) {
    struct Case {
        std::string host;
        std::string expected;
    };
    // Each host is paired with a part of the expected text. Ports 0 and 70000 lie outside 1 to
    // 65535 and count as a malformed address, as do an empty host and one with a slash, while a
    // closed port gives a connection error.
    for (const Case &c : {Case{"127.0.0.1:" + std::to_string(ClosedPort()), "Не удалось подключиться"},
                          Case{"127.0.0.1:0", "Неверный адрес почтового сервера"},
                          Case{"127.0.0.1:70000", "Неверный адрес почтового сервера"},
                          Case{"", "Неверный адрес почтового сервера"},
                          Case{"127.0.0.1/x:25", "Неверный адрес почтового сервера"}}) {
        SCOPED_TRACE(c.host);
        st.SupportSmtpHost = c.host;
        auto started = std::chrono::steady_clock::now();
        try {
            SendErrXmlMail(org, st, "", "S", std::vector<std::string>{});
            ADD_FAILURE() << "no error";
        } catch (const net::SmtpError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos);
        }
        // The limit applies to each case by itself, since the clock is started anew in the loop.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(11));
    }
}

TEST(MimeMessage, HeadersAreFoldedShortAndBodyIsSevenBit) {
    net::MailMessage m;
    // A long ASCII run followed by Cyrillic text, so folding has to cope both with a word that has
    // no blanks and with characters that must be encoded.
    m.fromName = std::string(200, 'x') + " и ещё очень длинное название организации, много раз повторённое";
    m.fromAddress = m.replyTo = "a@b.test";
    m.to = {"a@b.test"};
    m.subject = "Тема";
    m.bodyLines = {std::string(300, 'z'), "строка с пробелом в конце ", "=равно"};
    std::string raw = net::BuildMimeMessage(m, "BOUNDARY");
    std::size_t headersEnd = raw.find("\r\n\r\n");
    ASSERT_NE(headersEnd, std::string::npos);
    std::istringstream in(raw);
    std::string line;
    while (std::getline(in, line)) {
        // getline cuts at the line feed, so a line that does not end in CR had a bare line feed in
        // the message.
        ASSERT_FALSE(line.empty() || line.back() != '\r') << "bare LF near: " << line;
        EXPECT_LE(line.size(), 79u) << line; // 78 plus the CR
        // Read as unsigned char, because where char is signed a byte from 0x80 up would be
        // negative and pass the comparison.
        for (unsigned char c : line)
            EXPECT_LT(c, 0x80u) << line;
    }
    // In windows-1251 the subject is the four bytes D2 E5 EC E0, whose Base64 form is 0uXs4A==.
    EXPECT_NE(raw.find("Subject: =?windows-1251?B?0uXs4A==?="), std::string::npos);
}

TEST(MimeMessage, HeaderTextEncoding) {
    struct Case {
        std::string text, charset, expected;
    };
    // Plain ASCII stays readable and is not encoded. Control characters, the tab among them, are
    // dropped, and the same word gives different Base64 in the two charsets. A charset the encoder
    // does not handle raises an error, as checked after the loop.
    for (const Case &c :
         {Case{"Err_XML 7701234567", "windows-1251", "Err_XML 7701234567"},
          Case{"Тема", "windows-1251", "=?windows-1251?B?0uXs4A==?="},
          Case{"Тема", "UTF-8", "=?UTF-8?B?0KLQtdC80LA=?="}, Case{"a\r\nBcc: b\t", "windows-1251", "aBcc: b"},
          // A character windows-1251 lacks becomes '?', not a broken word.
          Case{"\xF0\x9F\x98\x80", "windows-1251", "=?windows-1251?B?Pw==?="}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(net::EncodeHeaderText(c.text, c.charset), c.expected);
    }
    EXPECT_THROW(net::EncodeHeaderText("Тема", "koi8-r"), net::SmtpError);

    // UTF-8 words are cut between characters only: every word holds whole sequences.
    std::string encoded =
        net::EncodeHeaderText(std::string(40, 'a') + "яяяяяяяяяяяяяяяяяяяяяяяяяяяяяя", "UTF-8");
    std::size_t words = 0;
    for (std::size_t at = 0; (at = encoded.find("=?UTF-8?B?", at)) != std::string::npos; ++at) {
        std::size_t end = encoded.find("?=", at + 10);
        ASSERT_NE(end, std::string::npos);
        // RFC 2047 allows 75 characters per encoded word. The 12 around the data leave 63, of
        // which 60 are usable in groups of four, or 45 bytes. After 40 letters of one byte that
        // would cut the third two-byte letter in half, so the word has to end earlier.
        EXPECT_LE(end + 2 - at, 75u);
        std::string out;
        // The decoder is strict and raises an error on half a character. A whole word prints
        // nothing, hence the empty output expected below.
        RunCommand(
            "/usr/bin/python3 -c \"import base64,sys; base64.b64decode(sys.argv[1]).decode('utf-8')\" " +
                encoded.substr(at + 10, end - at - 10),
            &out);
        EXPECT_EQ(out, "") << encoded;
        ++words;
    }
    EXPECT_GE(words, 2u);
}

TEST(MimeMessage, Base64AndQuotedPrintableKnownValues) {
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}})
        EXPECT_EQ(net::Base64(in), out) << in;
    // A line takes 75 characters and then the = of the soft break. So 74 letters and a dot stay
    // together, while after 75 letters the dot moves to the next line and is written =2E.
    // Twenty-five bytes written as =C0 fill the 75 in the same way.
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"a=b", "a=3Db"},
             {"end \r\nnext", "end=20\r\nnext"},
             {".\r\n.x", "=2E\r\n=2Ex"},
             // A dot that a soft break would put at the start of a line.
             {std::string(74, 'q') + ".", std::string(74, 'q') + "."},
             {std::string(75, 'q') + ".", std::string(75, 'q') + "=\r\n=2E"},
             {std::string(75, 'q') + ".\r\n.", std::string(75, 'q') + "=\r\n=2E\r\n=2E"},
             {std::string(25, '\xC0') + ".x", [] {
                  std::string qp;
                  for (int i = 0; i < 25; ++i)
                      qp += "=C0";
                  return qp + "=\r\n=2Ex";
              }()},
             {"\xC0\xE1", "=C0=E1"},
             {std::string(80, 'q'), std::string(75, 'q') + "=\r\n" + std::string(5, 'q')}})
        EXPECT_EQ(net::QuotedPrintable(in), out) << in;
}

TEST(MimeMessage, PlainAddressCheck) {
    for (const char *ok : {"a@b.c", "support.box+x@mail.example.ru"})
        EXPECT_TRUE(net::IsPlainMailAddress(ok)) << ok;
    // An address needs exactly one at sign with text on both sides. Blanks, line breaks, quotes,
    // angle brackets and letters outside ASCII are refused.
    for (const char *bad :
         {"", "a", "@b", "a@", "a@@b", "a@b@c", "a b@c", "a@b\r\n", "\"a\"@b", "a@b>", "почта@b.ru"})
        EXPECT_FALSE(net::IsPlainMailAddress(bad)) << bad;
}

TEST(IcmpPingTest, AddressThatIsNoDottedQuadRaisesTheAddressError) {
    // inet_addr itself is known to take short and hexadecimal forms such as 127.1, but here four
    // plain decimal numbers from 0 to 255 are required, with no blanks around them. The error text
    // is the same for all of them.
    for (const char *bad : {"dravenholt.ru", "abc", "", "127.1", "0x7f.0.0.1", "256.1.1.1", " 127.0.0.1",
                            "127.0.0.1 ", "1.2.3.4.5"}) {
        SCOPED_TRACE(bad);
        try {
            IcmpPing(bad, "", nullptr, 100);
            ADD_FAILURE() << "no error";
        } catch (const IcmpError &e) {
            EXPECT_STREQ(e.what(), "Function call inet_addr failed. The IP address is probably invalid.");
        }
    }
}

TEST(IcmpPingTest, LoopbackAnswersWithOurData) {
    if (!net::IcmpAvailable())
        GTEST_SKIP() << "neither a raw nor a datagram ICMP socket may be opened here";
    // Starts with other text so that the checks prove the reply was overwritten, also by the empty
    // reply further down.
    std::string reply = "stale";
    EXPECT_TRUE(IcmpPing("127.0.0.1", "dravenholt-echo", &reply, 5000));
    EXPECT_EQ(reply, "dravenholt-echo");
    // No data, as the error window sends it; two pings in a row each get their own reply.
    EXPECT_TRUE(IcmpPing("127.0.0.1", "", &reply, 5000));
    EXPECT_EQ(reply, "");
    net::IcmpReply r;
    ASSERT_TRUE(net::IcmpEcho(*net::ParseIPv4("127.0.0.1"), std::string(600, 'x'), 5000, r));
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.data, std::string(600, 'x'));
    EXPECT_GE(r.roundTripMs, 0);
    // The reply buffer holds what 540 bytes leave after the reply header.
    EXPECT_TRUE(IcmpPing("127.0.0.1", std::string(600, 'y'), &reply, 5000));
    // 600 bytes were sent and 512 are kept. IcmpEcho above returned all 600, so the cut is made by
    // IcmpPing and not by the network.
    EXPECT_EQ(reply, std::string(512, 'y'));
}

// Both socket kinds find their own reply among the host's ICMP traffic (the raw socket also
// sees our request on loopback); a kind this sandbox refuses is skipped.
TEST(IcmpPingTest, EachSocketKindGetsItsOwnReply) {
    // Counts the socket kinds that could be opened. The test is skipped only if there was none;
    // with one of them it still checks that one.
    int tried = 0;
    for (auto kind : {net::IcmpSocketKind::RawOnly, net::IcmpSocketKind::DatagramOnly}) {
        if (!net::IcmpAvailable(kind))
            continue;
        ++tried;
        SCOPED_TRACE(kind == net::IcmpSocketKind::RawOnly ? "raw" : "datagram");
        // The data differs between the two echoes, so a late or foreign reply cannot pass for the
        // right one.
        for (const std::string data : {"one", "two"}) {
            net::IcmpReply r;
            ASSERT_TRUE(net::IcmpEcho(*net::ParseIPv4("127.0.0.1"), data, 5000, r, kind));
            EXPECT_TRUE(r.answered);
            EXPECT_EQ(r.data, data);
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "neither a raw nor a datagram ICMP socket may be opened here";
}

TEST(IcmpPingTest, NamesResolveThroughTheHostsFile) {
    EXPECT_EQ(net::ResolveIPv4("127.0.0.1"), net::ParseIPv4("127.0.0.1"));
    auto local = net::ResolveIPv4("localhost");
    ASSERT_TRUE(local.has_value());
    // The address is in network byte order, so it is converted before its first number is taken.
    // Only 127 is required, because the name may be mapped to another address of the loopback
    // block.
    EXPECT_EQ(ntohl(*local) >> 24, 127u);
    EXPECT_FALSE(net::ResolveIPv4("").has_value());
}

// An echo that gets no answer raises nothing. The limited broadcast address is refused by
// the local stack (no SO_BROADCAST), so nothing leaves the machine.
TEST(IcmpPingTest, EchoWithoutAnswerRaisesNothing) {
    if (!net::IcmpAvailable())
        GTEST_SKIP() << "neither a raw nor a datagram ICMP socket may be opened here";
    std::string reply = "stale";
    auto started = std::chrono::steady_clock::now();
    // Starts as true so that the false expected below can only come from the call.
    bool answered = true;
    EXPECT_NO_THROW(answered = IcmpPing("255.255.255.255", "x", &reply, 300));
    EXPECT_FALSE(answered);
    EXPECT_EQ(reply, "");
    // The call was given 300 ms; two seconds leave room for a slow machine and still catch a wait
    // without end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

} // namespace
} // namespace dh::test
