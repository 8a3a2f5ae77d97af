/*
 * Stores producers, products, suppliers and licences in the reference tables and then brings the
 * loaded copies in line. Request tables are read through Cell and Rows, which accept columns of
 * unequal length. StoreProductRequestRow serves both product paths: StoreProductRequests commits
 * request by request, StoreProductRequestBatch commits all of them or none. A licence edit goes
 * from the table to the licence cache and then to the register rows; a delete goes from the table
 * to the cache and rows and then to the LocRef sync. The change notice is sent last, so listeners
 * find tables and memory in agreement.
 */
#include "references/RefWrites.h"

#include <exception>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "references/RefCaches.h"
#include "references/RefRecords.h"

namespace dh {

namespace {

// The result is a reference, so the fallback has to be a static string that outlives the call. A
// missing column or row reads as an empty text, and callers need not check the table's shape.
const std::string& Cell(const std::vector<StringMas>& mas, std::size_t col, std::size_t row) {
    static const std::string none;
    if (col >= mas.size() || row >= mas[col].size()) return none;
    return mas[col][row];
}

// The longest column decides: columns of 2, 3 and 0 cells make 3 rows, and Cell reads the gaps as
// empty texts.
std::size_t Rows(const std::vector<StringMas>& mas) {
    std::size_t n = 0;
    for (const auto& c : mas) n = std::max(n, c.size());
    return n;
}

std::string GridText(const std::vector<std::string>& row, std::size_t i) {
    return i < row.size() ? row[i] : std::string();
}

std::int64_t CountProducts(db::Database& ref, const std::string& ean) {
    db::Statement q(ref, "SELECT COUNT(*) FROM Production WHERE EAN13 = :E");
    q.Bind(":E", ean);
    return q.Step() ? q.Int(0) : 0;
}

// The licence row of a supplier (by INN and KPP); empty when none.
std::string LicenseKey(db::Database& ref, const std::string& inn, const std::string& kpp) {
    // A supplier may hold several licence rows. Ordering by rowid makes the lowest one the answer
    // each time, so repeated edits without a named licence reach the same row.
    db::Statement q(ref, "SELECT PK FROM Saler_license WHERE saler_pk = :I AND saler_kpp = :K ORDER BY rowid");
    q.Bind(":I", inn).Bind(":K", kpp);
    return q.Step() ? q.Text(0) : std::string();
}

void InsertLicense(db::Database& ref, const std::string& key, const std::string& inn, const std::string& kpp,
                   const TSalLicense& l) {
    db::Statement ins(ref,
                      "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                      "VALUES (:PK, :I, :S, :N, :B, :E, :R, :K)");
    ins.Bind(":PK", key).Bind(":I", inn).Bind(":S", l.ser.str()).Bind(":N", l.num.str());
    ins.Bind(":B", DateTimeToSql(l.dBeg)).Bind(":E", DateTimeToSql(l.dEnd)).Bind(":R", l.RegOrg.str());
    ins.Bind(":K", kpp).Exec();
}

// Also rewrites the owner columns saler_pk and saler_kpp. Both callers pass the INN and KPP by
// which the row was found, so its owner stays the same.
void UpdateLicense(db::Database& ref, const std::string& key, const std::string& inn, const std::string& kpp,
                   const TSalLicense& l) {
    db::Statement u(ref,
                    "UPDATE Saler_license SET saler_pk = :I, ser = :S, num = :N, Date_start = :B, Date_finish = :E, "
                    "regOrg = :R, saler_kpp = :K WHERE PK = :PK");
    u.Bind(":PK", key).Bind(":I", inn).Bind(":S", l.ser.str()).Bind(":N", l.num.str());
    u.Bind(":B", DateTimeToSql(l.dBeg)).Bind(":E", DateTimeToSql(l.dEnd)).Bind(":R", l.RegOrg.str());
    u.Bind(":K", kpp).Exec();
}

// The licence of a supplier request row: columns 6 to 10.
TSalLicense RequestLicense(const std::vector<StringMas>& mas, std::size_t r) {
    TSalLicense l;
    l.ser = Cell(mas, 6, r);
    l.num = Cell(mas, 7, r);
    l.dBeg = StrToDate(Cell(mas, 8, r));
    l.dEnd = StrToDate(Cell(mas, 9, r));
    l.RegOrg = Cell(mas, 10, r);
    return l;
}

// Applies `change` to every distinct shared record of the matching rows once, so rows
// that shared a record still share the changed one.
template <class T, class Match, class Change>
bool ChangeSharedRecords(TRowList* rows, Shared<T> TDeclaration::*field, Match match, Change change) {
    if (!rows) return false;
    // Pairs each old record with its replacement. If rows 1, 2 and 4 share record A, row 1 turns a
    // copy of A into B, rows 2 and 4 then take B from here, and `change` runs once.
    std::vector<std::pair<Shared<T>, Shared<T>>> done;  // old record, changed record
    bool any = false;
    for (auto& item : *rows) {
        if (!item.Object) continue;
        Shared<T>& h = item.Object->Data.*field;
        if (!match(h.get())) continue;
        any = true;
        bool mapped = false;
        for (auto& [oldRec, newRec] : done)
            if (oldRec.SameRecord(h)) {
                h = newRec;
                mapped = true;
                break;
            }
        if (mapped) continue;
        // Keeps the old record's handle before `h` is replaced; without it, later rows that still
        // share the old record could not be recognised.
        Shared<T> oldRec = h;
        T value = h.get();
        change(value);
        h = std::move(value);
        done.emplace_back(oldRec, h);
    }
    return any;
}

// EAN13 and the producer's INN and KPP are kept, so the row still tells which product it lost.
void MarkProductNotFound(TProduction& p) {
    p.Productname = kProductNotFound;
    p.ProductNameF = kProductNotFound;
    p.prod.pName = kProducerNotFound;
    p.FNSCode = "";
    p.AlcVol = 0;
    p.Capacity = 0;
    p.prod.pAddress = "";
}

// The supplier's INN and KPP are kept, while the cleared sId means the record no longer matches
// the deleted key.
void MarkSalerNotFound(TSaler& s) {
    s.sId = "";
    s.sName = kSalerNotFound;
    s.sAddress = "";
    s.lic.lId = "";
    s.lic.ser = "";
    s.lic.num = "";
    s.lic.dBeg = 0;
    s.lic.dEnd = 0;
    s.lic.RegOrg = "";
}

// Removes the cache entries whose key is `key` (exact).
void DropCacheEntries(TCacheList* cache, const std::string& key) {
    if (!cache) return;
    // Runs from the end because deleting entry i moves the later ones down; a forward loop would
    // step over the neighbour of a deleted duplicate.
    for (int i = cache->Count() - 1; i >= 0; --i)
        if (cache->Strings(i) == key) cache->Delete(i);
}

} // namespace

// A failed query gives the same answer as an absent product, so false does not prove that the
// EAN13 is free.
bool ProductExists(db::Database& ref, const std::string& ean13) {
    try {
        return CountProducts(ref, ean13) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

void InsertProducer(db::Database& ref, TProducer& producer) {
    int region = 0;
    // Only the success of the parse matters here. An INN that does not start with a number inserts
    // nothing, leaves the record's address alone, and the caller gets no sign of it.
    if (!TryValInt(text::Left(producer.pInn.str(), 2), region)) return;
    const std::int64_t key = ref.MaxPkPlus1("Producer", "PK");
    db::Statement ins(ref,
                      "INSERT INTO Producer (PK, FullName, INN, KPP, countrycode, RegionCode, Address, LocRef, "
                      "SelfMade) VALUES (:PK, :N, :I, :K, '643', '59', :A, 1, 1)");
    ins.Bind(":PK", key).Bind(":N", producer.pName.str()).Bind(":I", producer.pInn.str());
    ins.Bind(":K", producer.pKpp.str()).Bind(":A", producer.pAddress.str()).Exec();
    // Has to follow the insert: set earlier, this text would go into the row in place of the
    // producer's address.
    producer.pAddress = "Россия";
}

// Does not set ProducerCode, unlike StoreProductRequestRow, which links the product to its
// Producer row by key. Here the producer is recorded only as INN in prodkod and KPP in prodcod.
void InsertProduct(db::Database& ref, const TProduction& p) {
    db::Statement ins(ref,
                      "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                      "prodkod, prodcod) VALUES (:E, :F, :N, :A, :C, 1, 1, :I, :K)");
    ins.Bind(":E", p.EAN13.str()).Bind(":F", p.FNSCode.str()).Bind(":N", p.Productname.str());
    ins.Bind(":A", static_cast<double>(p.AlcVol)).Bind(":C", static_cast<double>(p.Capacity));
    ins.Bind(":I", p.prod.pInn.str()).Bind(":K", p.prod.pKpp.str()).Exec();
}

void AddRequest(std::vector<StringMas>& mas, std::size_t columns, const std::vector<std::string>& values) {
    // Measured before anything grows, since padding all columns to this height puts the new values
    // on one row. With columns of 2 and 1 cells, `columns` 3 and two values, three columns are
    // padded to 2 cells and each gains a third, which is empty in the last column.
    const std::size_t rows = Rows(mas);
    mas.resize(std::max(mas.size(), columns));
    for (std::size_t c = 0; c < mas.size(); ++c) {
        mas[c].resize(rows);
        mas[c].push_back(c < values.size() ? values[c] : std::string());
    }
}

namespace {

// Stores request row `r` of `mas` inside the caller's transaction: false when its EAN13 is
// in Production once already (nothing to do); throws DbError on a failed write.
bool StoreProductRequestRow(db::Database& ref, const std::vector<StringMas>& mas, std::size_t r) {
    // Column 1 carries two values: its first three characters are stored as FNSCode, the text from
    // position 3 as Productname.
    const std::string& head = Cell(mas, 1, r);
    const std::string kind = text::Left(head, 3);
    const std::string name = text::Mid(head, 3);
    const std::string& ean = Cell(mas, 2, r);
    const std::string& inn = Cell(mas, 6, r);
    const std::string& kpp = Cell(mas, 7, r);
    // With 0 rows the request is inserted, with 1 it is left alone, with 3 all three are deleted
    // and one is inserted. A second request for the same EAN13 counts the row stored by the first
    // and is skipped.
    const std::int64_t count = CountProducts(ref, ean);
    if (count == 1) return false;
    const double alc = static_cast<double>(StrToFloatAny(Cell(mas, 3, r)));
    const double cap = static_cast<double>(StrToFloatAny(Cell(mas, 4, r)));
    if (count > 1) {
        // Several rows of one EAN13 give way to the one row the user asked for.
        db::Statement del(ref, "DELETE FROM Production WHERE EAN13 = :E");
        del.Bind(":E", ean).Exec();
    }
    {
        db::Statement ins(ref,
                          "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, "
                          "SelfMade, prodkod, prodcod) VALUES (:E, :F, :N, :A, :C, 1, 1, :I, :K)");
        ins.Bind(":E", ean).Bind(":F", kind).Bind(":N", name).Bind(":A", alc).Bind(":C", cap);
        ins.Bind(":I", inn).Bind(":K", kpp).Exec();
    }
    // The producer is identified by INN and KPP together, so the same INN with another KPP gets
    // its own Producer row. Among several matches the lowest rowid wins.
    std::int64_t producerKey = 0;
    bool known = false;
    {
        db::Statement q(ref, "SELECT PK FROM Producer WHERE INN = :I AND KPP = :K ORDER BY rowid");
        q.Bind(":I", inn).Bind(":K", kpp);
        if (q.Step()) {
            producerKey = q.Int(0);
            known = true;
        }
    }
    if (!known) {
        producerKey = ref.MaxPkPlus1("Producer", "PK");
        db::Statement ins(ref,
                          "INSERT INTO Producer (PK, FullName, INN, KPP, countrycode, RegionCode, Address, "
                          "LocRef, SelfMade) VALUES (:PK, :N, :I, :K, '643', :R, :A, 1, 1)");
        ins.Bind(":PK", producerKey).Bind(":N", Cell(mas, 5, r)).Bind(":I", inn).Bind(":K", kpp);
        ins.Bind(":R", text::Left(inn, 2)).Bind(":A", Cell(mas, 8, r)).Exec();
    }
    // Comes last because the producer's key is known only after the lookup or the insert above.
    db::Statement u(ref, "UPDATE Production SET ProducerCode = :PK WHERE EAN13 = :E");
    u.Bind(":PK", producerKey).Bind(":E", ean).Exec();
    return true;
}

} // namespace

// Each request has its own transaction, so a failure does not undo the requests stored before it.
// The result follows the last request that was stored or failed: stored then failed gives false,
// failed then stored gives true, and a skipped request changes nothing.
bool StoreProductRequests(TProgramState& st, db::Database& ref, const TRefRefresh& refresh) {
    bool stored = false;
    const auto& mas = st.MasQueryProd;
    bool result = false;
    for (std::size_t r = 0; r < Rows(mas); ++r) {
        if (Cell(mas, 0, r).empty()) continue;
        try {
            db::Transaction tx(ref);
            // Leaves the transaction without a commit, which loses nothing: the row count is
            // checked before the first write.
            if (!StoreProductRequestRow(ref, mas, r)) continue;
            tx.Commit();
            if (refresh.RefillGrid) refresh.RefillGrid();
            result = true;
            stored = true;
        } catch (const std::exception&) {
            result = false;
        }
    }
    // `stored` is kept apart from `result` so that listeners hear of committed rows even when a
    // later request failed.
    if (stored) st.Notice.Send(TChange::References);
    return result;
}

// `to` and `from` must be different tables: Rows(from) is read again on each round, so appending a
// table to itself would never end.
void AppendRequests(std::vector<StringMas>& to, const std::vector<StringMas>& from, std::size_t columns) {
    for (std::size_t r = 0; r < Rows(from); ++r) {
        std::vector<std::string> values;
        for (std::size_t c = 0; c < columns; ++c) values.push_back(Cell(from, c, r));
        AddRequest(to, columns, values);
    }
}

// Rows with an empty column 0 are passed over and not counted. Three rows, one of them with an
// empty column 0 and two with the same new EAN13, give 1, because the second of the pair finds the
// first already inserted in this transaction. Sending the change notice and refilling a grid are
// left to the caller.
int StoreProductRequestBatch(db::Database& ref, const std::vector<StringMas>& mas, std::string* error) {
    try {
        int stored = 0;
        db::Transaction tx(ref);
        for (std::size_t r = 0; r < Rows(mas); ++r)
            if (!Cell(mas, 0, r).empty() && StoreProductRequestRow(ref, mas, r)) ++stored;
        tx.Commit();
        return stored;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return -1;
    }
}

bool StoreSalerRequest(TProgramState& st, db::Database& ref) {
    const auto& mas = st.MasQuerySal;
    const std::size_t rows = Rows(mas);
    if (rows == 0) return false;
    // AddRequest appends at the end, so the last row is the latest request; earlier ones are not
    // looked at.
    const std::size_t r = rows - 1;
    try {
        const std::string& inn = Cell(mas, 2, r);
        const std::string& kpp = Cell(mas, 3, r);
        {
            db::Statement q(ref, "SELECT 1 FROM Saler WHERE OrgINN = :I AND OrgKPP = :K");
            q.Bind(":I", inn).Bind(":K", kpp);
            if (q.Step()) return false;
        }
        // The dates are converted before the transaction opens, so an exception from the
        // conversion returns false before any write has begun.
        const TSalLicense lic = RequestLicense(mas, r);
        db::Transaction tx(ref);
        {
            const std::int64_t key = ref.MaxPkPlus1("Saler", "PK", true);
            db::Statement ins(ref,
                              "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade) "
                              "VALUES (:PK, :N, :I, :K, :R, :A, 1, 1)");
            ins.Bind(":PK", std::to_string(key)).Bind(":N", Cell(mas, 0, r)).Bind(":I", inn).Bind(":K", kpp);
            ins.Bind(":R", text::Left(inn, 2)).Bind(":A", Cell(mas, 5, r)).Exec();
        }
        // A supplier new to Saler can already have a licence row, because DeleteReferenceSaler
        // keeps the licences. Such a row is overwritten instead of getting a second one beside it.
        const std::string licKey = LicenseKey(ref, inn, kpp);
        if (licKey.empty())
            InsertLicense(ref, std::to_string(ref.MaxPkPlus1("Saler_license", "PK", true)), inn, kpp, lic);
        else
            UpdateLicense(ref, licKey, inn, kpp, lic);
        tx.Commit();
        st.Notice.Send(TChange::References);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool StoreSalerLicenceEdit(TProgramState& st, db::Database& ref, const std::string& licenceKey) {
    const auto& mas = st.MasQuerySal;
    const std::size_t rows = Rows(mas);
    if (rows == 0) return false;
    const std::size_t r = rows - 1;
    try {
        TSaler s;
        s.sName = Cell(mas, 0, r);
        s.sInn = Cell(mas, 2, r);
        s.sKpp = Cell(mas, 3, r);
        s.sAddress = Cell(mas, 4, r);
        s.lic = RequestLicense(mas, r);
        {
            // A licence belongs to a supplier the reference book holds.
            db::Statement q(ref, "SELECT 1 FROM Saler WHERE OrgINN = :I AND OrgKPP = :K");
            q.Bind(":I", s.sInn.str()).Bind(":K", s.sKpp.str());
            if (!q.Step()) return false;
        }
        // Still empty after this block, it calls for a new licence row. A named key is accepted
        // only together with the request's INN and KPP; otherwise an edit could overwrite another
        // supplier's licence.
        std::string licKey;
        if (licenceKey.empty()) {
            licKey = LicenseKey(ref, s.sInn, s.sKpp);
        } else {
            db::Statement q(ref, "SELECT 1 FROM Saler_license WHERE PK = :PK AND saler_pk = :I AND saler_kpp = :K");
            q.Bind(":PK", licenceKey).Bind(":I", s.sInn.str()).Bind(":K", s.sKpp.str());
            if (!q.Step()) return false;
            licKey = licenceKey;
        }
        if (licKey.empty()) {
            const std::string key = std::to_string(ref.MaxPkPlus1("Saler_license", "PK", true));
            InsertLicense(ref, key, s.sInn, s.sKpp, s.lic);
            // The key must be in s.lic before the cache call, which files the entry under lId.
            // ApplyLicenceToRows then hands the same lId to the rows.
            s.lic.lId = key;
            UpdateLicenceCache(st, s, 2);
        } else {
            UpdateLicense(ref, licKey, s.sInn, s.sKpp, s.lic);
            s.lic.lId = licKey;
            if (!UpdateLicenceCache(st, s, 1)) {
                // The licence was never looked up, or was cached under no entry of its own:
                // add it so the cache cannot answer an older licence of the supplier.
                UpdateLicenceCache(st, s, 2);
            }
        }
        ApplyLicenceToRows(st, s);
        st.Notice.Send(TChange::References);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool UpdateLicenceCache(TProgramState& st, const TSaler& s, int mode) {
    TCacheList& cache = *ReferenceCache(st, rcLicenses);
    // Both modes write the texts in this one order, from the licence key at index 0 to the
    // supplier's KPP at index 7, so a position means the same however the entry came about.
    const std::vector<std::string> texts{s.lic.lId.str(), s.lic.ser.str(), s.lic.num.str(), DateToStr(s.lic.dBeg),
                                         DateToStr(s.lic.dEnd), s.lic.RegOrg.str(), s.sInn.str(), s.sKpp.str()};
    // Adds without looking for an entry of the same key. Where one may exist, mode 1 has to be
    // tried first, as StoreSalerLicenceEdit does after an update.
    if (mode == 2) {
        auto* entry = new TStringList(true);
        for (const auto& t : texts) entry->Add(t);
        cache.Add(s.lic.lId.str(), entry);
        return true;
    }
    if (mode != 1) return false;
    const int i = cache.IndexOf(s.lic.lId.str());
    if (i < 0) return false;
    // An entry can be present without a text list; it gets one here so that the refill below has a
    // target.
    if (!cache.Objects(i)) cache.SetObject(i, new TStringList(true));
    TStringList& entry = *cache.Objects(i);
    entry.Clear();
    for (const auto& t : texts) entry.Add(t);
    return true;
}

// The result speaks only for SLAllDecl; a change made in SLDeclSaler alone still returns false.
bool ApplyLicenceToRows(TProgramState& st, const TSaler& s) {
    const bool any = ChangeSharedRecords<TSaler>(
        st.SLAllDecl.get(), &TDeclaration::sal,
        [&](const TSaler& x) { return x.sInn == s.sInn && x.sKpp == s.sKpp; },
        [&](TSaler& x) { x.lic = s.lic; });
    // A grid row turned back into a record takes its supplier from SLDeclSaler.
    if (st.SLDeclSaler) {
        // Entries are matched by INN and KPP joined without a separator: 1234567890 and 123456789
        // give 1234567890123456789.
        const std::string key = s.sInn.str() + s.sKpp.str();
        for (auto& item : *st.SLDeclSaler)
            if (item.Object && item.Text == key) item.Object->Data.lic = s.lic;
    }
    return any;
}

void DeleteReferenceProduct(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg, Progress* bar,
                            const std::string& ean13, const std::vector<std::string>& gridRow,
                            const TRefRefresh& refresh) {
    const std::string question = "Будет удалена запись:\n\rНаименование продукции = '" + GridText(gridRow, 4) +
                                 "\n\r" + "' EAN13 = " + ean13 + "\n\r" + "\n\r" + "Продолжить?";
    if (msg.ShowMsg(question, mkConfirm) != 1) return;
    {
        // The table goes first: if the delete throws, the cache, the loaded rows and the grid are
        // still untouched.
        db::Statement del(ref, "DELETE FROM Production WHERE EAN13 = :E");
        del.Bind(":E", ean13).Exec();
    }
    // The cache would otherwise keep answering the deleted product.
    DropCacheEntries(st.ListProduction.get(), ean13);
    if (refresh.RefillGrid) refresh.RefillGrid();

    ChangeSharedRecords<TProduction>(
        st.SLAllDecl.get(), &TDeclaration::product, [&](const TProduction& p) { return p.EAN13 == ean13; },
        MarkProductNotFound);
    if (st.SLDeclProduction)
        for (auto& item : *st.SLDeclProduction)
            if (item.Object && item.Object->Data.EAN13 == ean13) MarkProductNotFound(item.Object->Data);

    SyncProductLocRef(main, ref, bar);
    st.Notice.Send(TChange::References);
}

void DeleteReferenceSaler(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg, Progress* bar,
                          const std::string& key, const std::vector<std::string>& gridRow,
                          const TRefRefresh& refresh) {
    const std::string question = "Будет удалена запись:\n\rНаименование поставщика = '" + GridText(gridRow, 2) + "'" +
                                 "\n\r" + "ИНН = " + GridText(gridRow, 3) + "    КПП = " + GridText(gridRow, 4) + "." +
                                 "\n\r" + "\n\r" + "Продолжить?";
    if (msg.ShowMsg(question, mkConfirm) != 1) return;
    {
        db::Statement del(ref, "DELETE FROM Saler WHERE PK = :PK");
        del.Bind(":PK", key).Exec();
    }
    DropCacheEntries(st.ListSaler.get(), key);
    if (refresh.RefillGrid) refresh.RefillGrid();

    // The test for an empty key matters because MarkSalerNotFound clears sId: without it, an empty
    // key would match every record that has no supplier key and overwrite its name and licence.
    ChangeSharedRecords<TSaler>(
        st.SLAllDecl.get(), &TDeclaration::sal, [&](const TSaler& s) { return !key.empty() && s.sId == key; }, MarkSalerNotFound);
    if (st.SLDeclSaler)
        for (auto& item : *st.SLDeclSaler)
            if (item.Object && !key.empty() && item.Object->Data.sId == key) MarkSalerNotFound(item.Object->Data);

    SyncSalerLocRef(main, ref, bar);
    st.Notice.Send(TChange::References);
}

} // namespace dh
