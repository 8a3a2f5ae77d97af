/*
 * Keeps an organisation's divisions in step between the self_adres table and the program state,
 * and moves its requisites between the state, the settings and an older registry key. SLKpp,
 * ArrKpp and ListSelKpp in the state are parallel: one index means one division in all of them, in
 * the sorted order of SLKpp. Loading runs from list to missing rows to address array, and each
 * step needs the one before. Adding and retiring change the database first, then the lists, then
 * the stored marks, and announce the change last. One table of member pointers serves both the
 * writing and the reading of the requisites.
 */
#include "core/OrgDivisions.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "core/OrgSettings.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace dh {

namespace {

// Ties a column name to its width and to the member of TKpp that holds it. The SELECT lists in
// FillDivisionArray and AddDivision must name the columns in the order of kColumns, because values
// are assigned by position.
struct Column {
    const char* Name;
    std::size_t Width;
    std::string TKpp::*Field;
};

// The twelve written columns of self_adres with their widths, in table order.
const Column kColumns[] = {
    {"namename", 50, &TKpp::namename}, {"Countrycode", 3, &TKpp::Countrycode}, {"IndexP", 10, &TKpp::IndexP},
    {"Codereg", 2, &TKpp::Codereg},    {"Raipo", 50, &TKpp::Raipo},            {"City", 50, &TKpp::City},
    {"NasPunkt", 50, &TKpp::NasPunkt}, {"Street", 50, &TKpp::Street},          {"House", 20, &TKpp::House},
    {"Struct", 20, &TKpp::Struct},     {"ABC", 20, &TKpp::ABC},                {"Quart", 20, &TKpp::Quart},
};
constexpr std::size_t kKppWidth = 9;

void Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
}

// Creates the list on first use, so callers can work with the reference without testing for null.
TStringList& DivisionList(TProgramState& st) {
    if (!st.SLKpp) st.SLKpp = std::make_unique<TStringList>();
    return *st.SLKpp;
}

// Only the key and a default name are stored; the address columns stay NULL. The texts are cut
// here because SQLite does not enforce the length in a VarChar declaration.
void InsertRow(db::Database& db, const std::string& kpp) {
    db::Statement ins(db, "INSERT INTO self_adres (KPP, namename) VALUES (:KPP, :namename)");
    ins.Bind(":KPP", text::Left(kpp, kKppWidth)).Bind(":namename", text::Left(DefaultDivisionName(kpp), 50));
    ins.Exec();
}

// Every distinct KPP of the table, the empty one included.
std::set<std::string> StoredKpps(db::Database& db) {
    // The set compares exactly, upper and lower case apart, as the table does by default.
    std::set<std::string> out;
    db::Statement q(db, "SELECT DISTINCT KPP FROM self_adres");
    while (q.Step()) out.insert(q.Text(0));
    return out;
}

} // namespace

std::string BuildAddressLine(const std::string& countrycode, const std::string& indexP, const std::string& codereg,
                             const std::string& raipo, const std::string& city, const std::string& nasPunkt,
                             const std::string& street, const std::string& house, const std::string& structure,
                             const std::string& abc, const std::string& quart) {
    // An empty part drops out together with its prefix and suffix. Country "643", index "101000",
    // city "Москва" and house "5" give "643,101000, г.Москва, д.5".
    std::string line = countrycode;
    auto add = [&](const std::string& part, const char* prefix, const char* suffix = "") {
        if (!part.empty()) line += prefix + part + suffix;
    };
    add(indexP, ",");
    add(codereg, ",");
    add(raipo, ",", " р-н");
    add(city, ", г.");
    add(nasPunkt, ",");
    add(street, ", ул.");
    add(house, ", д.");
    add(structure, ", корп.");
    add(abc, ", ");
    add(quart, ", кв.");
    return line;
}

std::string FormatDivisionAddress(const TKpp& d) {
    return BuildAddressLine(d.Countrycode, d.IndexP, d.Codereg, d.Raipo, d.City, d.NasPunkt, d.Street, d.House,
                            d.Struct, d.ABC, d.Quart);
}

// The leading blank is part of the name as it is stored and shown, so code that compares names has
// to include it.
std::string DefaultDivisionName(const std::string& kpp) { return " КПП " + kpp; }

bool LoadDivisionList(TProgramState& st, db::Database& db, std::string* error) {
    // Keys are gathered in a local vector first, so a failed query leaves the list in the state as
    // it was.
    std::vector<std::string> kpps;
    try {
        db::Statement q(db, "SELECT DISTINCT KPP FROM self_adres WHERE KPP IS NOT NULL AND KPP <> ''");
        while (q.Step()) kpps.push_back(q.Text(0));
    } catch (const db::DbError& e) {
        Fail(error, e.what());
        return false;
    }
    TStringList& sl = DivisionList(st);
    sl.Clear();
    for (auto& k : kpps)
        if (sl.IndexOf(k) < 0) sl.Add(std::move(k));  // the list folds case, the table does not
    // AddDivision finds its insertion point by walking a sorted list, and the journal marks belong
    // to divisions by position, so both depend on this order.
    sl.Sort();
    return true;
}

bool InsertDivisionRow(TProgramState& st, const std::string& kpp, db::Database& db, std::string* error) {
    // With an empty list nothing is inserted and the call still succeeds. Otherwise a row is added
    // without looking for an existing one of the same KPP; EnsureDivisionRows is the routine that
    // looks.
    if (DivisionList(st).Empty()) return true;
    try {
        InsertRow(db, kpp);
    } catch (const db::DbError& e) {
        Fail(error, e.what());
        return false;
    }
    return true;
}

bool EnsureDivisionRows(TProgramState& st, db::Database& db, std::string* error) {
    TStringList& sl = DivisionList(st);
    if (sl.Empty()) return true;
    try {
        // Right after LoadDivisionList the keys all come from the table, so nothing is inserted.
        // The comparison matters when a key was put in the list first, as AddDefaultDivision does.
        const std::set<std::string> stored = StoredKpps(db);
        db::Transaction tr(db);
        for (int i = 0; i < sl.Count(); ++i)
            if (!stored.count(sl.Strings(i))) InsertRow(db, sl.Strings(i));
        tr.Commit();
    } catch (const db::DbError& e) {
        Fail(error, e.what());
        return false;
    }
    return true;
}

bool FillDivisionArray(TProgramState& st, db::Database& db, std::string* error) {
    TStringList& sl = DivisionList(st);
    // Built aside with one element per list entry and moved into the state only after the whole
    // query succeeded, so an error keeps the former array. A listed KPP without a row keeps an
    // empty element.
    std::vector<TKpp> arr(static_cast<std::size_t>(sl.Count()));
    try {
        db::Statement q(db,
                        "SELECT KPP, namename, Countrycode, IndexP, Codereg, Raipo, City, NasPunkt, Street, House, "
                        "Struct, ABC, Quart FROM self_adres ORDER BY PK");
        while (q.Step()) {
            // The position in the list decides the element, not the order of the rows. Rows whose
            // KPP is not listed, such as those with an empty one, are skipped.
            const int i = sl.IndexOf(q.Text(0));
            if (i < 0) continue;
            TKpp& d = arr[static_cast<std::size_t>(i)];
            // Several rows of one KPP: the last one wins, as each overwrote the element before.
            d.KPP = sl.Strings(i);
            // Column 0 of this query is the KPP, so the fields of kColumns start at column 1.
            for (std::size_t c = 0; c < std::size(kColumns); ++c) d.*kColumns[c].Field = q.Text(static_cast<int>(c) + 1);
        }
    } catch (const db::DbError& e) {
        Fail(error, e.what());
        return false;
    }
    st.ArrKpp = std::move(arr);
    return true;
}

bool LoadDivisionAddresses(TProgramState& st, db::Database& db, std::string* error) {
    // The && chain stops at the first failure, so the error text is that of the step that failed.
    return LoadDivisionList(st, db, error) && EnsureDivisionRows(st, db, error) && FillDivisionArray(st, db, error);
}

bool SaveDivisionAddress(TProgramState& st, const TKpp& division, db::Database& db, std::string* error) {
    // Only the KPP of `division` is used, to find the position; the values written are those in
    // ArrKpp. Changes must therefore be in the array before this call.
    const TStringList& sl = DivisionList(st);
    const int i = sl.IndexOf(division.KPP);
    // An unlisted division, or one the array does not reach, is no error: nothing is written and
    // the result is true.
    if (i < 0 || static_cast<std::size_t>(i) >= st.ArrKpp.size()) return true;
    const TKpp& d = st.ArrKpp[static_cast<std::size_t>(i)];
    std::string sql = "UPDATE self_adres SET ";
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        if (c) sql += ", ";
        // Produces "namename = :namename, Countrycode = :Countrycode" and so on. The names come
        // from the constant table, while the values are bound as parameters.
        sql += std::string(kColumns[c].Name) + " = :" + kColumns[c].Name;
    }
    sql += " WHERE KPP = :KPP";
    try {
        db::Statement up(db, sql);
        for (const auto& col : kColumns) up.Bind(std::string(":") + col.Name, text::Left(d.*col.Field, col.Width));
        // Binds the spelling kept in the list, because the list finds a key regardless of case
        // while the = in SQL does not. If several rows share the KPP, they all receive the same
        // values.
        up.Bind(":KPP", sl.Strings(i));
        up.Exec();
    } catch (const db::DbError& e) {
        Fail(error, e.what());
        return false;
    }
    return true;
}

// A KPP from the certificate wins. Otherwise the first four characters of the INN are completed to
// nine: INN "7701234567" gives "770101001". An INN under four characters gives an empty result,
// which AddDefaultDivision reports as an error.
std::string DefaultDivisionKpp(const std::string& inn, const std::string& certKpp) {
    const std::string kpp = text::Trim(certKpp);
    if (!kpp.empty()) return kpp;
    if (text::Length(inn) < 4) return {};
    return text::Left(inn, 4) + "01001";
}

bool AddDefaultDivision(TProgramState& st, db::Database& db, std::string* error) {
    TStringList& sl = DivisionList(st);
    if (!sl.Empty()) return true;
    const std::string kpp = DefaultDivisionKpp(st.CurOrg.Inn, st.CurSert.kpp.str());
    if (kpp.empty()) {
        Fail(error, "no INN to make the default division from");
        return false;
    }
    // The key goes into the list first because EnsureDivisionRows makes rows for list entries. If
    // that fails, the list is emptied again, so a later call starts afresh instead of taking the
    // division as present.
    sl.Add(kpp);
    if (!EnsureDivisionRows(st, db, error)) {
        sl.Clear();
        return false;
    }
    return FillDivisionArray(st, db, error);
}

namespace {

// The journal's marks (one per division, in SLKpp's order) made as long as the list of
// `count` divisions, the missing ones selected; null when the state keeps none.
std::vector<int>* JournalMarks(TProgramState& st, int count) {
    // Call this with the count before the list changes; the marks then match the old list, and an
    // insertion or removal at the same index keeps them aligned.
    if (!st.ListSelKpp) return nullptr;
    st.ListSelKpp->resize(static_cast<std::size_t>(count), 1);
    return st.ListSelKpp.get();
}

// The marks as the settings keep them ("CheckKppJourn": one digit per division), so that
// the next start reads each mark at its division.
void StoreJournalMarks(const TProgramState& st, OrgSettingsStore* settings) {
    if (!settings || !st.ListSelKpp) return;
    // Marks 1, 0, 1 become "101". The digits carry no KPP, so the text has to be rewritten
    // whenever a division is inserted or removed.
    std::string text;
    for (int m : *st.ListSelKpp) text += m ? '1' : '0';
    settings->WriteOrgSetting(kCheckKppJournKey, text);
}

} // namespace

TDivisionChange AddDivision(TProgramState& st, const std::string& kpp, db::Database& db, std::string* error,
                            OrgSettingsStore* settings) {
    // The cheap checks come first, and neither of them touches the database or the lists.
    if (!IsValidKpp(kpp)) return TDivisionChange::BadKpp;
    TStringList& sl = DivisionList(st);
    if (sl.IndexOf(kpp) >= 0) return TDivisionChange::Listed;
    TKpp division;
    division.KPP = kpp;
    division.namename = text::Left(DefaultDivisionName(kpp), 50);
    try {
        // The search for an old row and the insertion share one transaction. The state is changed
        // only after the commit, so a database error leaves the lists as they were.
        db::Transaction tr(db);
        db::Statement q(db,
                        "SELECT namename, Countrycode, IndexP, Codereg, Raipo, City, NasPunkt, Street, House, "
                        "Struct, ABC, Quart FROM self_adres WHERE KPP = :KPP ORDER BY PK");
        q.Bind(":KPP", kpp);
        bool stored = false;
        // A row left from before (a division retired by hand) keeps its name and address.
        while (q.Step()) {
            // With a row already present nothing is inserted, and its stored name replaces the
            // default one set above. Column numbers need no offset here, since this query does not
            // select the KPP.
            stored = true;
            for (std::size_t c = 0; c < std::size(kColumns); ++c)
                division.*kColumns[c].Field = q.Text(static_cast<int>(c));
        }
        if (!stored) InsertRow(db, kpp);
        tr.Commit();
    } catch (const db::DbError& e) {
        Fail(error, e.what());
        return TDivisionChange::DbFailed;
    }
    // Finds the place that keeps the list sorted without sorting again, which would separate it
    // from the array and the marks. Adding "770145001" to "770101001" and "770201001" gives
    // position 1.
    int at = 0;
    while (at < sl.Count() && text::CompareText(sl.Strings(at), kpp) < 0) ++at;
    // Fills the array up to the length of the list, so that begin() + at is a valid place for the
    // insertion below.
    if (st.ArrKpp.size() < static_cast<std::size_t>(sl.Count())) st.ArrKpp.resize(static_cast<std::size_t>(sl.Count()));
    std::vector<int>* marks = JournalMarks(st, sl.Count());
    sl.Insert(at, kpp);
    st.ArrKpp.insert(st.ArrKpp.begin() + at, division);
    // A new division is journalled until the user says otherwise.
    if (marks) marks->insert(marks->begin() + at, 1);
    StoreJournalMarks(st, settings);
    // Sent last, when the list, the array and the marks agree again, so receivers that read them
    // see the new division in each.
    st.Notice.Send(TChange::Divisions);
    return TDivisionChange::Done;
}

// Database errors are not caught here; RetireDivision calls this inside its own try block. With
// three stored rows and two unsaved ones in memory the result is 5.
int DivisionRowCount(const TProgramState& st, const std::string& kpp, db::Database& db) {
    db::Statement q(db, "SELECT COUNT(*) FROM Declaration WHERE SelfKPP = :KPP");
    q.Bind(":KPP", kpp);
    int count = q.Step() ? static_cast<int>(q.Int(0)) : 0;
    if (st.SLAllDecl)
        for (int i = 0; i < st.SLAllDecl->Count(); ++i) {
            const TDecl_Obj* row = st.SLAllDecl->Objects(i);
            // Stored rows were counted above; rows not saved yet and opening rows are added.
            if (!row || !text::SameText(row->Data.SelfKpp.str(), kpp)) continue;
            // An empty pk or "-1" marks a row the query above could not have counted; other rows
            // in memory are stored ones and would be counted twice.
            if (row->Data.pk.empty() || row->Data.pk.str() == "-1") ++count;
        }
    return count;
}

TDivisionChange RetireDivision(TProgramState& st, const std::string& kpp, db::Database& db, std::string* error,
                               OrgSettingsStore* settings) {
    TStringList& sl = DivisionList(st);
    const int i = sl.IndexOf(kpp);
    if (i < 0) return TDivisionChange::NotListed;
    // The refusals are tested in a fixed order, so a division that meets several conditions
    // reports the first. The sole division is kept, as are the main one and the one now selected.
    if (sl.Count() == 1) return TDivisionChange::OnlyOne;
    if (text::SameText(st.CurOrg.Kpp0.str(), kpp)) return TDivisionChange::MainKpp;
    if (text::SameText(st.SelKpp.str(), kpp)) return TDivisionChange::CurrentKpp;
    // The list may spell the key in a different case from the argument, and the SQL comparisons
    // below need the exact spelling.
    const std::string stored = sl.Strings(i);
    try {
        // Declaration rows refer to the division by its KPP, so a division with any stored or
        // unsaved row stays.
        if (DivisionRowCount(st, stored, db) > 0) return TDivisionChange::InUse;
        db::Transaction tr(db);
        db::Statement del(db, "DELETE FROM self_adres WHERE KPP = :KPP");
        del.Bind(":KPP", stored);
        del.Exec();
        tr.Commit();
    } catch (const db::DbError& e) {
        Fail(error, e.what());
        return TDivisionChange::DbFailed;
    }
    // Taken before the deletion, while the count still includes this division; index i is
    // therefore valid in the marks.
    std::vector<int>* marks = JournalMarks(st, sl.Count());
    sl.Delete(i);
    // The array can be shorter than the list when the addresses were not loaded; then there is no
    // element to remove.
    if (static_cast<std::size_t>(i) < st.ArrKpp.size()) st.ArrKpp.erase(st.ArrKpp.begin() + i);
    // The marks of the divisions after it move up with them.
    if (marks) marks->erase(marks->begin() + i);
    StoreJournalMarks(st, settings);
    st.Notice.Send(TChange::Divisions);
    return TDivisionChange::Done;
}

// Expects nine characters, digits except that the fifth and sixth may also be capital Latin
// letters. "7701AB001" passes, while "77A101001" fails because its letter is in third place.
bool IsValidKpp(const std::string& kpp) {
    if (kpp.size() != kKppWidth) return false;
    // Nine zeros stand for "no KPP" wherever the program reads one.
    if (kpp.find_first_not_of('0') == std::string::npos) return false;
    for (std::size_t i = 0; i < kpp.size(); ++i) {
        // isdigit is defined only for unsigned char values and EOF, so a negative char from
        // non-ASCII text must be converted first.
        const unsigned char c = static_cast<unsigned char>(kpp[i]);
        const bool digit = std::isdigit(c) != 0;
        const bool reasonLetter = (i == 4 || i == 5) && c >= 'A' && c <= 'Z';
        if (!digit && !reasonLetter) return false;
    }
    return true;
}

// --- Requisites -------------------------------------------------------------------------

const std::vector<TRequisite>& TextRequisites() {
    // Each row sets exactly one of the four member pointers, and RequisiteValue relies on that.
    // The key "Address" belongs to the Email member, while the Address member is kept under
    // "AddressOrg"; changing a key would lose touch with values already stored.
    static const std::vector<TRequisite> r{
        {"SelfName", &TOrganization::SelfName, nullptr, nullptr, nullptr},
        {"AddressOrg", &TOrganization::Address, nullptr, nullptr, nullptr},
        {"NPhone", &TOrganization::NPhone, nullptr, nullptr, nullptr},
        {"Address", &TOrganization::Email, nullptr, nullptr, nullptr},
        {"RukF", nullptr, &TRuk::RukF, nullptr, nullptr},
        {"RukI", nullptr, &TRuk::RukI, nullptr, nullptr},
        {"RukO", nullptr, &TRuk::RukO, nullptr, nullptr},
        {"BuhF", nullptr, nullptr, &TBuh::BuhF, nullptr},
        {"BuhI", nullptr, nullptr, &TBuh::BuhI, nullptr},
        {"BuhO", nullptr, nullptr, &TBuh::BuhO, nullptr},
        {"SerLic", nullptr, nullptr, nullptr, &TLic::SerLic},
        {"NumLic", nullptr, nullptr, nullptr, &TLic::NumLic},
    };
    return r;
}

// The first pointer that is set decides, and LicField is used without a test because it is the
// only one left. Returning a reference lets the same function serve reading and assignment.
std::string& RequisiteValue(TOrganization& org, const TRequisite& r) {
    if (r.Field) return org.*r.Field;
    if (r.RukField) return org.Ruk.*r.RukField;
    if (r.BuhField) return org.Buh.*r.BuhField;
    return org.Lic.*r.LicField;
}

bool WriteRequisites(OrgSettingsStore& settings, const TOrganization& org, std::string* failedKey) {
    // RequisiteValue needs an organisation it may change, so a copy is made from the const
    // argument.
    TOrganization copy = org;
    // All pairs are collected before the check, so one bad value stops the whole set. The length 3
    // given for the forbidden characters is needed to include the zero character, at which a plain
    // literal would end.
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& r : TextRequisites()) values.emplace_back(r.Key, RequisiteValue(copy, r));
    values.emplace_back("BegLic", DateToStr(org.Lic.BegLic));
    values.emplace_back("EndLic", DateToStr(org.Lic.EndLic));
    // The value an ini line cannot hold is named before anything is written.
    for (const auto& [key, value] : values)
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            if (failedKey) *failedKey = key;
            return false;
        }
    return settings.WriteOrgSettings(values);
}

bool ReadLegacyRequisites(const std::string& registryRoot, const std::string& inn, TOrganization& org) {
    reg::RegistryKey rk(registryRoot);
    const std::string key = LegacyRegistryKey(inn);
    // A missing key is an ordinary false, and the key is opened for reading only, so the old
    // settings stay as they are.
    if (rk.KeyFile(key).empty() || !rk.KeyExists(key) || !rk.OpenKeyReadOnly(key)) return false;
    // Into a copy first: a value of the wrong type leaves the organisation as it was, and
    // nothing but the requisites (period, main KPP) is ever taken from the key.
    TOrganization read = org;
    // A key that exists but holds none of the known values counts as not found. A value that is
    // absent leaves the corresponding member of the organisation unchanged.
    bool any = false;
    try {
        for (const auto& r : TextRequisites()) {
            if (!rk.ValueExists(r.Key)) continue;
            RequisiteValue(read, r) = rk.ReadString(r.Key);
            any = true;
        }
        if (rk.ValueExists("BegLic")) {
            read.Lic.BegLic = rk.ReadDate("BegLic");
            any = true;
        }
        if (rk.ValueExists("EndLic")) {
            read.Lic.EndLic = rk.ReadDate("EndLic");
            any = true;
        }
    } catch (const std::exception&) {
        return false;
    }
    if (!any) return false;
    // Reached only when the reading ended without an exception, so the organisation takes over the
    // values together or not at all.
    org = read;
    return true;
}

} // namespace dh
