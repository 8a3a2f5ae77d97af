/*
 * Runs the exchange client against a scripted TCP server and checks both ends of the conversation.
 * A test writes the server's steps as JSON, opens the client on the server's port, makes the
 * protocol calls in the order of the script, and then compares results, log lines and what the
 * server received. The steps are strictly ordered: the greeting is consumed on opening,
 * identification comes before requests, and a script ending in expect_close needs the client
 * closed before the server can finish. Parsing of reply codes, counts and host settings is tested
 * without a connection.
 */
#include "exchange/ExchangeProtocol.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/DateTime.h"
#include "core/PackedFile.h"
#include "core/ProgramSettings.h"
#include "core/ProgramState.h"
#include "exchange/ExchangeLog.h"
#include "tests/exchange/ScriptedServer.h"

namespace dh::test {
namespace {

// ScriptedServer is built without a key in nearly all tests, and its blocks still unpack with this
// one, so the value has to stay equal to the server's default key.
const std::string kKey = "kopwasilmendrogh";
// Has to agree with the moment given to the fixture's clock; change the two together.
const std::string kStamp = "05.03.2026 09:07:02: ";

// Joins one client and one log for a whole test. Some tests open several servers in turn on the
// same client, so log lines add up across conversations, while host and port are set anew by Open.
class Conversation : public ::testing::Test {
protected:
    // Stands before the log because members are initialised in declaration order and the log is
    // built from this clock.
    FixedClock clock{EncodeDateTime(2026, 3, 5, 9, 7, 2)};
    TExchangeLog log{clock};

    // Takes the port from the running server, then connects and consumes the greeting. A greeting
    // that begins with the known text leaves one log line, so in the tests below that line has
    // index 0 and the first line of the test itself has index 1.
    void Open(ScriptedServer &server) {
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.ReadTimeout = 5000; // a broken test fails instead of hanging
        OpenConversation(client, &log);
    }

    TExchangeClient client;
};

// Turns comma-separated steps into the JSON array the server runs; callers put the commas between
// steps themselves.
std::string Script(const std::string &steps) {
    return "[" + steps + "]";
}

TEST_F(Conversation, ServerGreetingIsLoggedAndAnyOtherIsLetPass) {
    {
        ScriptedServer server(
            Script(R"({"send": "Connected to server. Dravenholt exchange"}, {"close": true})"));
        Open(server);
        server.Finish();
    }
    {
        ScriptedServer server(Script(R"({"send": "Welcome"}, {"expect": "EOQR"}, {"close": true})"));
        Open(server);
        client.WriteLn("EOQR"); // the conversation goes on after a foreign greeting
        EXPECT_TRUE(server.Finish());
    }
    // Two conversations were opened but only the first greeting was recognised, so the foreign one
    // must add no line.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], kStamp + "Cервер: Вы подключены к серверу");
    // The word mixes alphabets, and a search typed wholly in Cyrillic would miss it. One byte is
    // compared: that is a whole Latin letter, while a Cyrillic one takes two bytes in UTF-8 and
    // would fail here.
    EXPECT_EQ(log.Lines()[0].substr(kStamp.size(), 1), "C"); // the Latin letter
}

TEST_F(Conversation, IdentificationRepliesDecideWhetherRequestsFollow) {
    struct Case {
        std::string reply;
        // Handed to Identify as its last argument. It matters when the server repeats its greeting
        // instead of answering: with true the reply counts as Fault, with false it keeps the code
        // Greeting and the log text quotes the line. Neither way is the client accepted.
        bool greetingIsFault;
        TReply code;
        bool accepted;
        std::string logText;
    } cases[] = {
        {"OK", true, TReply::Ok, true, ""},
        {"ok", true, TReply::Ok, true, ""},
        {"FAULT", true, TReply::Fault, false, "Подключение прервано сервером: Неисправность на сервере"},
        {"Fault", false, TReply::Fault, false, "Подключение прервано сервером: Неисправность на сервере"},
        {"Connected to server.", true, TReply::Fault, false,
         "Подключение прервано сервером: Неисправность на сервере"},
        {"Connected to server.", false, TReply::Greeting, false,
         "Подключение прервано сервером: Неизвестная ошибка. (\"Connected to server.\")"},
        {"RFEX", true, TReply::Rfex, false, "Подключение прервано сервером: Неизвестная ошибка. (\"RFEX\")"},
        {"BUSY 5", true, TReply::Other, false,
         "Подключение прервано сервером: Неизвестная ошибка. (\"BUSY 5\")"},
        {"", true, TReply::Other, false, "Подключение прервано сервером: Неизвестная ошибка. (\"\")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        // On RFEX the client writes "OK" back before the conversation ends, so this case alone
        // needs an extra expected line in the script.
        bool rfex = c.code == TReply::Rfex;
        ScriptedServer server(Script(
            R"({"send": "Connected to server."}, {"expect": "INN 7701234567 3.2.10.0"}, )"
            R"({"send": )" +
            Json(c.reply) + "}, " + (rfex ? R"({"expect": "OK"}, )" : "") + R"({"expect_close": true})"));
        Open(server);
        TIdentification id = Identify(client, "7701234567", "3.2.10.0", c.greetingIsFault);
        // A refusal is still a complete exchange: Lost stays false as long as the connection held,
        // whatever the reply says.
        EXPECT_FALSE(id.Lost);
        EXPECT_EQ(id.Reply, c.code);
        EXPECT_EQ(id.Line, c.reply);
        EXPECT_EQ(id.Accepted(), c.accepted);
        EXPECT_EQ(IdentificationLogText(id), c.logText);
        // The script ends by waiting for the client to close, so Finish could not succeed before
        // this call.
        CloseConversation(client);
        EXPECT_TRUE(server.Finish()) << server.Outcome();
    }
}

TEST_F(Conversation, IdentificationOnABrokenConnectionIsLostNotRaised) {
    // The server takes the identification line and closes without answering. Identify reports that
    // through Lost and an empty log text instead of an exception, which callers have to check
    // before they look at the reply.
    ScriptedServer server(
        Script(R"({"send": "Connected to server."}, {"read_line": true}, {"close": true})"));
    Open(server);
    TIdentification id = Identify(client, "7701234567", "3.2.10.0", true);
    EXPECT_TRUE(id.Lost);
    EXPECT_FALSE(id.Replied);
    EXPECT_FALSE(id.Accepted());
    EXPECT_EQ(IdentificationLogText(id), "");
    server.Finish();
}

TEST_F(Conversation, ReplyFollowedByTheServerLeavingDoesNotLetRequestsFollow) {
    ScriptedServer server(Script(R"({"send": "Connected to server."}, {"send": "OK"}, {"close": true})"));
    Open(server);
    // Waiting here puts the close ahead of the identification, while the "OK" already sent is
    // still readable on the client's side. So Replied and Lost are both true, and Accepted has to
    // look at more than the reply code.
    ASSERT_TRUE(server.Finish()); // the server has gone before the client identifies
    TIdentification id = Identify(client, "7701234567", "3.2.10.0", true);
    EXPECT_TRUE(id.Replied);
    EXPECT_EQ(id.Line, "OK");
    EXPECT_TRUE(id.Lost);
    EXPECT_FALSE(id.Accepted());
}

TEST(ReplyCodes, CaseIsIgnoredExceptForThePasswordRefusals) {
    // The whole line is compared: a trailing blank or extra letters give Other. The greeting is
    // the exception, matched as a prefix with exact case, so text after its full stop does not
    // matter.
    struct Case {
        const char *line;
        TReply code;
    } cases[] = {
        {"OK", TReply::Ok},
        {"oK", TReply::Ok},
        {"RFEX", TReply::Rfex},
        {"rfex", TReply::Rfex},
        {"FAULT", TReply::Fault},
        {"fault", TReply::Fault},
        {"RFRF", TReply::Rfrf},
        {"rfrf", TReply::Rfrf},
        {"NUPD", TReply::Nupd},
        {"Nupd", TReply::Nupd},
        {"EPCNT", TReply::Epcnt},
        {"epcnt", TReply::Other},
        {"NPCNT", TReply::Npcnt},
        {"Npcnt", TReply::Other},
        {"OK ", TReply::Other},
        {"OKAY", TReply::Other},
        {"", TReply::Other},
        {"Connected to server.", TReply::Greeting},
        {"Connected to server.!", TReply::Greeting},
        {"connected to server.", TReply::Other},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassifyReply(c.line), c.code) << '"' << c.line << '"';
    EXPECT_TRUE(IsGreeting("Connected to server. v3"));
    // The full stop belongs to the prefix, so the same words without it are no greeting.
    EXPECT_FALSE(IsGreeting("Connected to server"));
}

TEST(BlockCount, OnlyPlainDecimalCountsWithinTheLimit) {
    struct Case {
        const char *text;
        // An empty optional stands for a refused text, which keeps it apart from a valid count of
        // 0.
        std::optional<std::size_t> count;
    } cases[] = {
        {"412", 412},
        {"0", 0},
        {" 17 ", 17},
        {"007", 7},
        {"", {}},
        {" ", {}},
        {"-5", {}},
        {"+5", {}},
        {"12a", {}},
        {"1 2", {}},
        {"0x10", {}},
        {"99999999999999999999999999", {}},
        {"1099511627776", std::size_t{1} << 40},
        {"1099511627777", {}},
    };
    // Blanks around the digits and leading zeros are accepted, signs and inner blanks are not. The
    // default limit is 2 to the power 40 inclusive: 1099511627776 passes and 1099511627777 is
    // refused, and so is a number too long for the type instead of wrapping round.
    for (const Case &c : cases)
        EXPECT_EQ(ParseBlockCount(c.text), c.count) << '"' << c.text << '"';
    EXPECT_EQ(ParseBlockCount("101", 100), std::nullopt);
    EXPECT_EQ(ParseBlockCount("100", 100), 100u);
}

TEST_F(Conversation, AnswerBlocksAreUnpackedReadByFieldAndFailuresLetTheConversationGoOn) {
    // A record of two fields: a 13-digit code and a name of 20 in the ANSI code page.
    std::string record = "4600000000017" + std::string("Водка «Зима»        ");
    // The script holds the count line, a good block, two lines that are no blocks, a block of
    // bytes that cannot be unpacked, and another good block. That order shows that each kind of
    // failure leaves the reader at the start of the next item.
    ScriptedServer server(Script(R"({"send": "Connected to server."}, {"send": "4"}, )"
                                 R"({"answer": )" +
                                 Json(record) + "}, " +
                                 R"({"send": "NOTFOUND"}, {"send": "ok12"}, )"
                                 R"({"answer_raw_hex": "00112233445566778899"}, )"
                                 R"({"answer": "0000000000000Second"}, {"expect_close": true})"));
    Open(server);
    // The line before the blocks is a plain text line and has to be read first, or ReadAnswerBlock
    // would take it for the first answer.
    ASSERT_EQ(client.ReadLn(), "4");
    log.LogExchange("Запрос сведений ... ");

    // The name field is 12 characters and 8 blanks, 20 bytes in a single-byte code page. Reading
    // 13 and then 20 bytes must reach the end exactly, and ReadFixedField drops the padding.
    TAnswerBlock first = ReadAnswerBlock(client, kKey, &log);
    ASSERT_EQ(first.Result, TBlockResult::Ok);
    EXPECT_EQ(ReadFixedField(first.Payload, 13), "4600000000017");
    EXPECT_EQ(ReadFixedField(first.Payload, 20), "Водка «Зима»");
    EXPECT_TRUE(first.Payload.AtEnd());

    // A line that does not start a block is handed back as it came and nothing is logged for it,
    // so the caller can judge the server's answer.
    TAnswerBlock none = ReadAnswerBlock(client, kKey, &log);
    EXPECT_EQ(none.Result, TBlockResult::NotBlock);
    EXPECT_EQ(none.Line, "NOTFOUND");
    TAnswerBlock lower = ReadAnswerBlock(client, kKey, &log); // "ok" in lower case is no block
    EXPECT_EQ(lower.Result, TBlockResult::NotBlock);
    EXPECT_EQ(lower.Line, "ok12");

    // The ten bytes arrive in full and fail only at unpacking. Since the announced length was
    // consumed, the next block still starts where it should.
    TAnswerBlock broken = ReadAnswerBlock(client, kKey, &log);
    EXPECT_EQ(broken.Result, TBlockResult::Failed);

    TAnswerBlock last = ReadAnswerBlock(client, kKey, &log); // the stream is still in step
    ASSERT_EQ(last.Result, TBlockResult::Ok);
    EXPECT_EQ(ReadFixedField(last.Payload, 13), "0000000000000");
    EXPECT_EQ(ReadFixedField(last.Payload, 6), "Second");
    // The payload has 13 + 6 = 19 bytes, all taken by the two reads above; one byte more raises
    // instead of returning a short field.
    EXPECT_THROW(ReadFixedField(last.Payload, 1), TPayloadReadError);

    // The greeting, the request line with its outcome appended, and a separate line for the
    // interrupted reception. One failed block therefore touches two lines.
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.Lines()[1], kStamp + "Запрос сведений ... Ошибка декомпрессии");
    EXPECT_EQ(log.Lines()[2], kStamp + "Прием справочника прерван - ошибка декомпрессии");
    CloseConversation(client);
    EXPECT_TRUE(server.Finish()) << server.Outcome();
}

TEST_F(Conversation, AnswersAboveTheirCapAreRefusedAsFailedBlocks) {
    std::string big;
    // Blanks compress so well that a payload one byte over the unpacked cap stays under the packed
    // cap. The size check below guards this: otherwise the block would be refused by its announced
    // length and the unpacking limit would go untested.
    ASSERT_TRUE(PackPayload(std::string(kAnswerBlockCap.Unpacked + 1, ' '), big, kKey));
    ASSERT_LE(big.size(), kAnswerBlockCap.Packed);
    // 268435456 bytes are announced and none are sent, so a client that tried to read them would
    // wait until its time-out.
    const std::size_t count = std::size_t{256} << 20;
    ScriptedServer server(Script(R"({"send": "Connected to server."}, {"answer_raw_hex": ")" + Hex(big) +
                                 R"("}, {"answer": "after"}, {"send": "OK)" + std::to_string(count) +
                                 R"("}, {"expect_close": true})"));
    Open(server);
    log.LogExchange("Запрос ... ");
    // Unpacks beyond the cap: failed, and the conversation reads on.
    TAnswerBlock unpacked = ReadAnswerBlock(client, kKey, &log);
    EXPECT_EQ(unpacked.Result, TBlockResult::Failed);
    // Refusal carries a text only when the announced length was too large; a block that fails
    // while being unpacked leaves it empty.
    EXPECT_TRUE(unpacked.Refusal.empty());
    TAnswerBlock after = ReadAnswerBlock(client, kKey, &log);
    ASSERT_EQ(after.Result, TBlockResult::Ok);
    EXPECT_EQ(ReadFixedField(after.Payload, 5), "after");
    // Announced beyond the cap: failed without a byte taken, the connection closed.
    TAnswerBlock announced = ReadAnswerBlock(client, kKey, &log);
    EXPECT_EQ(announced.Result, TBlockResult::Failed);
    EXPECT_EQ(announced.Refusal, BlockTooLargeText(count, kAnswerBlockCap.Packed));
    // The refused bytes are not read, so whatever followed could not be told from lines of text.
    // The connection is closed instead, and later reads raise.
    EXPECT_FALSE(client.Connected());
    EXPECT_THROW(client.ReadLn(), TExchangeError);
    ASSERT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(log.Lines()[1], kStamp + "Запрос ... Ошибка декомпрессии");
    // The outcome is appended to whatever line is last. After the first failure that is the
    // interruption line, so the second failure's text runs straight on from it, without a
    // separator, before a new interruption line is added.
    EXPECT_EQ(log.Lines()[2], kStamp + "Прием справочника прерван - ошибка декомпрессииОшибка декомпрессии");
    EXPECT_EQ(log.Lines()[3], kStamp + "Прием справочника прерван - ошибка декомпрессии");
    EXPECT_TRUE(server.Finish()) << server.Outcome();
}

TEST_F(Conversation, BlocksArrivingReportTheirProgressAsTheyCome) {
    std::string file(std::size_t{1} << 20, 'x');
    ScriptedServer server(Script(R"({"send": "Connected to server."}, {"file_hex": ")" + Hex(file) +
                                 R"("}, {"expect_close": true})"));
    Open(server);
    // Collects the running total at each report, not the size of a step: the values have to rise
    // to the full length of the file.
    std::vector<std::size_t> seen;
    client.OnReceive = [&](std::size_t got, std::size_t total) {
        EXPECT_EQ(total, file.size());
        seen.push_back(got);
    };
    EXPECT_EQ(ReadFileBlock(client, file.size()), file);
    // A report comes once a tick's worth has arrived since the last one; the read that
    // completes the tick may bring some more, as much as the socket had ready.
    ASSERT_GE(seen.size(), file.size() / (2 * TExchangeClient::kReceiveTick));
    // With steps below two ticks, the number of reports cannot fall under the file size divided by
    // two ticks, which is the bound asserted above. Both depend on kReceiveTick and allow for
    // reads of varying size.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i] - seen[i - 1], 2 * TExchangeClient::kReceiveTick) << i;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // No total may come twice, so the report for the last bytes is not repeated when the block is
    // complete.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.back(), file.size());
    CloseConversation(client);
    server.Finish();
}

TEST_F(Conversation, AnswerPackedWithAnotherKeyFails) {
    // The second argument makes the server pack with a different key. Length and framing are
    // right, so only unpacking can notice the difference, and the result is Failed rather than an
    // exception.
    ScriptedServer server(Script(R"({"send": "Hi"}, {"answer": "payload"}, {"expect_close": true})"),
                          "another-key");
    Open(server);
    EXPECT_EQ(ReadAnswerBlock(client, kKey, &log).Result, TBlockResult::Failed);
    CloseConversation(client);
    server.Finish();
}

TEST_F(Conversation, BlockCutShortByThePeerFailsAndTheNextReadReportsTheLoss) {
    ScriptedServer server(
        Script(R"({"send": "Connected to server."}, {"short": {"line": "OK100", "hex": "010203"}})"));
    Open(server);
    // The limit of 3 seconds is below the 5 second read time-out of the fixture. Passing it shows
    // that the loss was noticed from the closed connection, after 3 of 100 bytes, and not by
    // waiting the time-out out.
    auto start = std::chrono::steady_clock::now();
    TAnswerBlock block = ReadAnswerBlock(client, kKey, &log);
    EXPECT_EQ(block.Result, TBlockResult::Failed);
    EXPECT_THROW(client.ReadLn(), TExchangeError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(log.Lines().back(), kStamp + "Прием справочника прерван - ошибка декомпрессии");
    server.Finish();
}

TEST_F(Conversation, WrongCountLinesAreRefusedWithAClearText) {
    const char *lines[] = {"OKabc", "OK-5", "OK", "OK 12x", "OK99999999999999999999999", "OK1099511627777"};
    std::string steps = R"({"send": "Connected to server."})";
    for (const char *l : lines)
        steps += R"(, {"send": ")" + std::string(l) + "\"}";
    ScriptedServer server(Script(steps + R"(, {"expect_close": true})"));
    Open(server);
    // These lines begin like a block but carry no usable count, so they raise, unlike a readable
    // count above the cap, which gives a Failed result. Only the line itself is consumed, which
    // lets the loop meet all six on one connection.
    for (const char *l : lines) {
        try {
            ReadAnswerBlock(client, kKey, &log);
            ADD_FAILURE() << l << " taken as a block";
        } catch (const TExchangeError &e) {
            EXPECT_EQ(std::string(e.what()),
                      "Сервер прислал неверную длину блока данных: \"" + std::string(l) + "\"");
        }
    }
    CloseConversation(client);
    EXPECT_TRUE(server.Finish()) << server.Outcome();
}

TEST_F(Conversation, AnswerCountLinesAreNumbersWithinReason) {
    const std::string lines[] = {"0", "3", "100000", "", "-1", "many", "100001", std::string(200, '9')};
    std::string steps = R"({"send": "Connected to server."})";
    for (const std::string &l : lines)
        steps += R"(, {"send": ")" + l + "\"}";
    ScriptedServer server(Script(steps + R"(, {"expect_close": true})"));
    Open(server);
    // The upper limit is inclusive: 100000 is accepted and 100001 is refused below.
    EXPECT_EQ(ReadAnswerCount(client), 0u);
    EXPECT_EQ(ReadAnswerCount(client), 3u);
    EXPECT_EQ(ReadAnswerCount(client), 100000u);
    for (const std::string &l :
         {std::string(""), std::string("-1"), std::string("many"), std::string("100001")}) {
        try {
            ReadAnswerCount(client);
            ADD_FAILURE() << l << " taken as a count";
        } catch (const TExchangeError &e) {
            EXPECT_EQ(std::string(e.what()), "Сервер прислал неверное число ответов: \"" + l + "\"");
        }
    }
    try {
        ReadAnswerCount(client);
        ADD_FAILURE() << "a 200-digit count taken";
    } catch (const TExchangeError &e) { // the line is shown cut, not at length
        EXPECT_EQ(std::string(e.what()),
                  "Сервер прислал неверное число ответов: \"" + std::string(40, '9') + "...\"");
    }
    CloseConversation(client);
    EXPECT_TRUE(server.Finish()) << server.Outcome();
}

TEST_F(Conversation, FileBlocksComeWholeOrRaise) {
    // The explicit length 5 keeps the leading zero byte, which would otherwise end the string. CR
    // and LF inside the data show that a block is read by count and not by lines.
    std::string file = std::string("\x00\x01\xFF\r\n", 5) + "binary";
    ScriptedServer server(Script(R"({"send": "Connected to server."}, {"file_hex": ")" + Hex(file) + "\"}, " +
                                 R"({"file": ""}, {"send": "12 files"}, {"send": "2000"}, )"
                                 R"({"short": {"line": "10", "hex": "4142"}})"));
    Open(server);
    const std::size_t limit = 1000;
    EXPECT_EQ(ReadFileBlock(client, limit), file);
    EXPECT_EQ(ReadFileBlock(client, limit), "");
    // "12 files" is consumed as the count line and refused, so the next read meets the line with
    // 2000.
    EXPECT_THROW(ReadFileBlock(client, limit), TExchangeError);
    try {
        ReadFileBlock(client, limit);
        ADD_FAILURE() << "count above the limit taken";
    } catch (const TBlockTooLarge &e) {
        EXPECT_EQ(std::string(e.what()), "Сервер прислал блок данных больше допустимого: 2000 байт, не более 1000");
    }
    // The server announces 10 bytes, sends 2 and ends its script. A shortened file is never
    // returned as if it were whole.
    EXPECT_THROW(ReadFileBlock(client, limit), TExchangeError);
    server.Finish();
}

TEST_F(Conversation, RequestBlockIsCommandAndPackedSizeThenExactlyThePackedBytes) {
    std::string payload;
    {
        TPayloadStream s;
        WriteFixedField(s, "4600000000017", 13);
        WriteFixedField(s, "Коньяк", 20);
        payload = s.Bytes();
    }
    std::string packed;
    // Packs the payload a second time only to learn the size the command line has to announce, so
    // packing the same bytes with the same key must give the same size again.
    ASSERT_TRUE(PackStream(payload, packed, kKey));
    ScriptedServer server(
        Script(R"({"send": "Connected to server."}, {"request": "ADRF"}, {"send": "OK"}, )"
               R"({"request": "ADRF"}, {"send": "REFUSED"}, {"expect": "EOQR"}, {"expect_close": true})"));
    Open(server);
    TRequestResult taken = SendRequestBlock(client, "ADRF", payload, kKey, &log);
    EXPECT_TRUE(taken.Sent);
    EXPECT_EQ(taken.Reply, "OK");
    TRequestResult refused = SendRequestBlock(client, "ADRF", payload, kKey, &log);
    // Sent says that the block went out, not that the server agreed; the caller has to read Reply
    // for that.
    EXPECT_TRUE(refused.Sent);
    EXPECT_EQ(refused.Reply, "REFUSED");
    client.WriteLn("EOQR"); // the server reads this as a line only if nothing trailed the block
    CloseConversation(client);
    ASSERT_TRUE(server.Finish()) << server.Outcome();
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[0], "ADRF " + std::to_string(packed.size()) + " " + Hex(payload));
    // On the wire the size follows the command without a blank. The blanks in the Requests entry
    // above come from the server's own record of command, size and unpacked payload.
    EXPECT_EQ(server.Lines()[0], "ADRF" + std::to_string(packed.size()));
    EXPECT_EQ(log.Lines().size(), 1u); // the greeting only: a taken request logs nothing here
}

TEST_F(Conversation, RequestThatCannotBePackedIsLoggedAndNothingIsSent) {
    // The script goes from the greeting straight to waiting for the close, so a single byte sent
    // after the failed packing would show up as a mismatch or a received line.
    ScriptedServer server(Script(R"({"send": "Connected to server."}, {"expect_close": true})"));
    Open(server);
    log.LogExchange("Передача запроса ... ");
    TRequestResult r = SendRequestBlock(client, "ADRF", "payload", "", &log);
    EXPECT_FALSE(r.Sent);
    CloseConversation(client);
    EXPECT_TRUE(server.Finish()) << server.Outcome();
    EXPECT_TRUE(server.Lines().empty());
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.Lines()[1], kStamp + "Передача запроса ... Ошибка компрессии");
    EXPECT_EQ(log.Lines()[2], kStamp + "Передача запроса прервана - ошибка компрессии");
    // A command of three letters raises invalid_argument, not an exchange error, although the
    // client is already closed by now: it is treated as a mistake of the caller, not of the
    // connection.
    EXPECT_THROW(SendRequestBlock(client, "ADR", "x", kKey, &log), std::invalid_argument);
}

TEST_F(Conversation, UpdateCommandHasNoBlankAfterExecAndOnlyRfexMeansAnUpdate) {
    struct Case {
        std::string reply;
        bool update;
    } cases[] = {
        {"RFEX", true}, {"rfex", true}, {"NUPD", false}, {"Connected to server.", false}, {"FAULT", false}};
    // After RFEX the script expects the close at once: here the client sends no "OK", as it does
    // when Identify receives the same reply.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedServer server(
            Script(R"({"send": "Connected to server."}, {"expect": "EXEC7701234567 3.2.10.0"}, )"
                   R"({"send": )" +
                   Json(c.reply) + R"(}, {"expect_close": true})"));
        Open(server);
        // The last argument asks for the connection to be closed afterwards, which the next check
        // confirms for positive and negative replies alike.
        EXPECT_EQ(SendExecCommand(client, "7701234567", "3.2.10.0", true), c.update);
        EXPECT_FALSE(client.Connected());
        EXPECT_TRUE(server.Finish()) << server.Outcome();
    }
    // A server that goes away before replying gives false, and the socket stays as asked.
    ScriptedServer server(
        Script(R"({"send": "Connected to server."}, {"read_line": true}, {"close": true})"));
    Open(server);
    EXPECT_FALSE(SendExecCommand(client, "7701234567", "3.2.10.0", false));
    server.Finish();
    // The peer has been gone since the call before, so this runs on a dead connection. The result
    // is still false and not an exception.
    EXPECT_FALSE(SendExecCommand(client, "7701234567", "3.2.10.0", true));
}

TEST(ExchangeSetup, HostComesFromTheSettingWithTheDefaultPort) {
    struct Case {
        std::string setting;
        bool ok;
        std::string host;
        int port;
    } cases[] = {
        {"exchange.dravenholt.ru", true, "exchange.dravenholt.ru", 32410},
        {"127.0.0.1:40000", true, "127.0.0.1", 40000},
        {"[::1]:5000", true, "::1", 5000},
        {"", false, "", 0},
        {"host:0", false, "", 0},
        {"host:99999", false, "", 0},
    };
    for (const Case &c : cases) {
        TProgramSettings settings;
        settings.ExchangeHost = c.setting;
        TExchangeClient client;
        std::string error;
        // Without a port the default 32410 is used, and the brackets of an IPv6 address are
        // removed from the host. Port 0 and port 99999 lie outside 1 to 65535 and are refused, as
        // is an empty setting; the error text quotes the setting unchanged.
        EXPECT_EQ(ConfigureExchangeClient(client, settings, &error), c.ok) << c.setting;
        if (c.ok) {
            EXPECT_EQ(client.Host, c.host);
            EXPECT_EQ(client.Port, c.port);
        } else {
            EXPECT_EQ(error, "Неверный адрес сервера обмена: \"" + c.setting + "\"");
        }
    }
}

TEST(ExchangeSetup, IdentityIsTheOrganisationInnAndTheProgramVersion) {
    TProgramState st;
    st.CurOrg.Inn = "7701234567";
    EXPECT_EQ(ExchangeIdentity(st).Inn, "7701234567");
    // A state whose ExeVersion has not been set by the test reports this version; the assignment
    // below then takes its place.
    EXPECT_EQ(ExchangeIdentity(st).Version, "3.2.10.0");
    st.ExeVersion = "3.2.11.0";
    EXPECT_EQ(ExchangeIdentity(st).Version, "3.2.11.0");
}

TEST_F(Conversation, FullRequestConversationFromTheSettings) {
    TProgramState st;
    st.CurOrg.Inn = "7701234567";
    ScriptedServer server(
        Script(R"({"send": "Connected to server."}, {"expect": "INN 7701234567 3.2.10.0"}, )"
               R"({"send": "OK"}, {"expect": "EAN4600000000017"}, {"send": "1"}, )"
               R"({"answer": "4600000000017"}, {"expect": "EOQR"}, {"expect_close": true})"));
    // The server picks its port when it starts, so the setting can be written only after the
    // server exists.
    st.Settings.ExchangeHost = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_TRUE(ConfigureExchangeClient(client, st.Settings));
    // Secrets are registered before the conversation opens, so that no line of it is logged
    // unmasked.
    log.AddSecrets(st.Settings);
    OpenConversation(client, &log);
    TExchangeIdentity me = ExchangeIdentity(st);
    ASSERT_TRUE(Identify(client, me.Inn, me.Version, true).Accepted());
    client.WriteLn("EAN4600000000017");
    ASSERT_EQ(client.ReadLn(), "1");
    // The password in the default settings has to be the key ScriptedServer packs with by default;
    // if either changes alone, this block fails to unpack.
    TAnswerBlock b = ReadAnswerBlock(client, st.Settings.RefDbPassword, &log);
    ASSERT_EQ(b.Result, TBlockResult::Ok);
    EXPECT_EQ(ReadFixedField(b.Payload, 13), "4600000000017");
    client.WriteLn("EOQR");
    CloseConversation(client);
    log.LogExchange(kLogDisconnected);
    EXPECT_TRUE(server.Finish()) << server.Outcome();
    EXPECT_EQ(log.Lines().back(), kStamp + "Cервер: Вы отключены от сервера");
}

TEST(ExchangeConnection, RefusedOrSilentServersEndTheConversationWithoutHanging) {
    TExchangeClient client;
    client.Host = "127.0.0.1";
    // A port without a listener refuses the connection at once. That is why the 2 second limit
    // holds, and why the error must not count as a time-out.
    client.Port = test::ClosedPort();
    auto start = std::chrono::steady_clock::now();
    try {
        OpenConversation(client, nullptr);
        FAIL() << "connected to a closed port";
    } catch (const TExchangeError &e) {
        // Only the beginning is compared, since the port differs from run to run and system text
        // may follow it.
        EXPECT_EQ(std::string(e.what()).rfind("Не удалось подключиться к серверу 127.0.0.1:", 0), 0u)
            << e.what();
        EXPECT_FALSE(e.Timeout());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // The server accepts the connection and then says nothing. Opening includes reading the
    // greeting, so the 300 ms read time-out has to end it long before the 3 seconds of sleep are
    // over.
    ScriptedServer silent(R"([{"sleep": 3}])");
    client.Port = silent.Port();
    client.ReadTimeout = 300;
    start = std::chrono::steady_clock::now();
    try {
        OpenConversation(client, nullptr);
        FAIL() << "a greeting that never came was taken";
    } catch (const TExchangeError &e) {
        EXPECT_TRUE(e.Timeout());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    CloseConversation(client);
}

TEST(ExchangeConnection, ATricklingServerIsBoundForEachCommandAsAWhole) {
    // Every byte comes well inside the read time-out; only the bound of the command as a
    // whole ends the last one. Each command has its own bound, so a conversation longer
    // than it goes on while every command keeps within it.
    ScriptedServer server(R"([{"send": "Connected to server."},
        {"expect": "EAN1"}, {"trickle": {"line": "OK", "every": 0.2}},
        {"expect": "EAN2"}, {"trickle": {"line": "OK", "every": 0.2}},
        {"expect": "EAN3"}, {"trickle": {"line": "OK", "every": 0.6}}])");
    TExchangeClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.ReadTimeout = 1000;
    client.CommandTime = 1500;
    OpenConversation(client, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (const char *command : {"EAN1", "EAN2"}) {
        client.WriteLn(command);
        EXPECT_EQ(client.ReadLn(), "OK") << command;
    }
    // Both replies together outlast the 1500 ms allowed for one command, so this also proves that
    // the bound starts again with the second command.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    client.WriteLn("EAN3");
    // Taken after the write, so the measured wait can be slightly shorter than the bound. The
    // lower limit of 1400 ms leaves room for that and still lies above the 1000 ms read time-out.
    const auto third = std::chrono::steady_clock::now();
    try {
        client.ReadLn();
        FAIL() << "a reply trickled past the command's bound was taken";
    } catch (const TExchangeError &e) {
        EXPECT_TRUE(e.Timeout()) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - third;
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::milliseconds(2200));
    CloseConversation(client);
    server.Finish(100);
}

TEST(ExchangeConnection, TheProgramsWaitHookRunsInEveryWaitAndEndsItWhenAskedTo) {
    int ticks = 0;
    // Returns true on calls 1 to 3 and false on the fourth, which asks the current wait to stop.
    SetExchangeWaitHook([&ticks] { return ++ticks < 4; });
    // The hook is set for the whole program and refers to a local counter. The destructor removes
    // it even when FAIL leaves the test early; otherwise later tests would call into a dead
    // variable.
    struct Unset {
        ~Unset() { SetExchangeWaitHook(nullptr); }
    } unset;
    ScriptedServer silent(R"([{"send": "Connected to server."}, {"sleep": 10}])");
    TExchangeClient client;
    client.Host = "127.0.0.1";
    client.Port = silent.Port();
    OpenConversation(client, nullptr);
    const auto start = std::chrono::steady_clock::now();
    try {
        client.ReadLn();
        FAIL() << "the wait went on";
    } catch (const TExchangeError &e) {
        EXPECT_TRUE(e.Cancelled()) << e.what();
        EXPECT_FALSE(e.Timeout());
    }
    EXPECT_EQ(ticks, 4);
    // Four ticks plus half a second, far less than the server's 10 seconds of sleep, so the end
    // must have come from the hook.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * kExchangeWaitTick + 500));
    // A cancelled wait also closes the connection, since a reply arriving later would be mistaken
    // for the answer to the next command.
    EXPECT_FALSE(client.Connected());
    silent.Finish(100);
}

} // namespace
} // namespace dh::test
