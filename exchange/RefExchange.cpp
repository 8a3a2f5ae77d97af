/*
 * Runs one conversation with the exchange server for the request rows of a grid and stores what
 * comes back. ExchangeQueries connects, identifies, lets TQueryRun ask the pending query rows,
 * sends EOQR and then sends the pending additions. Received records go to WriteProductAnswer or
 * WriteOrganisationAnswer, which commit to the reference database before they touch the caches.
 * The grid carries the progress: RequestKind reads a row's text and RequestPending its status,
 * while other routines cut codes out of the text at fixed character positions, so the wording of a
 * request and those positions must change together.
 */
#include "exchange/RefExchange.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/ProgramSettings.h"
#include "exchange/ExchangeClient.h"
#include "exchange/ExchangeProtocol.h"
#include "exchange/RefCacheRefresh.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "references/RefRecords.h"
#include "references/RefWrites.h"
#include "register/RegisterGrids.h"

namespace dh {

namespace {

// Characters a..b of `t`, counted from 1 and both included, as far as `t` reaches.
std::string Sub(const std::string &t, std::size_t a, std::size_t b) {
    // Without this test the unsigned length b - a + 1 could wrap round and return the rest of the
    // text.
    if (b < a)
        return {};
    // For a = 12 and b = 21 this takes 10 characters from offset 11. Position 0 is not allowed, as
    // a - 1 would wrap.
    return text::Mid(t, a - 1, b - a + 1);
}
// Characters of `t` from position a (counted from 1) on.
std::string From(const std::string &t, std::size_t a) {
    return text::Mid(t, a - 1);
}

// Both sides are cut to `chars` characters, so a text may go on after the prefix in any way and
// still match.
bool StartsWith(const std::string &s, const char *prefix, std::size_t chars) {
    return text::Left(s, chars) == text::Left(prefix, chars);
}

// 0 for an organisation text with a 10-digit INN, 2 for a 12-digit one.
std::size_t InnExtra(const std::string &t, std::size_t tenDigitLength) {
    // Any length other than tenDigitLength counts as a 12-digit INN. A query text is 35 long with
    // a short INN: 11 characters of prefix, 10 of INN, 5 between, 9 of KPP. An addition has a
    // 15-character prefix, hence 39.
    return text::Length(t) == tenDigitLength ? 0 : 2;
}

// Columns may be of unequal length; a cell outside them reads as empty. The empty text is static
// because a reference to it is returned.
const std::string &MasCell(const std::vector<StringMas> &mas, std::size_t col, std::size_t row) {
    static const std::string none;
    if (col >= mas.size() || row >= mas[col].size())
        return none;
    return mas[col][row];
}

// The longest column decides, and MasCell supplies empty texts where the others end.
std::size_t MasRows(const std::vector<StringMas> &mas) {
    std::size_t n = 0;
    for (const auto &c : mas)
        n = std::max(n, c.size());
    return n;
}

// A missing connection becomes a DbError, so that callers handle it in the same catch block as a
// failed statement.
db::Database &RefDb(TProgramState &st) {
    db::Database *db = RefConnection(st).Get();
    if (!db)
        throw db::DbError(RefConnection(st).LastError());
    return *db;
}

// Raises instead of yielding 0, so an unreadable strength or volume stops the write rather than
// being stored as a number.
double Number(const std::string &text) {
    long double v = 0;
    if (!TryStrToFloatAny(text, v))
        throw std::invalid_argument("not a number: " + text);
    return static_cast<double>(v);
}

// A licence date of an answer: day.month.year as the additions write it, or the
// database's year-month-day; an empty text is no date.
std::optional<std::string> AnswerDate(const std::string &text) {
    if (text.empty())
        return std::nullopt;
    if (auto d = TryStrToDate(text))
        return DateTimeToSql(*d);
    if (auto d = SqlToDateTime(text))
        return DateTimeToSql(*d);
    // The answer's date fields are 10 characters wide, which leaves no room for a time; midnight
    // is added so that a bare year-month-day can be read as a database date.
    if (auto d = SqlToDateTime(text + " 00:00:00"))
        return DateTimeToSql(*d);
    throw std::invalid_argument("not a date: " + text);
}

// A missing date is stored as NULL, not as an empty text.
void BindDate(db::Statement &q, const char *name, const std::optional<std::string> &date) {
    if (date)
        q.Bind(name, *date);
    else
        q.BindNull(name);
}

std::int64_t Count(db::Database &ref, const std::string &sql,
                   const std::vector<std::pair<const char *, std::string>> &binds) {
    db::Statement q(ref, sql);
    for (const auto &[name, value] : binds)
        q.Bind(name, value);
    return q.Step() ? q.Int(0) : 0;
}

// Shared by the INSERT and both UPDATE statements, so each of them must name all eight parameters.
// A producer key that is not all digits leaves ProducerCode NULL and the product is still stored;
// one read from an answer has at most 8 digits, so stoll cannot overflow.
void BindProductColumns(db::Statement &q, const TProductAnswer &a, double alc, double cap) {
    q.Bind(":F", a.FNSCode).Bind(":N", a.Productname).Bind(":A", alc).Bind(":C", cap);
    if (AllDigits(a.PK))
        q.Bind(":P", static_cast<std::int64_t>(std::stoll(a.PK)));
    else
        q.BindNull(":P");
    q.Bind(":I", a.Prodkod).Bind(":K", a.Prodcod).Bind(":E", a.EAN13);
}

void InsertProductRow(db::Database &ref, const TProductAnswer &a, double alc, double cap) {
    db::Statement q(
        ref, "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, prodkod, "
             "prodcod) VALUES (:E, :F, :N, :A, :C, :P, :I, :K)");
    BindProductColumns(q, a, alc, cap);
    q.Exec();
}

// The outcome is appended before the reason is logged, because it belongs to the line that
// announced the step.
void LogFailure(TExchangeLog &log, TextGrid &grid, int row, const char *what) {
    log.AppendToLastLogLine(kOutcomeError);
    log.LogExchange(what);
    grid.SetCell(kRequestStatusCol, row, kRefFillFailed);
}

const char *const kFoundAnswer = "Ответ на запрос найден. Выполняется прием информации... ";
const char *const kCallOperator =
    "Свяжитесь с оператором сервера для пополнения справочников в базе данных сервера";

void AppendField(TPayloadStream &s, const std::vector<StringMas> &mas, std::size_t col, std::size_t r,
                 std::size_t width) {
    WriteFixedField(s, MasCell(mas, col, r), width);
}

} // namespace

TRequestKind RequestKind(const std::string &t) {
    if (StartsWith(t, "Запрос кода EAN13", 17))
        return TRequestKind::ProductQuery;
    if (StartsWith(t, "Запрос ИНН", 10))
        return TRequestKind::OrganisationQuery;
    if (StartsWith(t, "Добавление EAN13", 16))
        return TRequestKind::ProductAddition;
    if (StartsWith(t, "Добавление ИНН", 14))
        return TRequestKind::OrganisationAddition;
    return TRequestKind::None;
}

// A row is finished only by the status of its own kind: filled for a query, sent for an addition.
// After any other status, a failure included, it is taken up again at the next exchange; a text of
// no known kind is never pending.
bool RequestPending(const std::string &t, const std::string &status) {
    switch (RequestKind(t)) {
    case TRequestKind::ProductQuery:
    case TRequestKind::OrganisationQuery:
        return !StartsWith(status, kRefFilled, 19);
    case TRequestKind::ProductAddition:
    case TRequestKind::OrganisationAddition:
        return !StartsWith(status, kAdditionSent, 30);
    default:
        return false;
    }
}

// The code starts at position 19, after the 18 characters of "Запрос кода EAN13 ". The length of
// the text tells which parts follow it, and short parts are padded with blanks to 13, 12 and 9
// characters, so that a line with all three is 3 + 34 = 37 characters long.
std::string ProductQueryLine(const std::string &t) {
    switch (text::Length(t)) {
    case 31:
        return "EAN" + Sub(t, 19, 31);
    case 32:
        return "EAN" + Sub(t, 19, 32);
    case 40:
        // Only 3 characters stand in the place of the EAN13, so 10 blanks fill it up; the
        // 10-character part that follows gets 2 more, giving 13 + 12 + 9.
        return "EAN" + Sub(t, 19, 21) + std::string(10, ' ') + Sub(t, 22, 31) + std::string(2, ' ') +
               Sub(t, 32, 40);
    case 42:
        return "EAN" + Sub(t, 19, 21) + std::string(10, ' ') + Sub(t, 22, 42);
    case 47:
        // Positions 32 to 38 hold 7 characters, and 5 blanks bring them to 12.
        return "EAN" + Sub(t, 19, 31) + Sub(t, 32, 38) + std::string(5, ' ') + Sub(t, 39, 47);
    case 50:
        return "EAN" + Sub(t, 19, 31) + Sub(t, 32, 41) + std::string(2, ' ') + Sub(t, 42, 50);
    // Full-width parts need no padding: positions 19 to 52 are 13 + 12 + 9 characters. Sub simply
    // stops at the end of a shorter text.
    default:
        return "EAN" + Sub(t, 19, 52);
    }
}

// With a 10-digit INN (w = 0) the INN is taken from 12 to 21 and the KPP from 27 to 35. A 12-digit
// one (w = 2) gives 12 to 23 and 29 to 37; the 5 characters between them are skipped.
std::string OrganisationQueryLine(const std::string &t) {
    const std::size_t w = InnExtra(t, 35);
    return "INN" + Sub(t, 12, 21 + w) + Sub(t, 27 + w, 35 + w);
}

std::string ProductAdditionPayload(const std::vector<StringMas> &mas, std::size_t r) {
    // widths[i] belongs to column i + 1, since column 0 is not sent. The payload is always 3 + 774
    // = 777 characters wide, and column 2, the one Addition searches by, fills the 13-character
    // field.
    static const std::size_t widths[] = {180, 13, 10, 10, 180, 12, 9, 180, 180};
    TPayloadStream s;
    s.Write("EAN");
    for (std::size_t i = 0; i < std::size(widths); ++i)
        AppendField(s, mas, i + 1, r, widths[i]);
    return s.Bytes();
}

std::string OrganisationAdditionPayload(const std::vector<StringMas> &mas, std::size_t r) {
    // Again shifted by one against the columns: columns 2 and 3, which Addition searches by, fill
    // the fields of 12 and 9. Together with the tag this makes 3 + 861 = 864 characters.
    static const std::size_t widths[] = {180, 12, 9, 180, 180, 10, 20, 10, 10, 250};
    TPayloadStream s;
    s.Write("INN");
    for (std::size_t i = 0; i < std::size(widths); ++i)
        AppendField(s, mas, i + 1, r, widths[i]);
    return s.Bytes();
}

// Stores one product answer in a single transaction, then updates the caches and finally the row's
// status and the log. Errors end here as a log line and a failed status, so the conversation goes
// on with the next answer.
void WriteProductAnswer(TProgramState &st, TExchangeLog &log, TextGrid &grid, int row,
                        const TProductAnswer &a) {
    const std::string t = grid.Cell(kRequestTextCol, row);
    const bool producerKey = AllDigits(a.PK);
    bool producerFailed = false;
    std::int64_t products = 0, producers = 0;
    db::Database *ref = nullptr;
    try {
        ref = &RefDb(st);
        // Read before the transaction opens, so a bad number fails the answer with nothing
        // written.
        const double alc = Number(a.AlcVol), cap = Number(a.Capacity);
        // The product whole or not at all; its producer is a step of its own, so a
        // producer that cannot be written does not take the product back with it.
        db::Transaction tx(*ref);
        {
            db::Statement q(
                *ref, "UPDATE Production SET FNSCode = :F, Productname = :N, AlcVol = :A, Capacity = :C, "
                      "ProducerCode = :P, prodkod = :I, prodcod = :K WHERE EAN13 = :E AND prodkod = :U");
            BindProductColumns(q, a, alc, cap);
            q.Bind(":U", kProdkodPlaceholder).Exec();
        }
        // Decides between three cases: one row is overwritten, none leads to an insert, and
        // duplicates are deleted and replaced by a single row. The count is taken before the
        // delete, so duplicates still count as a known product when the cache is chosen below.
        products = Count(*ref, "SELECT COUNT(*) FROM Production WHERE EAN13 = :E", {{":E", a.EAN13}});
        if (products == 1) {
            db::Statement q(
                *ref, "UPDATE Production SET FNSCode = :F, Productname = :N, AlcVol = :A, Capacity = :C, "
                      "ProducerCode = :P, prodkod = :I, prodcod = :K WHERE EAN13 = :E");
            BindProductColumns(q, a, alc, cap);
            q.Exec();
        } else {
            if (products > 1) {
                db::Statement d(*ref, "DELETE FROM Production WHERE EAN13 = :E");
                d.Bind(":E", a.EAN13).Exec();
            }
            InsertProductRow(*ref, a, alc, cap);
        }
        if (producerKey) {
            // A savepoint inside the transaction lets a failed producer be undone alone while the
            // product's changes stay pending for the commit.
            ref->ExecOrThrow("SAVEPOINT answer_producer");
            try {
                producers = WriteAnswerProducer(*ref, a);
                ref->ExecOrThrow("RELEASE answer_producer");
            } catch (const std::exception &) {
                producerFailed = true;
                // ROLLBACK TO undoes the work but keeps the savepoint open; the RELEASE after it
                // removes it, so the outer transaction can be committed normally.
                ref->Exec("ROLLBACK TO answer_producer");
                ref->Exec("RELEASE answer_producer");
            }
        }
        tx.Commit();
    } catch (const std::exception &) {
        // Reached with the product uncommitted, so the caches are left alone too.
        LogFailure(log, grid, row, "Ошибка пополнения справочника продукции");
        return;
    }

    // Memory follows the committed rows. The producer first, so the product's producer
    // look-up finds it in the cache.
    if (producerKey && !producerFailed) {
        // `producers` is the number of rows found before the write, so 0 means the row was just
        // inserted.
        if (producers == 0)
            CacheAddProducer(st, a);
        else
            CacheUpdateProducer(st, a);
    }
    try {
        if (products == 0)
            CacheAddProduct(st, *ref, a);
        else
            CacheUpdateProduct(st, a);
    } catch (const std::exception &) {
        // The numbers were read before the write; nothing else raises here.
    }
    // The product is committed and cached by now; only the producer is missing, yet the row is
    // marked as failed so that the user sees it.
    if (producerFailed) {
        LogFailure(log, grid, row, "Ошибка пополнения справочника производителей");
        return;
    }
    // Completes the line that Query logged on finding the answer, so it has to come before the
    // next LogExchange call.
    log.AppendToLastLogLine(kOutcomeDone);
    log.LogExchange("Справочник продукции обновлен. Добавлена запись с EAN13 " + Sub(t, 19, 31));
    grid.SetCell(kRequestStatusCol, row, kRefFilled);
}

namespace {

// The loaded register rows of the supplier take the licence just stored: a row that
// kept the old dates would pass (or fail) the licence check on them.
void ApplyAnsweredLicence(TProgramState &st, const TOrganisationAnswer &a) {
    TSaler s;
    s.sInn = a.INN;
    s.sKpp = a.KPP;
    s.lic.lId = a.LicensePK;
    s.lic.ser = a.ser;
    s.lic.num = a.num;
    s.lic.RegOrg = a.regorg;
    // Goes through the database text and back, so memory holds the same value that was stored. An
    // empty or unreadable date becomes 0.
    auto day = [](const std::string &text) -> TDateTime {
        try {
            if (const auto sql = AnswerDate(text))
                if (const auto d = SqlToDateTime(*sql))
                    return *d;
        } catch (const std::exception &) {
        }
        return 0;
    };
    s.lic.dBeg = day(a.date_start);
    s.lic.dEnd = day(a.date_finish);
    ApplyLicenceToRows(st, s);
}

} // namespace

// A supplier answer is stored in two separate transactions, the supplier and then its licence, so
// the first survives a failure of the second. Any other answer is a producer. Failures are logged
// and marked in the row, not raised.
void WriteOrganisationAnswer(TProgramState &st, TExchangeLog &log, TextGrid &grid, int row,
                             const TOrganisationAnswer &a) {
    const std::string t = grid.Cell(kRequestTextCol, row);
    const std::size_t w = InnExtra(t, 35);
    // The text for the log comes from the request row rather than from the answer, using the same
    // positions as OrganisationQueryLine.
    const std::string shown = Sub(t, 12, 21 + w) + "/КПП " + Sub(t, 27 + w, 35 + w);
    const std::string updated = "Справочник организаций обновлен. Добавлена запись с ИНН ";

    if (a.IsSaler()) {
        std::int64_t salers = 0, licences = 0;
        try {
            db::Database &ref = RefDb(st);
            db::Transaction tx(ref);
            salers = Count(ref, "SELECT COUNT(*) FROM Saler WHERE OrgINN = :I AND OrgKPP = :K",
                           {{":I", a.INN}, {":K", a.KPP}});
            // The supplier is identified by INN and KPP, and PK is overwritten, so a new key from
            // the server replaces the stored one.
            db::Statement q(ref, salers == 0 ? "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address) "
                                               "VALUES (:PK, :N, :I, :K, :R, :A)"
                                             : "UPDATE Saler SET PK = :PK, OrgName = :N, RegionCode = :R, "
                                               "Address = :A WHERE OrgINN = :I AND OrgKPP = :K");
            q.Bind(":PK", a.PK).Bind(":N", a.name).Bind(":I", a.INN).Bind(":K", a.KPP);
            q.Bind(":R", a.RegionCode).Bind(":A", a.Address).Exec();
            tx.Commit();
        } catch (const std::exception &) {
            LogFailure(log, grid, row, "Ошибка пополнения справочника поставщиков");
            return;
        }
        // Updates only an entry cached under the answer's PK. The CacheAddSaler call further down
        // does nothing if that key exists, and otherwise adds the entry, for instance when the
        // server has changed the supplier's PK.
        if (salers != 0)
            CacheUpdateSaler(st, a);
        grid.SetCell(kRequestStatusCol, row, kRefFilled);
        log.LogExchange(updated + shown);
        log.AppendToLastLogLine(kOutcomeDone);
        CacheAddSaler(st, a);

        // The licence on its own, whatever the supplier gave: a licence the answer cannot
        // give whole is refused by the field at fault, and the supplier stays stored.
        std::optional<std::string> begin, end;
        std::string refused;
        try {
            // The description is set before each conversion: if AnswerDate raises, `refused` still
            // names the date at fault. It is cleared only once both dates have been read, so an
            // empty text means success.
            refused = "дата начала лицензии \"" + a.date_start + "\"";
            begin = AnswerDate(a.date_start);
            refused = "дата окончания лицензии \"" + a.date_finish + "\"";
            end = AnswerDate(a.date_finish);
            refused.clear();
        } catch (const std::invalid_argument &) {
        }
        if (!refused.empty()) {
            log.LogExchange(std::string("Ошибка пополнения справочника лицензий: неверная ") + refused);
            // Replaces the filled status set above, since the supplier was stored but its licence
            // was not.
            grid.SetCell(kRequestStatusCol, row, kRefFillFailed);
            return;
        }
        try {
            db::Database &ref = RefDb(st);
            db::Transaction tx(ref);
            // Unlike the supplier, a licence is matched by its PK alone.
            licences =
                Count(ref, "SELECT COUNT(*) FROM Saler_license WHERE PK = :PK", {{":PK", a.LicensePK}});
            {
                db::Statement q(
                    ref, licences == 0
                             ? "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, "
                               "Date_finish, regOrg, saler_kpp) VALUES (:PK, :I, :S, :N, :B, :E, :R, :K)"
                             : "UPDATE Saler_license SET saler_pk = :I, ser = :S, num = :N, "
                               "Date_start = :B, Date_finish = :E, regOrg = :R, saler_kpp = :K "
                               "WHERE PK = :PK");
                q.Bind(":PK", a.LicensePK).Bind(":I", a.saler_pk).Bind(":S", a.ser).Bind(":N", a.num);
                BindDate(q, ":B", begin);
                BindDate(q, ":E", end);
                q.Bind(":R", a.regorg).Bind(":K", a.saler_kpp).Exec();
            }
            tx.Commit();
        } catch (const std::exception &) {
            LogFailure(log, grid, row, "Ошибка пополнения справочника лицензий");
            return;
        }
        // The same pairing as for the supplier: update a cached licence, then add it if its key is
        // still absent.
        if (licences != 0)
            CacheUpdateLicense(st, a);
        log.LogExchange("Справочник организаций обновлен. Добавлена запись с ИНН Лицензии " + shown);
        CacheAddLicense(st, a);
        // Only after the commit, so the loaded rows never show a licence that the database
        // refused.
        ApplyAnsweredLicence(st, a);
        return;
    }

    // The producer key is numeric in the database. With any other text nothing is written, and the
    // row keeps its status.
    if (!AllDigits(a.PK))
        return;
    try {
        db::Database &ref = RefDb(st);
        db::Transaction tx(ref);
        const std::int64_t key = std::stoll(a.PK);
        // Matched by PK here, whereas WriteAnswerProducer matches by INN and KPP; this way a known
        // producer can receive a new INN or KPP.
        db::Statement c(ref, "SELECT COUNT(*) FROM Producer WHERE PK = :PK");
        c.Bind(":PK", key);
        const bool exists = c.Step() && c.Int(0) > 0;
        db::Statement q(ref, exists
                                 ? "UPDATE Producer SET FullName = :N, INN = :I, KPP = :K, countrycode = :C, "
                                   "RegionCode = :R, Address = :A WHERE PK = :PK"
                                 : "INSERT INTO Producer (PK, FullName, INN, KPP, countrycode, RegionCode, "
                                   "Address) VALUES (:PK, :N, :I, :K, :C, :R, :A)");
        // For a producer, `kind` carries the country code, not a marker.
        q.Bind(":PK", key).Bind(":N", a.name).Bind(":I", a.INN).Bind(":K", a.KPP).Bind(":C", a.kind);
        q.Bind(":R", a.RegionCode).Bind(":A", a.Address).Exec();
        tx.Commit();
    } catch (const std::exception &) {
        LogFailure(log, grid, row, "Ошибка пополнения справочника производителей");
        return;
    }
    grid.SetCell(kRequestStatusCol, row, kRefFilled);
    log.AppendToLastLogLine(kOutcomeDone);
    log.LogExchange(updated + shown);
}

namespace {

// What the query pass and the addition pass share during one conversation. It holds references, so
// it must not outlive the client and grid of ExchangeQueries, and it is filled by position there,
// so the order of the fields matters.
struct TQueryRun {
    TProgramState &st;
    TExchangeLog &log;
    TextGrid &grid;
    TExchangeClient &client;
    // Handed to ReadAnswerBlock for every answer and to SendRequestBlock for every addition.
    std::string key;

    void NoAnswer(int row, const std::string &t, TRequestKind kind) {
        // The program's own placeholder products are unknown to the server by design.
        if (kind == TRequestKind::ProductQuery && Sub(t, 19, 20) == "27")
            return;
        log.AppendToLastLogLine(kAnswerNotFound);
        log.LogExchange(kCallOperator);
        // One query may bring several answers; a row already filled by an earlier one keeps that
        // status.
        if (!StartsWith(grid.Cell(kRequestStatusCol, row), kRefFilled, 19))
            grid.SetCell(kRequestStatusCol, row, kAnswerNotFound);
    }

    // Sends one query line and handles the announced number of answers. Records that cannot be
    // used are logged and skipped, while connection errors and oversized blocks are raised to end
    // the whole query pass.
    void Query(int row) {
        const std::string t = grid.Cell(kRequestTextCol, row);
        const TRequestKind kind = RequestKind(t);
        const std::size_t w = InnExtra(t, 35);
        if (kind == TRequestKind::ProductQuery) {
            client.WriteLn(ProductQueryLine(t));
            log.LogExchange("Запрос справочника продукции по EAN13 " + Sub(t, 19, 52) + "... ");
        } else {
            client.WriteLn(OrganisationQueryLine(t));
            log.LogExchange("Запрос справочника организации ИНН " + Sub(t, 12, 21 + w) + "/КПП " +
                            Sub(t, 27 + w, 35 + w) + "... ");
        }
        // Exactly this many answers must be read, even after a failed one; otherwise the next
        // query would take the leftovers for its own.
        const std::size_t n = ReadQueryAnswerCount(client);
        for (std::size_t i = 0; i < n; ++i) {
            TAnswerBlock block = ReadAnswerBlock(client, key, nullptr);
            if (block.Result == TBlockResult::NotBlock) {
                NoAnswer(row, t, kind);
                continue;
            }
            log.LogExchange(kFoundAnswer);
            if (block.Result == TBlockResult::Failed) {
                LogAnswerBlockFailure(&log);
                // A block above its cap was not taken, so no later line can be found.
                if (!block.Refusal.empty())
                    throw TExchangeError(block.Refusal);
                continue;
            }
            // A record cut short is a block that failed: nothing of it is written.
            if (kind == TRequestKind::ProductQuery) {
                TProductAnswer a;
                try {
                    a = ReadProductAnswer(block.Payload);
                } catch (const TPayloadReadError &) {
                    LogAnswerBlockFailure(&log);
                    continue;
                }
                WriteProductAnswer(st, log, grid, row, a);
            } else {
                TOrganisationAnswer a;
                try {
                    // The INN width of the request decides how the answer is cut: w = 2 makes its
                    // INN field 12 characters wide.
                    a = ReadOrganisationAnswer(block.Payload, static_cast<int>(w));
                } catch (const TPayloadReadError &) {
                    LogAnswerBlockFailure(&log);
                    continue;
                }
                WriteOrganisationAnswer(st, log, grid, row, a);
            }
        }
    }

    // Looks up the full data behind a request row, sends it, and on success turns the row into a
    // query for the same code.
    void Addition(int row) {
        const std::string t = grid.Cell(kRequestTextCol, row);
        const bool product = RequestKind(t) == TRequestKind::ProductAddition;
        std::string shown;
        std::string payload;
        bool matched = false;
        if (product) {
            shown = Sub(t, 12, 30);
            log.LogExchange("Отправка запроса на добавление в справочник продукции " + shown);
            // "Добавление EAN13 " takes 17 characters, so the code stands at 18 to 30; the log
            // text starts at 12 to include the word EAN13.
            const std::string ean = Sub(t, 18, 30);
            const auto &mas = st.MasQueryProd;
            for (std::size_t r = 0; r < MasRows(mas) && !matched; ++r)
                if (MasCell(mas, 2, r) == ean) {
                    payload = ProductAdditionPayload(mas, r);
                    matched = true;
                }
        } else {
            const std::size_t w = InnExtra(t, 39);
            shown = Sub(t, 12, 39 + w);
            log.LogExchange("Отправка запроса на добавление в справочник организаций " + shown);
            // INN and KPP joined without the 5 characters between them, to be compared with
            // columns 2 and 3 joined in the same way. With w = 2 they are cut from 16 to 27 and
            // from 33 to 41.
            const std::string innKpp = Sub(t, 16, 25 + w) + Sub(t, 31 + w, 39 + w);
            const auto &mas = st.MasQuerySal;
            for (std::size_t r = 0; r < MasRows(mas) && !matched; ++r)
                if (MasCell(mas, 2, r) + MasCell(mas, 3, r) == innKpp) {
                    payload = OrganisationAdditionPayload(mas, r);
                    matched = true;
                }
        }
        // Without stored data for the code nothing is sent, and the row keeps its text and status.
        if (!matched)
            return;
        TRequestResult result = SendRequestBlock(client, "ADRF", payload, key, &log);
        if (!result.Sent)
            return;
        const std::string book = product ? "продукции" : "организации";
        if (result.Reply == "OK") {
            grid.SetCell(kRequestStatusCol, row, kAdditionSent);
            log.LogExchange("Запрос на добавление в справочник " + book + " с " + shown + " отправлен");
            // Only the prefix is exchanged; the code from position 18 (or the INN from 16) onwards
            // is kept. The query pass of this conversation is already over, so the new query has
            // to wait for a later exchange.
            grid.SetCell(kRequestTextCol, row,
                         product ? kQueryEanPrefix + From(t, 18) : kQueryInnPrefix + From(t, 16));
        } else {
            grid.SetCell(kRequestStatusCol, row, kAdditionFailed);
            log.LogExchange("Ошибка отправки запроса на добавление в справочник " + book + " с " + shown);
        }
    }
};

} // namespace

// Steps depend on each other: configure, open, identify, queries, EOQR, additions, close. Returns
// NotConnected when the server gave no identification reply, Refused when it did not accept,
// Broken when a pass was cut short, and Done otherwise, even if single rows failed.
TExchangeOutcome ExchangeQueries(TProgramState &st, Messenger &msg, TExchangeLog &log, TextGrid &grid,
                     const std::string &host, const std::string &inn, const std::string &version,
                     const TRefExchangeOptions &options) {
    TExchangeClient client;
    client.ReadTimeout = options.ReadTimeout;
    bool configured = false;
    auto connectFailed = [&] {
        log.LogExchange(kLogConnectFailed);
        log.LogExchange(kConnectError);
        // A server that never answered is most often a machine that is offline.
        const bool unreached = configured && !client.Connected();
        msg.ShowMsg(unreached ? std::string(kConnectError) + "\n\r" + kServerUnreachable : std::string(kConnectError),
                    mkError);
        CloseConversation(client);
        log.LogExchange("");
        return TExchangeOutcome::NotConnected;
    };

    // A copy, so that the host of this call does not replace the one in the program's settings.
    TProgramSettings settings = st.Settings;
    settings.ExchangeHost = host;
    if (!ConfigureExchangeClient(client, settings))
        return connectFailed();
    configured = true;

    bool accepted = false;
    TExchangeOutcome outcome = TExchangeOutcome::Refused;
    try {
        OpenConversation(client, &log);
        TIdentification id = Identify(client, inn, version, true);
        // Silence is treated like a failed connection, while a refusal is a real reply: it is
        // logged and falls through to the normal closing below.
        if (!id.Replied)
            return connectFailed();
        accepted = id.Accepted();
        if (!accepted) {
            const std::string line = IdentificationLogText(id);
            if (!line.empty())
                log.LogExchange(line);
        }
    } catch (const std::exception &) {
        return connectFailed();
    }

    if (accepted) {
        TQueryRun run{st, log, grid, client, st.Settings.RefDbPassword};
        bool queries = false, additions = false;
        // Finds out which passes are needed at all. Each pass tests its rows again, because it
        // works on the grid as it stands by then.
        for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) {
            const std::string &t = grid.Cell(kRequestTextCol, r);
            if (!RequestPending(t, grid.Cell(kRequestStatusCol, r)))
                continue;
            const TRequestKind kind = RequestKind(t);
            if (kind == TRequestKind::ProductQuery || kind == TRequestKind::OrganisationQuery)
                queries = true;
            else
                additions = true;
        }

        outcome = TExchangeOutcome::Done;
        bool queryError = false;
        if (queries) {
            try {
                for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) {
                    const std::string t = grid.Cell(kRequestTextCol, r);
                    const TRequestKind kind = RequestKind(t);
                    if (kind != TRequestKind::ProductQuery && kind != TRequestKind::OrganisationQuery)
                        continue;
                    if (!RequestPending(t, grid.Cell(kRequestStatusCol, r)))
                        continue;
                    run.Query(r);
                }
            } catch (const std::exception &e) {
                // An exception from any row ends the pass, as the position in the stream is then
                // unknown; rows handled before keep their results.
                log.LogExchange(e.what());
                queryError = true;
                outcome = TExchangeOutcome::Broken;
            }
        }

        // Sent between the two passes even when there was no query to ask. After a broken pass it
        // is tried only on a live connection, and a failure here does not change the outcome.
        try {
            if (client.Connected() && !client.ConnectionGone())
                client.WriteLn("EOQR");
        } catch (const std::exception &) {
        }

        // Skipped after a query error, since a reply could no longer be matched to its request.
        if (additions && !queryError) {
            try {
                for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) {
                    const std::string t = grid.Cell(kRequestTextCol, r);
                    const TRequestKind kind = RequestKind(t);
                    if (kind != TRequestKind::ProductAddition && kind != TRequestKind::OrganisationAddition)
                        continue;
                    if (!RequestPending(t, grid.Cell(kRequestStatusCol, r)))
                        continue;
                    run.Addition(r);
                }
            } catch (const std::exception &) {
                // A broken conversation ends the additions; what was sent stays sent.
                outcome = TExchangeOutcome::Broken;
            }
        }
    }

    // Accepted, refused and broken conversations all close here; connectFailed does its own
    // closing.
    log.LogExchange(kLogDisconnected);
    CloseConversation(client);
    log.LogExchange("");
    return outcome;
}

} // namespace dh
