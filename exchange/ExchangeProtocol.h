#pragma once
// What every exchange with the maker's server shares: the greeting, the identification,
// the reply codes and the framing of blocks in both directions. The operations built on
// it catch TExchangeError and report it in their own words.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/ExchangeClient.h"
#include "exchange/PayloadStream.h"

namespace dh {

class TExchangeLog;

// Log texts (the first letter of the two server lines is a Latin C).
inline constexpr const char *kGreeting = "Connected to server.";
inline constexpr const char *kLogConnected = "Cервер: Вы подключены к серверу";
inline constexpr const char *kLogDisconnected = "Cервер: Вы отключены от сервера";
inline constexpr const char *kLogServerFault = "Подключение прервано сервером: Неисправность на сервере";
inline constexpr const char *kOutcomeDone = "Выполнено";
inline constexpr const char *kOutcomeError = "Ошибка";
inline constexpr const char *kOutcomeDecompress = "Ошибка декомпрессии";
inline constexpr const char *kLogDecompressAborted = "Прием справочника прерван - ошибка декомпрессии";
inline constexpr const char *kOutcomeCompress = "Ошибка компрессии";
inline constexpr const char *kLogCompressAborted = "Передача запроса прервана - ошибка компрессии";

// "Подключение прервано сервером: Неизвестная ошибка. ("<reply>")"
std::string UnknownReplyLogText(const std::string &reply);

// What each kind of block from the server may weigh, in one place: as it arrives
// (packed) and once unpacked. A block above its cap is refused before its bytes are
// taken, so a wrong or hostile count line can make the client neither wait for nor hold
// more than the kind can honestly need.
struct TBlockCap {
    std::size_t Packed;
    std::size_t Unpacked;
};
// A product answer is 627 bytes and an organisation answer 748 or 750, a few less once
// packed (or a few more for bytes that do not compress): 4 KiB is five times the largest.
inline constexpr TBlockCap kAnswerBlockCap{std::size_t{4} << 10, std::size_t{4} << 10};
// The full reference books (some 150,000 products with their producers, the suppliers and
// their licences) are an encrypted database of about 60 MiB, which packing does not
// shrink; the cap leaves room for the books to double.
inline constexpr TBlockCap kRefPackCap{(std::size_t{128} << 20) + (std::size_t{2} << 20), std::size_t{128} << 20};
// The maker's updater and the program are a few MiB to some 20 MiB each, signed; the cap
// leaves room for three times the largest.
inline constexpr TBlockCap kUpdateFileCap{(std::size_t{64} << 20) + (std::size_t{1} << 20), std::size_t{64} << 20};

// Largest count a block line may hold at all; a longer number is a broken line.
inline constexpr std::size_t kMaxBlockSize = std::size_t{1} << 40;

enum class TReply { Ok, Rfex, Fault, Rfrf, Nupd, Epcnt, Npcnt, Greeting, Other };

// The code of a reply line: case does not matter, except for EPCNT and NPCNT; a line
// beginning with the greeting is Greeting.
TReply ClassifyReply(std::string_view line);
// True when the first 20 characters are "Connected to server.".
bool IsGreeting(std::string_view line);

// Connects `client` and reads the greeting line, logging kLogConnected when it is the
// server's greeting (any other greeting is let pass). Returns the greeting line.
std::string OpenConversation(TExchangeClient &client, TExchangeLog *log);
// Closes the socket; never raises.
void CloseConversation(TExchangeClient &client);

struct TIdentification {
    TReply Reply = TReply::Other;
    std::string Line;     // the reply line as received
    bool Replied = false; // a reply line came
    bool Lost = false;    // the connection broke, or was gone right after the reply
    bool Accepted() const { return !Lost && Reply == TReply::Ok; }
};

// Sends "INN <inn> <version>" and reads the reply; "RFEX" is answered with "OK" (unless
// the connection is gone). With `greetingIsFault` a reply beginning with the greeting
// counts as FAULT. A broken connection gives Lost rather than raising, so the caller can
// mark itself failed and send nothing more.
TIdentification Identify(TExchangeClient &client, const std::string &inn, const std::string &version,
                         bool greetingIsFault);
// The log line for an identification that did not let requests follow (empty for an
// accepted one or when no reply came).
std::string IdentificationLogText(const TIdentification &id);

// The decimal byte count of a block line: digits only, blanks around it allowed, at most
// `limit`. Nothing for anything else (empty, a sign, letters, too large).
std::optional<std::size_t> ParseBlockCount(std::string_view text, std::size_t limit = kMaxBlockSize);

// Most answers one query line may announce; more is a broken count line.
inline constexpr std::size_t kMaxAnswerCount = 100000;

// Reads the line with the number of answers that follow a query ("EAN..." or
// "INN..."). Raises TExchangeError for a broken line or a count that is no number,
// negative or beyond kMaxAnswerCount.
std::size_t ReadAnswerCount(TExchangeClient &client);
// The same for the count line after a reference query, where the server answers a
// negative count when it has nothing: that reads as 0.
std::size_t ReadQueryAnswerCount(TExchangeClient &client);

// Logs a block that did not unpack: kOutcomeDecompress appended, kLogDecompressAborted.
void LogAnswerBlockFailure(TExchangeLog *log);

enum class TBlockResult { NotBlock, Ok, Failed };

struct TAnswerBlock {
    TBlockResult Result = TBlockResult::NotBlock;
    std::string Line;       // the line that announced the block (or was not a block)
    TPayloadStream Payload; // the unpacked bytes when Ok
    // For a Failed block whose count was above its cap: why it was refused. Its bytes were
    // not taken, so the conversation cannot go on: the connection is closed.
    std::string Refusal;
};

// Reads one answer line. "OK<count>" (the two letters exactly) is followed by count
// packed bytes, unpacked with `key`; any other line is NotBlock. A block the peer cut
// short, that does not unpack or that unpacks to more than cap.Unpacked is Failed and
// logged (kOutcomeDecompress appended, kLogDecompressAborted); the conversation may read
// on. A count above cap.Packed is Failed the same way, with Refusal set and the
// connection closed. Raises TExchangeError for a broken line and for a count that is no
// number or negative, since the client could not find the next line after it.
TAnswerBlock ReadAnswerBlock(TExchangeClient &client, std::string_view key, TExchangeLog *log,
                             const TBlockCap &cap = kAnswerBlockCap);

// A count line announcing more than its kind may weigh.
class TBlockTooLarge : public TExchangeError {
public:
    using TExchangeError::TExchangeError;
};
// "Сервер прислал блок данных больше допустимого: <count> байт, не более <limit>".
std::string BlockTooLargeText(std::size_t count, std::size_t limit);

// Reads a line holding only the byte count, then exactly that many bytes. Raises
// TBlockTooLarge for a count above `limit` (nothing more is read), TExchangeError for a
// count line that is no number or when the peer stops early.
std::string ReadFileBlock(TExchangeClient &client, std::size_t limit);

struct TRequestResult {
    bool Sent = false;
    std::string Reply; // the server's reply line when sent
};

// Packs `payload` with `key` and sends "<command><size>" and the packed bytes, then reads
// the reply line. A failed packing is logged (kOutcomeCompress appended,
// kLogCompressAborted) and nothing is sent. `command` is four letters.
TRequestResult SendRequestBlock(TExchangeClient &client, std::string_view command, const std::string &payload,
                                std::string_view key, TExchangeLog *log);

// Sends "EXEC<inn> <version>" and reads one reply; true when it is RFEX (a reply
// beginning with the greeting counts as FAULT). Any failure gives false. With
// `closeAfter` the socket is closed afterwards whatever happened. `reply`, when given,
// receives the reply line, or stays empty when none came.
bool SendExecCommand(TExchangeClient &client, const std::string &inn, const std::string &version,
                     bool closeAfter, std::optional<std::string> *reply = nullptr);

} // namespace dh
