/*
 * Refreshes product records from the exchange server and carries each accepted answer into the
 * reference database, the product grid, the register rows and the caches. The public update calls
 * ask for confirmation, open a conversation that lasts for one call, send "EAN" requests and read
 * the announced number of answer blocks after each. An answer is committed to the database before
 * the views in memory change. A single refresh recomputes the working quarter with each applied
 * answer, while a batch leaves that to its caller, which does it once at the end.
 */
#include "exchange/ProductUpdates.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/Conversions.h"
#include "exchange/ExchangeClient.h"
#include "exchange/ExchangeProtocol.h"
#include "platform/text/Text.h"
#include "references/RefCaches.h"
#include "references/RefRecords.h"
#include "register/Movements.h"

namespace dh {

namespace {

// The working quarter computed again over the updated rows, and every screen told.
void ReloadWorkingQuarter(TProductUpdateContext &ctx) {
    TProgramState &st = ctx.st;
    // With either date zero the recomputation is skipped, but the notice still goes out so the
    // screens can follow changed references.
    if (st.CurDBeg != 0 && st.CurDEnd != 0)
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    st.Notice.Send(TChange::References);
}


const char *const kFoundAnswer = "Ответ на запрос найден. Выполняется прием информации... ";
const char *const kProducerFailed = "Ошибка пополнения справочника производителей";
const char *const kProductFailed = "Ошибка пополнения справочника продукции";
const char *const kQuestionEnd = "\n\r\n\rПродолжить?";
const char *const kPlaceholderPrefix = "27";

// Raises instead of falling back to zero, so an unreadable strength or capacity cannot end up in
// the database. The callers that talk to the server catch it for each product and go on to the
// next answer.
long double Number(const std::string &text) {
    long double v = 0;
    if (!TryStrToFloatAny(text, v))
        throw std::invalid_argument("Неверное число в ответе сервера: \"" + text + "\"");
    return v;
}

// A row shorter than expected gives an empty text, so the confirmation questions can be built from
// any row.
std::string Cell(const std::vector<std::string> &row, std::size_t i) {
    return i < row.size() ? row[i] : std::string();
}

// Gives the first column of the first result row, or 0 when the query returns no row.
std::int64_t CountRows(db::Database &ref, const std::string &sql,
                       const std::vector<std::pair<const char *, std::string>> &binds) {
    db::Statement q(ref, sql);
    for (const auto &[name, value] : binds)
        q.Bind(name, value);
    return q.Step() ? q.Int(0) : 0;
}

// Serves both the UPDATE and the INSERT of WriteUpdatedProduct, so both statements must keep the
// same eight parameter names. A producer code that is not all digits is stored as NULL. One too
// long for 64 bits makes std::stoll throw, which ends the write before the commit.
void BindProduct(db::Statement &q, const TProductAnswer &a, long double alc, long double cap) {
    q.Bind(":E", a.EAN13).Bind(":F", a.FNSCode).Bind(":N", a.Productname);
    q.Bind(":A", static_cast<double>(alc)).Bind(":C", static_cast<double>(cap));
    if (AllDigits(a.PK))
        q.Bind(":P", static_cast<std::int64_t>(std::stoll(a.PK)));
    else
        q.BindNull(":P");
    q.Bind(":I", a.Prodkod).Bind(":K", a.Prodcod);
}

// The product record a register row gets: the row's record with the answer's texts.
TProduction UpdatedProduction(TProduction p, const TProductAnswer &a, long double alc, long double cap) {
    // The record comes in by value, so the caller's one stays as it was and the fields not set
    // here, EAN13 among them, carry over. ProductNameF is derived from the new name, strength and
    // capacity and has to be rebuilt with them.
    p.FNSCode = a.FNSCode;
    p.Productname = a.Productname;
    p.AlcVol = alc;
    p.Capacity = cap;
    p.ProductNameF = ProductDescription(a.Productname, alc, cap);
    p.prod.pId = a.PK;
    p.prod.pInn = a.INN;
    p.prod.pKpp = a.KPP;
    p.prod.pName = a.FullName;
    p.prod.pAddress = a.Address;
    return p;
}

// One conversation: connected, greeted and identified on construction, closed on every
// path out. `Accepted` tells whether requests may follow.
class TConversation {
public:
    // The order matters: the address is configured before the connection opens, and identification
    // comes last. A bad address or a lost reply raises, but a server that answers without
    // accepting does not, so callers must look at Accepted() before they send a request.
    explicit TConversation(TProductUpdateContext &ctx) {
        client_.ReadTimeout = ctx.ReadTimeout;
        if (!ConfigureExchangeClient(client_, ctx.st.Settings))
            throw TExchangeError("Неверный адрес сервера обмена");
        OpenConversation(client_, &ctx.log);
        const TExchangeIdentity me = ExchangeIdentity(ctx.st);
        TIdentification id = Identify(client_, me.Inn, me.Version, true);
        if (!id.Replied || id.Lost)
            throw TExchangeError("Связь с сервером прервана");
        accepted_ = id.Accepted();
        // "RFEX" is answered with "OK" inside Identify: the server took the identification.
        identified_ = accepted_ || id.Reply == TReply::Rfex;
    }
    ~TConversation() { CloseConversation(client_); }
    TConversation(const TConversation &) = delete;
    TConversation &operator=(const TConversation &) = delete;

    bool Accepted() const { return accepted_; }
    bool Identified() const { return identified_; }
    TExchangeClient &Client() { return client_; }

private:
    TExchangeClient client_;
    bool accepted_ = false;
    bool identified_ = false;
};

std::string N(std::size_t n) {
    return std::to_string(n);
}

// The batch run shared by the supplier and the list variants. Returns the number of
// products written and applied; `completed` is false when the conversation broke.
struct TBatchOutcome {
    // The two results are independent: when the line breaks after three products, Completed is
    // false while Written stays 3.
    bool Completed = false;
    std::size_t Written = 0;
};

TBatchOutcome RunBatch(TProductUpdateContext &ctx, db::Database &query, const std::vector<std::string> &eans,
                       const std::string &caption) {
    TBatchOutcome out;
    // The main window and the progress window come back on every path out.
    struct TWindows {
        // The flags make the destructor undo only what was really done. The object is declared
        // outside the try block, so it outlives the conversation, and the windows come back after
        // the connection has been closed.
        TProductUpdateContext &ctx;
        bool shown = false, disabled = false;
        ~TWindows() {
            if (disabled && ctx.EnableMainWindow)
                ctx.EnableMainWindow(true);
            if (shown && ctx.bar)
                ctx.bar->Hide();
        }
    } windows{ctx};

    try {
        // Connecting comes before any window is touched, so a failed connection neither shows the
        // progress window nor disables the main one.
        TConversation talk(ctx);
        if (ctx.bar) {
            ctx.bar->Show(caption);
            // The size is cast to int before 1 is taken off, so an empty list gives -1, which max
            // lifts to 0, and not a huge unsigned number. Five EANs give the range 0 to 4.
            ctx.bar->SetRange(0, std::max<int>(0, static_cast<int>(eans.size()) - 1));
            ctx.bar->SetPosition(0);
            windows.shown = true;
        }
        if (ctx.EnableMainWindow) {
            ctx.EnableMainWindow(false);
            windows.disabled = true;
        }
        if (talk.Accepted()) {
            const std::string &key = ctx.st.Settings.RefDbPassword;
            for (const auto &ean : eans) {
                talk.Client().WriteLn("EAN" + ean);
                // All announced blocks have to be read before the next EAN is sent, otherwise the
                // next count would be read from the middle of this answer. That is why unusable
                // blocks below are skipped with continue and the loop is not left.
                const std::size_t n = ReadQueryAnswerCount(talk.Client());
                if (ctx.bar) {
                    ctx.bar->SetPosition(ctx.bar->Position() + 1);
                    ctx.bar->ProcessEvents();
                }
                for (std::size_t i = 0; i < n; ++i) {
                    TAnswerBlock block = ReadAnswerBlock(talk.Client(), key, &ctx.log);
                    // A refusal ends the whole batch: the exception reaches the outer handler,
                    // which returns with Completed false and keeps the count so far.
                    if (!block.Refusal.empty()) {
                        ctx.log.LogExchange(block.Refusal);
                        throw TExchangeError(block.Refusal);
                    }
                    if (block.Result != TBlockResult::Ok)
                        continue;
                    TProductAnswer a;
                    try {
                        a = ReadProductAnswer(block.Payload);
                    } catch (const TPayloadReadError &) {
                        LogAnswerBlockFailure(&ctx.log);
                        continue;
                    }
                    try {
                        // No recomputation here, since one for each product would repeat the whole
                        // quarter's work; the callers of RunBatch do it once. A product whose
                        // producer failed still counts, because its own row was committed.
                        if (WriteUpdatedProduct(ctx, query, a, false) != TProductWrite::Unknown)
                            ++out.Written;
                    } catch (const std::exception &) {
                        // A product that could not be written is passed over in a batch.
                    }
                }
            }
        }
    } catch (const std::exception &) {
        return out; // a failed connection or a broken line: what was written stays
    }
    out.Completed = true;
    return out;
}

// Only the result 1 counts as consent; every other answer declines.
bool Confirmed(TProductUpdateContext &ctx, const std::string &question) {
    return ctx.msg.ShowMsg(question, mkConfirm) == 1;
}

} // namespace

// Brings the copies held in memory in line with an answer, matching by EAN13. Both numbers are
// converted first, so a bad one raises before any view has changed. Each view is optional and is
// passed over when absent.
void ApplyProductToViews(TProductUpdateContext &ctx, const TProductAnswer &a, bool reload) {
    const long double alc = Number(a.AlcVol), cap = Number(a.Capacity);
    TProgramState &st = ctx.st;

    if (TextGrid *g = ctx.SG_Product) {
        for (int r = g->FirstDataRow(); r <= g->LastDataRow(); ++r) {
            // The search does not stop at the first hit, as one product may fill several grid
            // rows. The cells get the answer's texts as they came, while the records below get the
            // converted numbers.
            if (g->Cell(kProdGridEanCol, r) != a.EAN13)
                continue;
            g->SetCell(kProdGridFnsCol, r, a.FNSCode);
            g->SetCell(kProdGridNameCol, r, a.Productname);
            g->SetCell(kProdGridAlcCol, r, a.AlcVol);
            g->SetCell(kProdGridCapCol, r, a.Capacity);
            g->SetCell(kProdGridProducerNameCol, r, a.FullName);
            g->SetCell(kProdGridProducerInnCol, r, a.INN);
            g->SetCell(kProdGridProducerKppCol, r, a.KPP);
        }
    }

    // Rows of one product share their record: each distinct record is rebuilt once and
    // shared again, so a million rows do not become a million copies.
    if (st.SLAllDecl) {
        // Pairs each old record with its replacement. If three rows share record A and one row
        // holds a separate record B with the same EAN13, two records are rebuilt and the first
        // three rows share one again.
        std::vector<std::pair<Shared<TProduction>, Shared<TProduction>>> rebuilt;
        for (auto &item : *st.SLAllDecl) {
            if (!item.Object || item.Object->Data.product->EAN13.str() != a.EAN13)
                continue;
            Shared<TProduction> &p = item.Object->Data.product;
            // Compares the identity of the records, not their contents. The list holds only
            // distinct records of this one EAN13, so a linear search stays short.
            auto it = std::find_if(rebuilt.begin(), rebuilt.end(),
                                   [&](const auto &e) { return e.first.SameRecord(p); });
            if (it == rebuilt.end()) {
                rebuilt.emplace_back(p, Shared<TProduction>(UpdatedProduction(p.get(), a, alc, cap)));
                it = rebuilt.end() - 1;
            }
            p = it->second;
        }
    }
    // The remembered look-ups would otherwise hand later rows the old record.
    if (st.SLDeclProduction)
        for (auto &item : *st.SLDeclProduction)
            if (item.Object && item.Object->Data.EAN13.str() == a.EAN13)
                item.Object->Data = UpdatedProduction(item.Object->Data, a, alc, cap);

    if (TCacheList *cache = ReferenceCache(st, rcProducts)) {
        for (int i = 0; i < cache->Count(); ++i) {
            // An entry without an object is passed over and the search goes on; the first match
            // that has one is updated and ends the loop.
            if (cache->Strings(i) != a.EAN13 || !cache->Objects(i))
                continue;
            TStringList &e = *cache->Objects(i);
            // Fields 8 and 9 are set below, so the entry needs ten. One with six fields gets four
            // empty ones, and fields 0 and 5 to 7 are not overwritten.
            while (e.Count() < 10)
                e.Add("");
            // Fields 8 and 9 mirror the Production row's prodkod and prodcod.
            e.SetString(1, a.FNSCode);
            e.SetString(2, a.Productname);
            e.SetString(3, a.AlcVol);
            e.SetString(4, a.Capacity);
            e.SetString(8, a.Prodkod);
            e.SetString(9, a.Prodcod);
            break;
        }
    }

    if (reload)
        ReloadWorkingQuarter(ctx);
}

// Refreshes a product the database already has; an unknown EAN13 returns Unknown, adds nothing and
// leaves the views alone. Raises when a number is bad or the product's own row cannot be written.
TProductWrite WriteUpdatedProduct(TProductUpdateContext &ctx, db::Database &query, const TProductAnswer &a,
                                  bool reload) {
    // Converted before anything is written, so a bad number writes nothing.
    const long double alc = Number(a.AlcVol), cap = Number(a.Capacity);
    bool producerFailed = false;
    {
        // The inner block ends the transaction before the views are touched, so they never show a
        // row that was not committed. Leaving early, by return or exception, skips the commit.
        db::Transaction tx(query);
        const std::int64_t rows =
            CountRows(query, "SELECT COUNT(*) FROM Production WHERE EAN13 = :E", {{":E", a.EAN13}});
        if (rows == 0)
            return TProductWrite::Unknown;
        // A single row is updated in place, which leaves columns not named in the statement alone.
        // Duplicates are merged: three rows with the same EAN13 are all deleted and one fresh row
        // takes their place.
        if (rows == 1) {
            db::Statement q(query,
                            "UPDATE Production SET FNSCode = :F, Productname = :N, AlcVol = :A, "
                            "Capacity = :C, ProducerCode = :P, prodkod = :I, prodcod = :K WHERE EAN13 = :E");
            BindProduct(q, a, alc, cap);
            q.Exec();
        } else {
            db::Statement d(query, "DELETE FROM Production WHERE EAN13 = :E");
            d.Bind(":E", a.EAN13).Exec();
            db::Statement q(query, "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, "
                                   "ProducerCode, prodkod, prodcod) VALUES (:E, :F, :N, :A, :C, :P, :I, :K)");
            BindProduct(q, a, alc, cap);
            q.Exec();
        }
        // The same test decides in BindProduct whether ProducerCode is filled, so a product stored
        // with a NULL code gets no producer written either.
        if (AllDigits(a.PK)) {
            // A failed producer keeps the product: only its own part is undone.
            query.ExecOrThrow("SAVEPOINT producer_update");
            try {
                WriteAnswerProducer(query, a);
                query.ExecOrThrow("RELEASE producer_update");
            } catch (const std::exception &) {
                producerFailed = true;
                // ROLLBACK TO undoes the producer's changes but leaves the savepoint open, so
                // RELEASE has to follow to close it before the commit.
                query.Exec("ROLLBACK TO producer_update");
                query.Exec("RELEASE producer_update");
            }
        }
        tx.Commit();
    }
    ApplyProductToViews(ctx, a, reload);
    return producerFailed ? TProductWrite::ProducerFailed : TProductWrite::Written;
}

// Refreshes one product and logs each step, unlike the batch, which passes over failed writes in
// silence. Declined means that the user refused and no connection was made; connection trouble
// comes back as Failed and is not raised.
TRecordRefresh UpdateProductFromServer(TProductUpdateContext &ctx, const std::string &ean, db::Database &query,
                                       const std::vector<std::string> &row) {
    if (!Confirmed(ctx, "Будет обновлена запись:\n\rНаименование продукции = '" + Cell(row, 4) + "\n\r" +
                            "' EAN13 = " + ean + kQuestionEnd))
        return TRecordRefresh::Declined;
    TExchangeLog &log = ctx.log;
    bool written = false;
    try {
        TConversation talk(ctx);
        if (!talk.Accepted())
            return TRecordRefresh::Failed;
        talk.Client().WriteLn("EAN" + ean);
        log.LogExchange("Запрос справочника продукции по EAN13 " + ean);
        const std::size_t n = ReadQueryAnswerCount(talk.Client());
        for (std::size_t i = 0; i < n; ++i) {
            // No log is handed over, because the outcome is logged here, after the line saying
            // that an answer was found.
            TAnswerBlock block = ReadAnswerBlock(talk.Client(), ctx.st.Settings.RefDbPassword, nullptr);
            if (block.Result == TBlockResult::NotBlock)
                continue;
            log.LogExchange(kFoundAnswer);
            if (block.Result == TBlockResult::Failed) {
                LogAnswerBlockFailure(&log);
                if (!block.Refusal.empty()) {
                    log.LogExchange(block.Refusal);
                    // the conversation cannot go on past a block it did not take
                    return written ? TRecordRefresh::Done : TRecordRefresh::Failed;
                }
                continue;
            }
            TProductAnswer a;
            try {
                a = ReadProductAnswer(block.Payload);
            } catch (const TPayloadReadError &) {
                LogAnswerBlockFailure(&log);
                continue;
            }
            TProductWrite w;
            try {
                // Asks for the reload, so the quarter is recomputed and the screens are told after
                // each applied answer.
                w = WriteUpdatedProduct(ctx, query, a, true);
            } catch (const std::exception &e) {
                log.LogExchange(e.what());
                log.AppendToLastLogLine(kOutcomeError);
                log.LogExchange(kProductFailed);
                continue;
            }
            // The product row is already committed at this point; only the producer's part was
            // undone. The block does not set `written`, so if no other block succeeds the caller
            // is told Failed.
            if (w == TProductWrite::ProducerFailed) {
                log.AppendToLastLogLine(kOutcomeError);
                log.LogExchange(kProducerFailed);
                continue;
            }
            log.AppendToLastLogLine(kOutcomeDone);
            log.LogExchange("Справочник продукции обновлен. Добавлена запись с EAN13 " + ean);
            written = written || w == TProductWrite::Written;
        }
    } catch (const std::exception &) {
        // A failed connection or a broken line ends the update; the caller tells it.
        return TRecordRefresh::Failed;
    }
    // Done needs at least one block that ended as Written, so an answer count of zero gives
    // Failed.
    return written ? TRecordRefresh::Done : TRecordRefresh::Failed;
}

// Collects the supplier's distinct EANs from the receipts in order of first appearance. INN and
// KPP must both match, so branches that share an INN are kept apart.
std::vector<std::string> SalerProductEans(const TProgramState &st, const std::string &inn,
                                          const std::string &kpp) {
    std::vector<std::string> out;
    if (!st.SLPrih)
        return out;
    for (const auto &item : *st.SLPrih) {
        if (!item.Object)
            continue;
        const TDeclaration &d = item.Object->Data;
        if (d.sal->sInn.str() != inn || d.sal->sKpp.str() != kpp)
            continue;
        const std::string &ean = d.product->EAN13.str();
        // Only the first two characters are compared: "2712345" is left out, while "4627123"
        // stays.
        if (ean.compare(0, 2, kPlaceholderPrefix) == 0)
            continue;
        if (std::find(out.begin(), out.end(), ean) == out.end())
            out.push_back(ean);
    }
    return out;
}

void UpdateSalerProductsFromServer(TProductUpdateContext &ctx, db::Database &query,
                                   const std::vector<std::string> &supplier) {
    const std::string name = Cell(supplier, 0), inn = Cell(supplier, 1), kpp = Cell(supplier, 2);
    // Collected before the question, because the question states how many records will be updated.
    const std::vector<std::string> eans = SalerProductEans(ctx.st, inn, kpp);
    const std::string who = "Поставщик = " + name + "\n\r" + " ИНН = " + inn + " КПП = " + kpp + "\n\r";
    if (!Confirmed(ctx, "Будет обновлено " + N(eans.size()) + " записей c продукцией" + "\n\r" + who +
                            "\n\r" + "Продолжить?"))
        return;
    const TBatchOutcome out = RunBatch(ctx, query, eans, "Выполняется обновление продукции поставщика ... ");
    if (!out.Completed)
        return;
    // RunBatch has already changed the database and the views for each product, but not the
    // computed quarter, so that is done here once for the whole batch.
    ReloadWorkingQuarter(ctx);
    ctx.msg.ShowMsg("УСПЕШНО обновлено " + N(eans.size()) + " записей c продукцией" + "\n\r" + who, mkInfo);
}

// Takes the list as it is given: nothing is filtered, and an EAN listed twice is asked for twice.
void UpdateProductsFromServer(TProductUpdateContext &ctx, db::Database &query,
                              const std::vector<std::string> &eans) {
    if (!Confirmed(ctx,
                   "Будет обновлено " + N(eans.size()) + " записей c продукцией" + "\n\r" + "Продолжить?"))
        return;
    const TBatchOutcome out = RunBatch(ctx, query, eans, "Выполняется обновление продукции ... ");
    if (!out.Completed)
        return;
    ReloadWorkingQuarter(ctx);
    // Counts the answers written, not the EANs requested. An EAN the server has no answer for adds
    // nothing, and one answered with two usable blocks adds two.
    ctx.msg.ShowMsg("УСПЕШНО обновлено " + N(out.Written) + " записей c продукцией", mkInfo);
}

TRecordRefresh UpdateSalerFromServer(TProductUpdateContext &ctx, const std::vector<std::string> &row) {
    // The name, INN and KPP sit in columns 2, 3 and 4 of this row, whereas
    // UpdateSalerProductsFromServer expects them in 0, 1 and 2, so the two kinds of row cannot be
    // exchanged.
    if (!Confirmed(ctx, "Будет обновлена запись:\n\rНаименование поставщика = '" + Cell(row, 2) + "'" +
                            "\n\r" + "ИНН = " + Cell(row, 3) + "    КПП = " + Cell(row, 4) + "." +
                            kQuestionEnd))
        return TRecordRefresh::Declined;
    try {
        TConversation talk(ctx); // greeted, identified ("RFEX" answered) and closed again
        return talk.Identified() ? TRecordRefresh::Done : TRecordRefresh::Failed;
    } catch (const std::exception &) {
        return TRecordRefresh::Failed;
    }
}

} // namespace dh
