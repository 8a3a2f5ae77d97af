/*
 * Carries out the client's side of the conversation: greeting, identification, packed requests and
 * the counted blocks that answer them. Each read takes the next line or block off the connection,
 * so calls must follow the order in which the server sends. Lengths and counts pass through
 * ParseBlockCount before they are used. Some failures come back in the result and others are
 * thrown as TExchangeError, so callers have to handle both.
 */
#include "exchange/ExchangeProtocol.h"

#include <cstring>

#include "exchange/ExchangeLog.h"

namespace dh {

namespace {

// Folds only a-z, whatever the locale: "ok" equals "OK", while bytes beyond ASCII must match
// exactly.
bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// A count line as a message may show it: short, and without control bytes or bytes
// beyond ASCII that would break the text.
std::string Shown(std::string_view line) {
    // A line of 45 bytes comes out as its first 40 and "..."; a tab or a Cyrillic byte becomes
    // "?".
    std::string out;
    for (char c : line.substr(0, 40))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return line.size() > 40 ? out + "..." : out;
}

} // namespace

// The outcome joins the last log line, so the message about the request should be the latest one
// when this is called. A null log is allowed.
void LogAnswerBlockFailure(TExchangeLog *log) {
    if (!log)
        return;
    log->AppendToLastLogLine(kOutcomeDecompress);
    log->LogExchange(kLogDecompressAborted);
}

std::string UnknownReplyLogText(const std::string &reply) {
    return "Подключение прервано сервером: Неизвестная ошибка. (\"" + reply + "\")";
}

bool IsGreeting(std::string_view line) {
    // Only the first 20 bytes are compared, so whatever follows them may vary; a shorter line is
    // simply compared whole.
    return line.substr(0, 20) == kGreeting;
}

// EPCNT and NPCNT must match in exact case, the later words in any case. Apart from the greeting
// the whole line has to match, so "OK 12" is Other.
TReply ClassifyReply(std::string_view line) {
    if (IsGreeting(line))
        return TReply::Greeting;
    if (line == "EPCNT")
        return TReply::Epcnt;
    if (line == "NPCNT")
        return TReply::Npcnt;
    if (SameAscii(line, "OK"))
        return TReply::Ok;
    if (SameAscii(line, "RFEX"))
        return TReply::Rfex;
    if (SameAscii(line, "FAULT"))
        return TReply::Fault;
    if (SameAscii(line, "RFRF"))
        return TReply::Rfrf;
    if (SameAscii(line, "NUPD"))
        return TReply::Nupd;
    return TReply::Other;
}

// An unexpected first line is returned without being logged, and the caller has to judge it.
// Errors from connecting or reading pass through to the caller.
std::string OpenConversation(TExchangeClient &client, TExchangeLog *log) {
    client.Connect();
    std::string greeting = client.ReadLn();
    if (IsGreeting(greeting) && log)
        log->LogExchange(kLogConnected);
    return greeting;
}

void CloseConversation(TExchangeClient &client) {
    client.Disconnect();
}

// Replied and Lost are separate facts: with no answer only Lost is set, while a server that
// answers and then closes sets both and its line is still kept. A repeated greeting becomes Fault
// only when greetingIsFault asks for it.
TIdentification Identify(TExchangeClient &client, const std::string &inn, const std::string &version,
                         bool greetingIsFault) {
    TIdentification id;
    try {
        client.WriteLn("INN " + inn + " " + version);
        id.Line = client.ReadLn();
    } catch (const TExchangeError &) {
        id.Lost = true;
        return id;
    }
    id.Replied = true;
    id.Lost = client.ConnectionGone();
    id.Reply = ClassifyReply(id.Line);
    if (id.Reply == TReply::Greeting && greetingIsFault)
        id.Reply = TReply::Fault;
    // RFEX is confirmed with "OK" while the connection stands. If that write fails, the reply
    // stays valid and only Lost changes.
    if (id.Reply == TReply::Rfex && !id.Lost) {
        try {
            client.WriteLn("OK");
        } catch (const TExchangeError &) {
            id.Lost = true;
        }
    }
    return id;
}

std::string IdentificationLogText(const TIdentification &id) {
    // An empty result means there is nothing to add to the log: either no reply came or it was
    // accepted.
    if (!id.Replied || id.Accepted())
        return {};
    if (id.Reply == TReply::Fault)
        return kLogServerFault;
    return UnknownReplyLogText(id.Line);
}

// Accepts digits with blanks around them: " 42 " gives 42, while an empty text, "+5" or "4 2"
// gives no value. With a limit of 100, "1234" is refused at 123, before the last digit is read.
std::optional<std::size_t> ParseBlockCount(std::string_view text, std::size_t limit) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
        if (value > limit)
            return std::nullopt; // also keeps the product from overflowing
    }
    return value;
}

std::size_t ReadAnswerCount(TExchangeClient &client) {
    std::string line = client.ReadLn();
    std::optional<std::size_t> count = ParseBlockCount(line, kMaxAnswerCount);
    if (!count)
        throw TExchangeError("Сервер прислал неверное число ответов: \"" + Shown(line) + "\"");
    return *count;
}

std::size_t ReadQueryAnswerCount(TExchangeClient &client) {
    std::string line = client.ReadLn();
    std::string_view t = line;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    // A negative number counts as no answers: "-1" gives 0. A lone "-" fails this test and is then
    // refused as a wrong count.
    if (t.size() > 1 && t[0] == '-' && t.find_first_not_of("0123456789", 1) == std::string_view::npos)
        return 0;
    std::optional<std::size_t> count = ParseBlockCount(line, kMaxAnswerCount);
    if (!count)
        throw TExchangeError("Сервер прислал неверное число ответов: \"" + Shown(line) + "\"");
    return *count;
}

std::string BlockTooLargeText(std::size_t count, std::size_t limit) {
    return "Сервер прислал блок данных больше допустимого: " + std::to_string(count) + " байт, не более " +
           std::to_string(limit);
}

// The length follows "OK" directly: "OK1500" announces 1500 packed bytes. A line without "OK" is
// returned in Line for the caller to interpret. An unreadable length throws, whereas a block that
// is too large, cut off or cannot be unpacked comes back as Failed.
TAnswerBlock ReadAnswerBlock(TExchangeClient &client, std::string_view key, TExchangeLog *log,
                             const TBlockCap &cap) {
    TAnswerBlock block;
    block.Line = client.ReadLn();
    if (block.Line.compare(0, 2, "OK") != 0)
        return block;
    std::optional<std::size_t> count = ParseBlockCount(std::string_view(block.Line).substr(2));
    if (!count)
        throw TExchangeError("Сервер прислал неверную длину блока данных: \"" + Shown(block.Line) + "\"");
    if (*count > cap.Packed) {
        // Taking the bytes to find the next line would be what the cap is there to stop.
        block.Result = TBlockResult::Failed;
        // Refusal is set only for an oversized block, which lets the caller tell it from one that
        // was cut off or did not unpack.
        block.Refusal = BlockTooLargeText(*count, cap.Packed);
        client.Disconnect();
        LogAnswerBlockFailure(log);
        return block;
    }
    std::string packed;
    try {
        packed = client.ReadBytes(*count);
    } catch (const TExchangeError &) {
        // The connection is gone; the block fails here and the next read reports the loss.
        block.Result = TBlockResult::Failed;
        LogAnswerBlockFailure(log);
        return block;
    }
    std::string plain;
    // All announced bytes have been read by now, so after a failed unpacking the next read still
    // starts at the next line.
    if (!UnpackPayload(std::move(packed), plain, key, cap.Unpacked)) {
        block.Result = TBlockResult::Failed;
        LogAnswerBlockFailure(log);
        return block;
    }
    block.Result = TBlockResult::Ok;
    block.Payload = TPayloadStream(std::move(plain));
    return block;
}

// Here the line is the bare length without "OK", and every failure is thrown. After TBlockTooLarge
// the file's bytes are still unread, so the connection cannot be used for further lines.
std::string ReadFileBlock(TExchangeClient &client, std::size_t limit) {
    std::string line = client.ReadLn();
    std::optional<std::size_t> count = ParseBlockCount(line);
    if (!count)
        throw TExchangeError("Сервер прислал неверную длину файла: \"" + Shown(line) + "\"");
    if (*count > limit)
        throw TBlockTooLarge(BlockTooLargeText(*count, limit));
    return client.ReadBytes(*count);
}

TRequestResult SendRequestBlock(TExchangeClient &client, std::string_view command, const std::string &payload,
                                std::string_view key, TExchangeLog *log) {
    // Command and length are sent without a separator, so the fixed four letters are what marks
    // where the number starts.
    if (command.size() != 4)
        throw std::invalid_argument("request command must have four letters: " + std::string(command));
    TRequestResult result;
    std::string packed;
    // Packing comes before any write: if it fails, nothing has been sent, Sent stays false and the
    // conversation is still in step.
    if (!PackPayload(payload, packed, key)) {
        if (log) {
            log->AppendToLastLogLine(kOutcomeCompress);
            log->LogExchange(kLogCompressAborted);
        }
        return result;
    }
    // A command "ABCD" with 350 packed bytes goes out as "ABCD350", followed by the bytes. The
    // length is that of the packed data, not of `payload`.
    std::string line(command);
    line += std::to_string(packed.size());
    client.WriteLn(line);
    client.WriteBytes(packed);
    result.Sent = true;
    result.Reply = client.ReadLn();
    return result;
}

// False means either another reply or a lost connection. `replyLine` tells them apart: it is
// cleared first and filled only when a line was read.
bool SendExecCommand(TExchangeClient &client, const std::string &inn, const std::string &version,
                     bool closeAfter, std::optional<std::string> *replyLine) {
    bool update = false;
    if (replyLine)
        replyLine->reset();
    try {
        client.WriteLn("EXEC" + inn + " " + version);
        std::string reply = client.ReadLn();
        // Classified before the line is moved into `replyLine`, which leaves `reply` without a
        // dependable value.
        update = ClassifyReply(reply) == TReply::Rfex;
        if (replyLine)
            *replyLine = std::move(reply);
    } catch (const TExchangeError &) {
        update = false;
    }
    if (closeAfter)
        client.Disconnect();
    return update;
}

} // namespace dh
