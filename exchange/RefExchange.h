#pragma once
// The reference request exchange: one conversation with the maker's server over the
// request grid (column 1 the request text, column 2 its status). Every pending query is
// sent and each answer written into the reference database (one transaction per answer)
// and, after the commit, into the reference caches; then the queries are ended and every
// pending addition request is sent. The outcome is in the grid's statuses, the exchange
// log, the reference database and the caches.
#include <cstddef>
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "exchange/ExchangeLog.h"
#include "exchange/RefAnswers.h"

namespace dh {

// Request texts (column 1). A waiting query reads "Запрос подготовлен к отправке".
inline constexpr const char *kAddEanPrefix = "Добавление EAN13 ";
inline constexpr const char *kAddInnPrefix = "Добавление ИНН ";

// Statuses (column 2).
inline constexpr const char *kAdditionPrepared = "Запрос на добавление подготовлен";
inline constexpr const char *kRefFilled = "Справочник пополнен";
inline constexpr const char *kRefFillFailed = "Ошибка пополнения справочника";
inline constexpr const char *kAnswerNotFound = "Ответ на запрос не найден";
inline constexpr const char *kAdditionSent = "Запрос на добавление отправлен";
inline constexpr const char *kAdditionFailed = "Ошибка отправки запроса на добавление";

inline constexpr const char *kLogConnectFailed = "Не удалось подключиться к серверу";
inline constexpr const char *kConnectError = "Ошибка подключения к серверу";

inline constexpr int kRequestTextCol = 1;
inline constexpr int kRequestStatusCol = 2;

enum class TRequestKind { None, ProductQuery, OrganisationQuery, ProductAddition, OrganisationAddition };

TRequestKind RequestKind(const std::string &text);
// A query is pending until it reads "Справочник пополнен", an addition until it reads
// "Запрос на добавление отправлен"; other rows are never pending.
bool RequestPending(const std::string &text, const std::string &status);

// The line sent for a product query text ("EAN" + key) and for an organisation query
// text ("INN" + INN + KPP).
std::string ProductQueryLine(const std::string &text);
std::string OrganisationQueryLine(const std::string &text);

// The addition payloads before packing: "EAN" and nine fields from columns 1 to 9 of
// MasQueryProd, or "INN" and ten fields from columns 1 to 10 of MasQuerySal, request `r`.
// Each field is windows-1251, cut to its width and filled up with blanks.
std::string ProductAdditionPayload(const std::vector<StringMas> &mas, std::size_t r);
std::string OrganisationAdditionPayload(const std::vector<StringMas> &mas, std::size_t r);

// Writes one answer into the reference database and, after the commit, into the caches;
// logs the outcome and sets the status of grid row `row` (whose text `text` is the query).
// A failed write leaves the database as it was before the answer, except that a product
// answer whose producer alone fails keeps its product (the failure is still reported).
void WriteProductAnswer(TProgramState &st, TExchangeLog &log, TextGrid &grid, int row,
                        const TProductAnswer &answer);
void WriteOrganisationAnswer(TProgramState &st, TExchangeLog &log, TextGrid &grid, int row,
                             const TOrganisationAnswer &answer);

struct TRefExchangeOptions {
    // Each wait for bytes gives up after this many ms, so a silent server cannot hang the
    // program (0: never).
    int ReadTimeout = 120000;
};

// How an exchange ended: Done when the server took the identification and every step
// ran; NotConnected when no conversation came about (already logged and shown through
// the Messenger); Refused when the identification was not accepted (logged); Broken when
// the conversation broke off during the queries or additions (logged).
enum class TExchangeOutcome { Done, NotConnected, Refused, Broken };

// Runs the exchange over `grid` with the server `host` ("host" or "host:port"), the
// organisation's `inn` and the program `version`. A failed connection is logged and shown
// through `msg`; nothing is raised.
TExchangeOutcome ExchangeQueries(TProgramState &st, Messenger &msg, TExchangeLog &log, TextGrid &grid,
                     const std::string &host, const std::string &inn, const std::string &version,
                     const TRefExchangeOptions &options = {});

} // namespace dh
