/*
 * Writes register rows to the Declaration table and then brings the in-memory lists into line with
 * what was stored. TRegisterWriter holds the prepared statements and the next free key. The
 * routines that touch both sides run their table work in one transaction and change memory after
 * the commit, so a failed write leaves the lists as they were. Old-stamp balances are rows of type
 * 8 in the same table, tied in memory to the sale that carries them. Grid rows are turned into
 * records here as well, and moves between divisions are written as pairs of rows.
 */
#include "register/RegisterWrites.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <cstdio>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/Progress.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterGrids.h"
#include "register/RegisterRows.h"
#include "register/RowChecks.h"

namespace dh {

namespace {

// Only the character blank counts as a blank.
bool Empty(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
// Clearing bit 0x20 upper-cases an ASCII letter, so "null", "Null" and "NULL" all count. The
// length must be exactly four: "null" with a blank beside it is ordinary text.
bool EmptyOrNull(std::string_view s) {
    if (Empty(s)) return true;
    if (s.size() != 4) return false;
    const char* n = "NULL";
    for (std::size_t i = 0; i < 4; ++i)
        if ((s[i] & ~0x20) != n[i]) return false;
    return true;
}

// IsGood is the constant 1, and ReportDate is set by this statement alone: the updates below leave
// both columns as they were stored.
constexpr const char* kInsertSql =
    "INSERT INTO Declaration (PK, DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, SalerKPP, EAN13, "
    "Amount, IsGood, TM, inn, kpp) VALUES (:PK, :DeclType, :ReportDate, :SelfKPP, :DeclNumber, :DeclDate, "
    ":SalerINN, :SalerKPP, :EAN13, :Amount, 1, :TM, :inn, :kpp)";
// The type is part of the condition, so a key that now belongs to a row of another type changes
// nothing and the change count shows it.
constexpr const char* kUpdateSql =
    "UPDATE Declaration SET SelfKPP = :SelfKPP, DeclNumber = :DeclNumber, DeclDate = :DeclDate, "
    "SalerINN = :SalerINN, SalerKPP = :SalerKPP, EAN13 = :EAN13, Amount = :Amount, TM = :TM, inn = :inn, "
    "kpp = :kpp WHERE PK = :PK AND DeclType = :DeclType";
// The update above in two, each for a row that does not hold its values already: the
// columns of no index, and the division and EAN13, whose index entries a write moves even
// when the value stays. IS compares as the column stores: a text column holds the text
// bound, the date column a date's text, which is no number; so equal values are equal
// stored bytes, and a row left alone holds what the update would write.
constexpr const char* kRewriteSql =
    "UPDATE Declaration SET DeclNumber = :DeclNumber, DeclDate = :DeclDate, SalerINN = :SalerINN, "
    "SalerKPP = :SalerKPP, Amount = :Amount, TM = :TM, inn = :inn, kpp = :kpp WHERE PK = :PK AND "
    "DeclType = :DeclType AND NOT (DeclNumber IS :DeclNumber AND DeclDate IS :DeclDate AND SalerINN IS "
    ":SalerINN AND SalerKPP IS :SalerKPP AND Amount IS :Amount AND TM IS :TM AND inn IS :inn AND kpp IS :kpp)";
constexpr const char* kRewriteIndexedSql =
    "UPDATE Declaration SET SelfKPP = :SelfKPP, EAN13 = :EAN13 WHERE PK = :PK AND DeclType = :DeclType AND "
    "NOT (SelfKPP IS :SelfKPP AND EAN13 IS :EAN13)";
// The key alone selects the row, so the same statement removes declaration rows and type-8 balance
// rows.
constexpr const char* kDeleteSql = "DELETE FROM Declaration WHERE PK = :PK";

// Receipts, returns to supplier and moves carry a supplier; every other type "NULL".
bool CarriesSaler(int type) { return type == 1 || type == 3 || type == 6 || type == 7; }

// Throws on a text that is no integer, so a row without a usable key stops the write instead of
// matching some other row. The text is parsed as an int, which bounds the keys accepted here
// although they are bound as 64-bit values.
std::int64_t KeyValue(std::string_view key) {
    int v = 0;
    if (!TryValInt(key, v)) throw db::DbError("Неверный ключ строки: " + std::string(key));
    return v;
}

// Five decimals with a comma as separator: 12.5 becomes "12,50000". DeclAmountText drops trailing
// zeros instead, so the two give different texts for the same quantity.
std::string Fixed5(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5Lf", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// The columns an update sets, in the order of RowTexts.
constexpr const char* kUpdateCols[] = {"SelfKPP", "DeclNumber", "DeclDate", "SalerINN", "SalerKPP",
                                       "EAN13",   "Amount",     "TM",       "inn",      "kpp"};
// The positions double as bit numbers and are used by value further on: 0 and 5 are the indexed
// columns in Rewrite, 6 is the amount in the masked Update. A change of order has to be made in
// RowTexts, RowText and SameValues too.
constexpr int kUpdateColCount = 10;

// The texts a row writes into those columns.
std::array<std::string, kUpdateColCount> RowTexts(const TDeclaration& row, bool useAmount) {
    // A type without a supplier is stored with kNullText in both supplier columns, whatever
    // supplier record the row holds in memory.
    const bool saler = CarriesSaler(row.TypeDecl);
    return {row.SelfKpp.str(),
            row.DeclNum.str(),
            DateTimeToSql(row.DeclDate),
            saler ? row.sal->sInn.str() : std::string(kNullText),
            saler ? row.sal->sKpp.str() : std::string(kNullText),
            row.product->EAN13.str(),
            DeclAmountText(useAmount ? row.Amount : row.Ost->Value),
            row.TM.str(),
            row.product->prod.pInn.str(),
            row.product->prod.pKpp.str()};
}

// The text of column `i` of RowTexts alone.
std::string RowText(const TDeclaration& row, bool useAmount, int i) {
    const bool saler = CarriesSaler(row.TypeDecl);
    // Each case has to give the same text as the same position in RowTexts, or the masked Update
    // would store something other than the full one.
    switch (i) {
    case 0: return row.SelfKpp.str();
    case 1: return row.DeclNum.str();
    case 2: return DateTimeToSql(row.DeclDate);
    case 3: return saler ? row.sal->sInn.str() : std::string(kNullText);
    case 4: return saler ? row.sal->sKpp.str() : std::string(kNullText);
    case 5: return row.product->EAN13.str();
    // With useAmount false the quantity written is the old-stamp balance; the type-8 rows are
    // saved that way.
    case 6: return DeclAmountText(useAmount ? row.Amount : row.Ost->Value);
    case 7: return row.TM.str();
    case 8: return row.product->prod.pInn.str();
    default: return row.product->prod.pKpp.str();
    }
}

// Whether two rows hold the same values behind column `i`, so that their texts are the
// same without being made; values that differ may still give the same text.
bool SameValues(const TDeclaration& a, const TDeclaration& b, bool useAmount, int i) {
    // A wrong "same" here would lose a change, while a wrong "different" costs just a text
    // comparison in Update. Every doubtful case therefore answers false.
    const bool saler = CarriesSaler(a.TypeDecl);
    switch (i) {
    case 0: return a.SelfKpp.str() == b.SelfKpp.str();
    case 1: return a.DeclNum.str() == b.DeclNum.str();
    case 2: return a.DeclDate == b.DeclDate;
    case 3:
        // One row would store its INN and the other kNullText, so the decision is left to the
        // texts.
        if (saler != CarriesSaler(b.TypeDecl)) return false;
        // Rows often share one supplier record, so equal addresses settle the question before any
        // text is compared.
        return !saler || &a.sal.get() == &b.sal.get() || a.sal->sInn.str() == b.sal->sInn.str();
    case 4:
        if (saler != CarriesSaler(b.TypeDecl)) return false;
        return !saler || &a.sal.get() == &b.sal.get() || a.sal->sKpp.str() == b.sal->sKpp.str();
    case 5: return &a.product.get() == &b.product.get() || a.product->EAN13.str() == b.product->EAN13.str();
    // Exact comparison: quantities that differ beyond the 15 digits DeclAmountText keeps are
    // reported as different here and then found equal as texts.
    case 6: return useAmount ? a.Amount == b.Amount : a.Ost->Value == b.Ost->Value;
    case 7: return a.TM.str() == b.TM.str();
    case 8: return &a.product.get() == &b.product.get() || a.product->prod.pInn.str() == b.product->prod.pInn.str();
    default: return &a.product.get() == &b.product.get() || a.product->prod.pKpp.str() == b.product->prod.pKpp.str();
    }
}

// Binds the type and the ten columns. The key, and for an insert the report date, are left to the
// caller, which must bind them before Exec.
void BindRow(db::Statement& q, const TDeclaration& row, bool useAmount) {
    const auto t = RowTexts(row, useAmount);
    q.Bind(":DeclType", std::to_string(row.TypeDecl));
    for (int i = 0; i < kUpdateColCount; ++i)
        q.Bind(std::string(":") + kUpdateCols[i], t[static_cast<std::size_t>(i)]);
}

// The item of SLAllDecl keyed `key` after a sort by key; -1 when absent.
int FindByKey(const TRowList& list, std::string_view key) {
    // Find relies on the items' texts being row keys in sorted order, so SortSLCol with skPk has
    // to come first; a sort by another key replaces those texts.
    int i = 0;
    return list.Find(key, i) ? i : -1;
}

} // namespace

// Up to 15 significant digits, no trailing zeros, comma as separator: 12.50 gives "12,5" and 3
// gives "3". From 1e15 up, and below 0.0001, the format switches to an exponent.
std::string DeclAmountText(long double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// --- TRegisterWriter -------------------------------------------------------------------

struct TRegisterWriter::Impl {
    // Each statement is prepared at its first use and reset for every later one, so a writer kept
    // for a whole batch prepares it once.
    std::unique_ptr<db::Statement> insert, update, rewrite, rewriteIndexed, remove;
    std::map<unsigned, std::unique_ptr<db::Statement>> updates;  // by the set of columns
    // Zero means the table has not been asked yet.
    std::int64_t next = 0;
};

// The writer opens no transaction: a caller that needs several writes to stand or fall together
// opens one around it.
TRegisterWriter::TRegisterWriter(db::Database& db) : db_(db), impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the pointer needs the complete Impl, which the header does not
// have.
TRegisterWriter::~TRegisterWriter() = default;

// The table is asked once and the writer counts on from there. If MaxPkPlus1 gives 42, repeated
// calls return 42 until an Insert uses it, then 43. While a writer is inserting, new rows must
// therefore come through that same writer.
std::int64_t TRegisterWriter::NextKey() {
    if (impl_->next == 0) impl_->next = db_.MaxPkPlus1("Declaration", "PK");
    return impl_->next;
}

// Throws on a blank division or product before anything is prepared. On success the row receives
// its new key, which is how callers learn it.
void TRegisterWriter::Insert(TDeclaration& row, bool useAmount) {
    if (Empty(row.SelfKpp.str())) throw db::DbError("Не указано КПП объекта");
    if (Empty(row.product->EAN13.str())) throw db::DbError("Не указан код продукции EAN13");
    if (!impl_->insert) impl_->insert = std::make_unique<db::Statement>(db_, kInsertSql);
    const std::int64_t pk = NextKey();
    db::Statement& q = *impl_->insert;
    q.Reset();
    BindRow(q, row, useAmount);
    // The report date is stored as a day without a time, while the document date keeps its time.
    q.Bind(":PK", pk).Bind(":ReportDate", DateTimeToSql(DateOf(row.RepDate)));
    q.Exec();
    // The counter and the row's key move on after Exec has succeeded, so a failed insert uses up
    // no key and leaves the row's old one in place.
    impl_->next = pk + 1;
    row.pk = std::to_string(pk);
}

// Writes all ten columns whether or not they changed. True means exactly one row had both this key
// and this type.
bool TRegisterWriter::Update(const TDeclaration& row, bool useAmount) {
    if (!impl_->update) impl_->update = std::make_unique<db::Statement>(db_, kUpdateSql);
    db::Statement& q = *impl_->update;
    q.Reset();
    BindRow(q, row, useAmount);
    q.Bind(":PK", KeyValue(row.pk.str()));
    q.Exec();
    return db_.Changes() == 1;
}

// Returns nothing, because a row that already holds the values matches neither statement and that
// is a normal outcome. Use Update where the caller must know that the row exists.
void TRegisterWriter::Rewrite(const TDeclaration& row, bool useAmount) {
    if (!impl_->rewrite) {
        impl_->rewrite = std::make_unique<db::Statement>(db_, kRewriteSql);
        impl_->rewriteIndexed = std::make_unique<db::Statement>(db_, kRewriteIndexedSql);
    }
    const auto t = RowTexts(row, useAmount);
    const std::int64_t pk = KeyValue(row.pk.str());
    const std::string type = std::to_string(row.TypeDecl);
    for (db::Statement* q : {impl_->rewrite.get(), impl_->rewriteIndexed.get()}) {
        const bool indexed = q == impl_->rewriteIndexed.get();
        q->Reset();
        q->Bind(":DeclType", type).Bind(":PK", pk);
        // Columns 0 and 5, division and EAN13, go to the indexed statement and the other eight to
        // the first one, so each statement is bound just the columns it names.
        for (int i = 0; i < kUpdateColCount; ++i)
            if ((i == 0 || i == 5) == indexed) q->Bind(std::string(":") + kUpdateCols[i], t[static_cast<std::size_t>(i)]);
        q->Exec();
    }
}

// `stored` must hold what the table holds for this row: a column that agrees with it is left out
// of the statement, so a stale copy would leave an old value in the table.
bool TRegisterWriter::Update(const TDeclaration& row, bool useAmount, const TDeclaration& stored) {
    // A column's texts are made only where the values behind them differ: a typed
    // quantity changes one column of ten, and the date and amount texts cost a format each.
    std::array<std::string, kUpdateColCount> now;
    // Bit i stands for column i of kUpdateCols. A changed amount alone gives 64; a changed
    // division and amount give 1 + 64 = 65.
    unsigned mask = 0;
    for (int i = 0; i < kUpdateColCount; ++i) {
        if (SameValues(row, stored, useAmount, i)) continue;
        now[static_cast<std::size_t>(i)] = RowText(row, useAmount, i);
        // Different values may format to one text, so the texts have the last word on whether the
        // column is written.
        if (now[static_cast<std::size_t>(i)] != RowText(stored, useAmount, i)) mask |= 1u << i;
    }
    // Only the columns that change are set: an indexed column left out keeps its index
    // entries untouched. Nothing changed still proves the row is there.
    if (mask == 0) {
        // The amount serves as the probe because it is not one of the indexed columns.
        mask = 1u << 6;
        now[6] = RowText(row, useAmount, 6);
    }
    // One statement is kept per set of columns, so a batch of edits to the same columns prepares
    // its SQL once.
    auto& slot = impl_->updates[mask];
    if (!slot) {
        // For mask 64 the text becomes "UPDATE Declaration SET Amount = :Amount WHERE PK = :PK AND
        // DeclType = :DeclType".
        std::string sql = "UPDATE Declaration SET ";
        bool first = true;
        for (int i = 0; i < kUpdateColCount; ++i)
            if (mask & (1u << i)) {
                sql += std::string(first ? "" : ", ") + kUpdateCols[i] + " = :" + kUpdateCols[i];
                first = false;
            }
        sql += " WHERE PK = :PK AND DeclType = :DeclType";
        slot = std::make_unique<db::Statement>(db_, sql);
    }
    db::Statement& q = *slot;
    q.Reset();
    q.Bind(":DeclType", std::to_string(row.TypeDecl)).Bind(":PK", KeyValue(row.pk.str()));
    // Every set bit has its text in `now`: a bit is set just after the text was made, or together
    // with it for the probe.
    for (int i = 0; i < kUpdateColCount; ++i)
        if (mask & (1u << i)) q.Bind(std::string(":") + kUpdateCols[i], now[static_cast<std::size_t>(i)]);
    q.Exec();
    return db_.Changes() == 1;
}

// A key that matches no row is not an error; a key that is no number throws.
void TRegisterWriter::Delete(std::string_view key) {
    if (!impl_->remove) impl_->remove = std::make_unique<db::Statement>(db_, kDeleteSql);
    db::Statement& q = *impl_->remove;
    q.Reset();
    q.Bind(":PK", KeyValue(key));
    q.Exec();
}

// --- single rows -------------------------------------------------------------------------

bool InsertDeclarationRow(db::Database& db, TDeclaration& row, bool useAmount) {
    // Refused here without touching the database; Insert would throw for the same two cases.
    if (Empty(row.SelfKpp.str()) || Empty(row.product->EAN13.str())) return false;
    const FixedText<10> before = row.pk;
    try {
        TRegisterWriter w(db);
        w.Insert(row, useAmount);
        return true;
    } catch (const std::exception&) {
        // The caller's row gets its former key back, so it does not look saved after a failure.
        row.pk = before;
        return false;
    }
}

bool UpdateDeclarationRow(db::Database& db, const TDeclaration& row, bool useAmount) {
    try {
        TRegisterWriter w(db);
        // The result of Update is not passed on: true from this function means the statement ran,
        // not that a row matched.
        w.Update(row, useAmount);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// True also when no row had the key; false for an empty key or an error.
bool DeleteDeclarationRow(std::string_view key, db::Database& db) {
    if (key.empty()) return false;
    try {
        TRegisterWriter w(db);
        w.Delete(key);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// --- memory ------------------------------------------------------------------------------

namespace {

// The tab lists and SLCurDecl point at SLAllDecl's rows: emptied before rows are freed;
// the next recomputation fills them again.
void DropViews(TProgramState& st) {
    // A list that owns its objects has records of its own, which stay valid when SLAllDecl frees
    // its rows, so it is left alone.
    for (auto* v : {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(), st.SLBrak.get(),
                    st.SLCurDecl.get()})
        if (v && !v->OwnsObjects()) v->Clear();
}

} // namespace

// Sorts SLAllDecl by row key once for all look-ups, so the list is left in key order with its
// items' texts set to the keys. Keys that are not found are skipped.
void RemoveDeletedRowsFromMemory(TProgramState& st, const std::vector<std::string>& keys) {
    if (!st.SLAllDecl || keys.empty()) return;
    DropViews(st);
    SortSLCol(skPk, *st.SLAllDecl);
    for (const std::string& text : keys) {
        std::string key = text;
        // A trailing "o" marks the key of an old-stamp balance: "57o" removes the balance whose PK
        // is 57 from SLOstOldAcz, while "57" removes row 57 from SLAllDecl.
        const bool old = !key.empty() && key.back() == 'o';
        if (old) key.pop_back();
        if (old) {
            const int o = FindOstOldAczByPK(st, key);
            if (o >= 0) st.SLOstOldAcz->Delete(o);
            continue;
        }
        const int i = FindByKey(*st.SLAllDecl, key);
        if (i >= 0) st.SLAllDecl->Delete(i);
    }
}

// Balances and declaration rows live in one table, so the "o" mark is simply cut off. No
// transaction is opened here, and a bad key throws to the caller.
void DeleteMarkedRowsTable(TRegisterWriter& w, const TStringList& del) {
    for (int i = 0; i < del.Count(); ++i) {
        std::string key = del.Strings(i);
        if (!key.empty() && key.back() == 'o') key.pop_back();
        w.Delete(key);
    }
}

// With nothing marked this is a success. The marks are cleared at the very end, so after a failure
// they are still there for another attempt.
bool DeleteMarkedRows(TProgramState& st, db::Database& db, Progress* bar) {
    if (!st.SLDeclDel || st.SLDeclDel->Empty()) return true;
    std::vector<std::string> keys;
    try {
        db::Transaction tx(db);
        TRegisterWriter w(db);
        DeleteMarkedRowsTable(w, *st.SLDeclDel);
        tx.Commit();
    } catch (const std::exception&) {
        return false;
    }
    for (int i = 0; i < st.SLDeclDel->Count(); ++i) keys.push_back(st.SLDeclDel->Strings(i));
    RemoveDeletedRowsFromMemory(st, keys);
    // The bar moves on by one step for each marked key.
    if (bar) bar->SetPosition(bar->Position() + static_cast<int>(keys.size()));
    st.SLDeclDel->Clear();
    return true;
}

// Overwrites the record in place, so views pointing at it show the new values without being
// refilled. SLCurDecl is searched just when there is no SLAllDecl. The item's text in the list is
// not changed.
void UpdateRowInLists(TProgramState& st, const TDeclaration& row) {
    for (TRowList* list : {st.SLAllDecl.get(), st.SLCurDecl.get()}) {
        if (!list) continue;
        for (auto& it : *list)
            if (it.Object && it.Object->Data.pk == row.pk) {
                it.Object->Data = row;
                break;
            }
        // The views share SLAllDecl's records: the first copy is enough.
        if (list == st.SLAllDecl.get()) break;
    }
}

// Touches the table alone and returns what ApplyOstOldAcz needs, to be applied after the commit. A
// non-zero balance without a PK is inserted, one with a PK is rewritten, and a zero balance with a
// PK is deleted. Zero without a PK writes nothing.
TOstWrite SaveOstOldAczTable(const TProgramState&, TRegisterWriter& w, const TDeclaration& row) {
    TOstWrite out;
    out.RowKey = row.pk.str();
    const TOstOldAcz& ost = row.Ost.get();
    if (ost.Value != 0) {
        // The balance row repeats the sale's division, product and document date under its own key
        // and type. Type 8 carries no supplier, so those columns become kNullText, and useAmount
        // false makes the balance its amount.
        TDeclaration copy = row;
        copy.TypeDecl = 8;
        copy.pk = ost.PK;
        out.Ost = ost;
        if (Empty(ost.PK.str())) {
            w.Insert(copy, false);
            out.What = TOstWrite::Inserted;
            out.OstPk = copy.pk.str();
            // The key given by Insert has to reach memory, or the next save of this sale would
            // insert a second balance instead of rewriting this one.
            out.Ost.PK = copy.pk;
        } else {
            // The balance row's stored texts are not in memory; most saves of a sale leave
            // them as they are.
            w.Rewrite(copy, false);
            out.What = TOstWrite::Updated;
            out.OstPk = ost.PK.str();
        }
        // Ties the balance to the sale it belongs to by the sale's row key.
        out.Ost.PK_EAN = row.pk.str();
    } else if (!Empty(ost.PK.str())) {
        w.Delete(ost.PK.str());
        out.What = TOstWrite::Removed;
        out.OstPk = ost.PK.str();
    }
    return out;
}

namespace {

// Common body of both overloads, which differ in how `find` locates the balance by PK. `item` is
// the sale's record if the caller has it at hand; otherwise SLAllDecl is searched from the start
// for the written row's key.
void ApplyOstOldAczAt(TProgramState& st, const TOstWrite& write, const TDeclaration& row, TDeclaration* item,
                      const std::function<int()>& find) {
    if (write.What == TOstWrite::None || !st.SLOstOldAcz) return;
    auto& list = *st.SLOstOldAcz;
    // Only an update or a removal acts on an entry there already.
    const int at = write.What == TOstWrite::Inserted ? -1 : find();
    if (!item && st.SLAllDecl)
        for (auto& it : *st.SLAllDecl)
            if (it.Object && it.Object->Data.pk == write.RowKey) {
                item = &it.Object->Data;
                break;
            }
    switch (write.What) {
    case TOstWrite::Inserted:
        list.Add(row.SelfKpp + row.product->EAN13.str(), new TOst_Obj{write.Ost});
        if (item) item->Ost = write.Ost;
        break;
    case TOstWrite::Updated:
        if (at >= 0) {
            list.Objects(at)->Data.Value = write.Ost.Value;
            // The division or product of the sale may have changed with the save, and
            // FindOstOldAcz looks entries up by that pair, so the entry's text is renewed with the
            // value.
            list.SetString(at, row.SelfKpp + row.product->EAN13.str());
        }
        if (item) item->Ost = write.Ost;
        break;
    case TOstWrite::Removed:
        if (at >= 0) list.Delete(at);
        if (item) {
            TOstOldAcz empty;
            // The emptied balance takes the sale's document date and no PK, so a quantity entered
            // later is inserted as a new balance row.
            empty.DateOst = row.DeclDate;
            item->Ost = empty;
        }
        break;
    case TOstWrite::None:
        break;
    }
}

} // namespace

void ApplyOstOldAcz(TProgramState& st, const TOstWrite& write, const TDeclaration& row, TDeclaration* item) {
    ApplyOstOldAczAt(st, write, row, item, [&] { return FindOstOldAczByPK(st, write.OstPk); });
}

// For applying many writes in a row: the positions are gathered once into `index` instead of
// scanning the list each time. The caller must clear Valid if it changes SLOstOldAcz by other
// means between calls.
void ApplyOstOldAcz(TProgramState& st, const TOstWrite& write, const TDeclaration& row, TDeclaration* item,
                    TOstPkIndex& index) {
    ApplyOstOldAczAt(st, write, row, item, [&] {
        const auto& list = *st.SLOstOldAcz;
        if (!index.Valid) {
            index.At.clear();
            index.At.reserve(static_cast<std::size_t>(list.Count()));
            // The first entry of a key, as FindOstOldAczByPK finds it.
            for (int i = 0; i < list.Count(); ++i)
                if (const TOst_Obj* o = list.Objects(i)) index.At.try_emplace(o->Data.PK.str(), i);
            index.Valid = true;
        }
        const auto it = index.At.find(write.OstPk);
        return it == index.At.end() ? -1 : it->second;
    });
    // An insert adds a key the index lacks and a removal shifts the positions behind it. An update
    // keeps every PK in its place, so the index survives it.
    if (write.What == TOstWrite::Inserted || write.What == TOstWrite::Removed) index.Valid = false;
}

// One sale's balance in a transaction of its own; memory follows after the commit, and on false it
// is unchanged.
bool SaveOstOldAcz(TProgramState& st, db::Database& db, const TDeclaration& row) {
    TOstWrite write;
    try {
        db::Transaction tx(db);
        TRegisterWriter w(db);
        write = SaveOstOldAczTable(st, w, row);
        tx.Commit();
    } catch (const std::exception&) {
        return false;
    }
    ApplyOstOldAcz(st, write, row);
    return true;
}

// --- grid rows -----------------------------------------------------------------------

namespace {

// Scans by the record's own pk rather than the item's text, so it works whatever key the list was
// last sorted by. The pointer is into SLAllDecl and holds as long as that row does.
const TDeclaration* StoredRow(const TProgramState& st, std::string_view key) {
    if (!st.SLAllDecl || EmptyOrNull(key)) return nullptr;
    for (const auto& it : *st.SLAllDecl)
        if (it.Object && it.Object->Data.pk == key) return &it.Object->Data;
    return nullptr;
}

// A cell that is no date leaves the row's present date standing.
TDateTime CellDate(const TextGrid& g, int col, int row, TDateTime def) {
    const auto d = TryStrToDate(g.Cell(col, row));
    return d ? *d : def;
}

// The product is looked up just when the EAN13 differs from the row's, so an unchanged product
// keeps its record and costs no query. Without `ref`, or with a blank code, the new record holds
// little more than the code.
void ResolveProduct(TProgramState& st, db::Database* ref, TDeclaration& row, const std::string& ean,
                    const std::string& pInn, const std::string& pKpp) {
    if (row.product->EAN13.str() != ean) {
        TProduction p;
        p.EAN13 = ean;
        if (ref && !Empty(ean)) GetRowProduction(st, *ref, p);
        row.product = std::move(p);
    }
    // Compared after the look-up, so the producer shown in the grid wins over the one the
    // reference gave.
    if (row.product->prod.pInn.str() != pInn || row.product->prod.pKpp.str() != pKpp) {
        TProduction& p = row.product.Edit();
        p.prod.pInn = pInn;
        p.prod.pKpp = pKpp;
    }
    row.forma = FormOfProductCode(row.product->FNSCode.str());
}

// An unchanged INN and KPP keep the supplier record. Otherwise a new one starts from the empty
// supplier, with the licence spanning the working quarter, and is looked up if there is a database
// and an INN.
void ResolveSaler(TProgramState& st, db::Database* ref, TDeclaration& row, const std::string& inn,
                  const std::string& kpp) {
    if (row.sal->sInn.str() == inn && row.sal->sKpp.str() == kpp) return;
    TSaler s;
    NullSaler(st, s);
    s.sInn = inn;
    s.sKpp = kpp;
    if (ref && !Empty(inn)) GetRowSaler(st, *ref, s);
    row.sal = std::move(s);
}

// The supplier a sale carries: no supplier, its INN and KPP "null". Every sale shares the
// one record, so a save of many sales does not make and free one for each; the record is
// immutable behind its handle.
const Shared<TSaler>& SaleSalerFor(const TProgramState& st) {
    thread_local Shared<TSaler> cached;
    // The licence dates come from the working quarter, so the record is rebuilt when the quarter
    // changes.
    if (!cached.UseCount() || cached->lic.dBeg != st.CurDBeg || cached->lic.dEnd != st.CurDEnd) {
        TSaler s;
        NullSaler(st, s);
        s.sInn = "null";
        s.sKpp = "null";
        cached = std::move(s);
    }
    return cached;
}

} // namespace

// Finds the stored row by the key in the grid's last column. The scan of SLAllDecl is repeated for
// each call, so a caller converting many rows does better to pass the stored row itself.
void GridRowToRecord(TProgramState& st, db::Database* ref, int tabKind, TDeclaration& row, const TextGrid& grid,
                     int r) {
    GridRowToRecord(st, ref, tabKind, row, grid, r, StoredRow(st, grid.Cell(grid.ColCount() - 1, r)));
}

// Fills `row` from line `r`, whose columns depend on the tab. With `stored` null, fields the grid
// does not set keep what the caller put in, apart from the report date, so `row` should arrive
// initialised.
void GridRowToRecord(TProgramState& st, db::Database* ref, int tabKind, TDeclaration& row, const TextGrid& grid,
                     int r, const TDeclaration* stored) {
    const int last = grid.ColCount() - 1;
    const std::string key = grid.Cell(last, r);
    if (stored) {
        // What the grid does not show stays as stored: the old-stamp balance, the report
        // date, the supplier of a row type without one.
        row = *stored;
    } else {
        row.RepDate = st.CurDEnd;
    }
    // A blank or "null" key marks a line not yet saved; the row then has an empty key.
    row.pk = EmptyOrNull(key) ? std::string() : key;
    const auto cell = [&](int c) { return grid.Cell(c, r); };
    const auto amount = [&](int c) {
        long double v = 0;
        // An amount that cannot be read counts as 0 rather than failing the row.
        return TryStrToFloatAny(cell(c), v) ? v : 0.0L;
    };
    row.SelfKpp = cell(3);
    switch (tabKind) {
    case fPrihod:
    case fVPost:
        // Both tabs share one column layout, with the supplier in columns 6 and 7; the tab decides
        // between type 1 and type 3.
        row.TypeDecl = tabKind == fPrihod ? 1 : 3;
        row.DeclNum = cell(4);
        row.DeclDate = CellDate(grid, 5, r, row.DeclDate);
        ResolveSaler(st, ref, row, cell(6), cell(7));
        ResolveProduct(st, ref, row, cell(9), cell(15), cell(16));
        row.Amount = amount(11);
        row.TM = cell(13);
        break;
    case fRashod: {
        row.TypeDecl = 2;
        // Day and time stand in separate cells. A bad time gives the start of the day, while a bad
        // day keeps the date the row had.
        if (const auto d = TryStrToDate(grid.TextView(4, r))) {
            const auto dt = TryDayAtTime(*d, grid.TextView(5, r));
            row.DeclDate = dt ? *dt : DateOf(*d);
        }
        ResolveProduct(st, ref, row, cell(6), cell(11), cell(12));
        row.Amount = amount(8);
        row.DeclNum = "null";
        row.TM = "";
        row.sal = SaleSalerFor(st);
        break;
    }
    default:
        // fVPok gives type 4 and any other tab kind reaching this branch type 5. These layouts
        // have no supplier columns, so the row's supplier is left as it was.
        row.TypeDecl = tabKind == fVPok ? 4 : 5;
        row.DeclNum = cell(4);
        row.DeclDate = CellDate(grid, 5, r, row.DeclDate);
        ResolveProduct(st, ref, row, cell(6), cell(12), cell(13));
        row.Amount = amount(8);
        row.TM = cell(10);
        break;
    }
    // Computed last because it needs the new amount and the capacity of the resolved product: 20
    // at a capacity of 0.5 gives 20 * 0.1 * 0.5 = 1.
    row.Vol = row.Amount * 0.1L * row.product->Capacity;
}

// --- moves ---------------------------------------------------------------------------------

TDateTime RowDateInQuarter(const TProgramState& st, TDateTime workDate) {
    // A date outside the working quarter is replaced by the quarter's last day.
    return DayInPeriod(workDate, st.CurDBeg, st.CurDEnd) ? workDate : st.CurDEnd;
}

// Gives a row to another division. A sale that meets another sale of the same product there on the
// same report day is merged into it: the other row takes the sum and the moved row disappears. On
// false, `error` has the reason and memory is unchanged.
bool MoveRowToKpp(TProgramState& st, const TDeclaration& row, const std::string& newKpp, db::Database& db,
                  std::string* error) {
    struct Stored {
        std::int64_t pk = 0;
        long double amount = 0;
    };
    Stored merge;
    bool merged = false;
    const std::string key = row.pk.str();
    try {
        const std::int64_t pk = KeyValue(key);
        db::Transaction tx(db);
        std::string type, ean, repDate;
        long double amount = 0;
        {
            db::Statement q(db, "SELECT DeclType, EAN13, ReportDate, Amount FROM Declaration WHERE PK = :PK");
            q.Bind(":PK", pk);
            if (!q.Step()) throw db::DbError("Строка " + key + " не найдена в базе");
            type = q.Text(0);
            ean = q.Text(1);
            repDate = q.Text(2);
            amount = StrToFloatAny(q.Text(3));
        }
        // Done before the search for a partner; `PK <> :PK` there keeps the moved row, now at the
        // new division itself, from being found.
        db::Statement upd(db, "UPDATE Declaration SET SelfKPP = :K WHERE PK = :PK");
        upd.Bind(":K", newKpp).Bind(":PK", pk).Exec();
        if (type == "2") {
            // Another sale of the product at the new division on the same report day.
            db::Statement q(db,
                            "SELECT PK, Amount FROM Declaration WHERE DeclType = '2' AND EAN13 = :E AND "
                            "SelfKPP = :K AND date(ReportDate) = date(:R) AND PK <> :PK ORDER BY PK LIMIT 1");
            // The report dates are compared as days, so a time part does not matter. Of several
            // partners the one with the lowest key is taken.
            q.Bind(":E", ean).Bind(":K", newKpp).Bind(":R", repDate).Bind(":PK", pk);
            if (q.Step()) {
                merged = true;
                merge.pk = q.Int(0);
                // The sum passes through OkruglDataDecl, and that same value goes to the table and
                // to memory; a sum of 5 is stored as "5,00000".
                merge.amount = OkruglDataDecl(StrToFloatAny(q.Text(1)) + amount);
            }
        }
        if (merged) {
            db::Statement set(db, "UPDATE Declaration SET Amount = :A WHERE PK = :PK");
            set.Bind(":A", Fixed5(merge.amount)).Bind(":PK", merge.pk).Exec();
            db::Statement del(db, kDeleteSql);
            del.Bind(":PK", pk).Exec();
        }
        tx.Commit();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    if (!st.SLAllDecl) return true;
    // The views must be emptied before a row of SLAllDecl can be freed below.
    DropViews(st);
    SortSLCol(skPk, *st.SLAllDecl);
    const int i = FindByKey(*st.SLAllDecl, key);
    if (merged) {
        const int s = FindByKey(*st.SLAllDecl, std::to_string(merge.pk));
        // Written before the Delete, which would shift the positions found.
        if (s >= 0) st.SLAllDecl->Objects(s)->Data.Amount = merge.amount;
        if (i >= 0) st.SLAllDecl->Delete(i);
    } else if (i >= 0) {
        st.SLAllDecl->Objects(i)->Data.SelfKpp = newKpp;
    }
    return true;
}

// Writes two rows for each checked grid line with a product and a positive quantity: type 6 at the
// source and type 7 at the recipient. One transaction covers them all, so a move cannot be stored
// with one side missing. The grid needs FillMovingGrid's layout: the TMove as data of column 0,
// the quantity in column 4.
bool AddMoveRows(TProgramState& st, db::Database& db, const TextGrid& grid, const std::string& recipient,
                 const std::string& source, TDateTime date, std::string* error) {
    const TDateTime moveDate = RowDateInQuarter(st, date);
    std::vector<TDeclaration> written;
    try {
        db::Transaction tx(db);
        TRegisterWriter w(db);
        for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) {
            if (!grid.IsChecked(0, r)) continue;
            long double qty = 0;
            // An unreadable quantity becomes 0, and the line is then skipped by the test below.
            if (!grid.TryFloat(4, r, qty)) qty = 0;
            const auto move = grid.DataAs<TMove>(0, r);
            if (!move || Empty(move->product->EAN13.str()) || qty <= 0) continue;
            TDeclaration out;
            NullDecl(st, out);
            out.product = move->product;
            out.forma = FormOfProductCode(move->product->FNSCode.str());
            out.RepDate = st.CurDEnd;
            out.DeclDate = moveDate;
            out.Amount = qty;
            out.Vol = qty * 0.1L * move->product->Capacity;
            TSaler org;
            NullSaler(st, org);
            // Each side names the organisation itself as supplier, with the KPP of the other
            // division: the type 6 row points at the recipient and the type 7 row at the source.
            org.sInn = st.CurOrg.Inn;
            org.sName = st.CurOrg.SelfName;
            // Copied before type and division are set, so both sides share product, date, amount
            // and volume.
            TDeclaration in = out;
            out.TypeDecl = 6;
            out.SelfKpp = source;
            org.sKpp = recipient;
            out.sal = org;
            w.Insert(out, true);
            in.TypeDecl = 7;
            in.SelfKpp = recipient;
            org.sKpp = source;
            in.sal = org;
            w.Insert(in, true);
            // Kept until the commit; by now Insert has given both rows their keys, which the lists
            // below use as texts.
            written.push_back(std::move(out));
            written.push_back(std::move(in));
        }
        tx.Commit();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    for (const TDeclaration& row : written) {
        AddRowToMemory(st, row);
        // SLMove gets a record of its own, separate from the one AddRowToMemory puts into
        // SLAllDecl.
        if (st.SLMove) st.SLMove->Add(row.pk.str(), new TDecl_Obj{row});
    }
    return true;
}

void SetupAddRowsGrid(TextGrid& grid) {
    grid.BeginUpdate();
    grid.Clear();
    grid.ClearFilters();
    grid.SetFooter(true);
    grid.SetFixedRows(1);
    grid.SetFixedCols(1);
    // The captions stand over the values FillMovingGrid writes.
    const std::vector<std::string> headers{"", kRowNumberCaption, ArrColCaption[10], ArrColCaption[11],
                                           ArrColCaption[12], ArrColCaption[18], ArrColCaption[7],
                                           ArrColCaption[8], ArrColCaption[9]};
    grid.SetColCount(static_cast<int>(headers.size()));
    // Leaves the grid with its fixed and footer rows and no data. The footer and fixed rows are
    // set earlier because they are counted here.
    grid.SetRowCount(grid.FixedRows() + grid.FooterRows());
    grid.SetHeaders(headers);
    grid.EndUpdate();
}

// Shows the movements of one division, matched by exact KPP. AddMoveRows reads back the check box,
// the data of column 0 and the quantity in column 4.
void FillMovingGrid(const TMoveList& moves, TextGrid& grid, std::string_view kpp) {
    grid.BeginUpdate();
    grid.ClearRows();
    int n = 0;
    for (int i = 0; i < moves.Count(); ++i) {
        const TMove* m = moves.Objects(i);
        if (!m || m->SelfKpp.str() != kpp) continue;
        const int r = grid.AddRow();
        // The grid holds copies of the movement and its product, so its lines stay usable when
        // `moves` is refilled.
        grid.SetData(0, r, std::make_shared<TMove>(*m));
        grid.AddCheckBox(0, r, false);
        // Numbers the lines shown, so skipped movements leave no gaps.
        grid.SetCell(1, r, std::to_string(++n));
        grid.SetCell(2, r, m->product->EAN13.str());
        grid.SetCell(3, r, m->product->ProductNameF.str());
        grid.SetData(3, r, std::make_shared<TProduction>(m->product.get()));
        // The closing balance stands in the quantity column, so a line checked and left unedited
        // moves the whole balance.
        grid.SetFloat(4, r, m->dv.ost1);
        grid.SetFloat(5, r, m->dv_dal.ost1);
        grid.SetCell(6, r, m->sal->sInn.str());
        grid.SetCell(7, r, m->sal->sKpp.str());
        grid.SetCell(8, r, m->sal->sName.str());
    }
    SetupGridFooter(grid, {4, 5});
    // The name column is made as wide as its caption in row 0, not as its longest name.
    grid.SetColWidth(3, static_cast<int>(text::Length(grid.Cell(3, 0))) * kFixedCharWidth);
    grid.EndUpdate();
}

} // namespace dh
