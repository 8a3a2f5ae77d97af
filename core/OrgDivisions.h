#pragma once
// The organisation's divisions: one KPP each, with a name and an address, stored as the rows
// of table self_adres of the declaration database and held in memory as SLKpp (the KPPs,
// ascending) with ArrKpp parallel to it (element i describes SLKpp[i]).
//
// Rows of self_adres are only ever added or updated here, never deleted. Rows whose KPP is
// not in SLKpp are neither loaded nor changed.
//
// The routines that touch the database return false with a reason in `error` when a
// statement fails; memory is changed only after the database accepted the change.
#include <string>

#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

// The one-line address of a division: the country code, then each non-empty part with its
// prefix ("643,614000,59, г.Пермь, ул.Ленина, д.10, кв.5").
std::string FormatDivisionAddress(const TKpp& division);
// The same line from the parts as the address editor holds them.
std::string BuildAddressLine(const std::string& countrycode, const std::string& indexP, const std::string& codereg,
                             const std::string& raipo, const std::string& city, const std::string& nasPunkt,
                             const std::string& street, const std::string& house, const std::string& structure,
                             const std::string& abc, const std::string& quart);

// The default name of a new division row: " КПП " and the KPP.
std::string DefaultDivisionName(const std::string& kpp);

// SLKpp := the distinct non-empty KPPs of self_adres, ascending (creates the list when the
// state has none yet).
bool LoadDivisionList(TProgramState& st, db::Database& db, std::string* error = nullptr);

// One self_adres row for `kpp` with the default name. Nothing (and true) when SLKpp is empty.
bool InsertDivisionRow(TProgramState& st, const std::string& kpp, db::Database& db, std::string* error = nullptr);

// A row with the default name for every KPP of SLKpp that has none, in one transaction.
bool EnsureDivisionRows(TProgramState& st, db::Database& db, std::string* error = nullptr);

// ArrKpp := one element per SLKpp entry, filled from the rows of self_adres with that KPP.
bool FillDivisionArray(TProgramState& st, db::Database& db, std::string* error = nullptr);

// LoadDivisionList, EnsureDivisionRows and FillDivisionArray.
bool LoadDivisionAddresses(TProgramState& st, db::Database& db, std::string* error = nullptr);

// Writes the ArrKpp element of `division`'s KPP to its self_adres rows (name and the eleven
// address parts; texts longer than their columns are cut to the column width). A KPP that
// is not in SLKpp writes nothing and gives true.
bool SaveDivisionAddress(TProgramState& st, const TKpp& division, db::Database& db, std::string* error = nullptr);

// The KPP of the start-up default division: the certificate's KPP when it carries one,
// otherwise the INN's first four characters and "01001". Empty when the INN has fewer than
// four characters.
std::string DefaultDivisionKpp(const std::string& inn, const std::string& certKpp);

// When SLKpp is empty: adds DefaultDivisionKpp of the organisation and the loaded
// certificate, inserts its row and fills ArrKpp again. True when nothing was needed.
bool AddDefaultDivision(TProgramState& st, db::Database& db, std::string* error = nullptr);

// Outcome of adding or retiring a division.
enum class TDivisionChange {
    Done,
    BadKpp,      // not a KPP the register accepts
    Listed,      // adding: the KPP is a division already
    NotListed,   // retiring: no such division
    InUse,       // retiring: register rows (stored or in memory) carry the KPP
    OnlyOne,     // retiring: the organisation would be left without a division
    MainKpp,     // retiring: the organisation's main KPP
    CurrentKpp,  // retiring: the division the register editor works on (SelKpp)
    DbFailed,    // a statement failed; `error` tells why
};

// The journal's division marks in the organisation settings (one digit per division).
inline constexpr const char* kCheckKppJournKey = "CheckKppJourn";

// A new division `kpp`: its self_adres row with the default name (unless the table holds
// one of that KPP already, which is then taken as it is), and the entry at its sorted
// place in SLKpp with ArrKpp and the journal's marks (ListSelKpp, the new one selected)
// kept parallel, the marks stored in `settings` when given. Memory changes only after the
// row is stored; then TChange::Divisions is told.
TDivisionChange AddDivision(TProgramState& st, const std::string& kpp, db::Database& db, std::string* error = nullptr,
                            OrgSettingsStore* settings = nullptr);

// Number of register rows carrying `kpp` as their division: the stored rows of table
// Declaration and the rows in memory that are not stored yet.
int DivisionRowCount(const TProgramState& st, const std::string& kpp, db::Database& db);

// Retires division `kpp`: refused while register rows carry it, for the main KPP, for the
// register editor's current division (SelKpp) and for the only division; otherwise its
// self_adres rows are deleted in one transaction and the entry leaves SLKpp, ArrKpp and
// the journal's marks (stored in `settings` when given), and TChange::Divisions is told.
TDivisionChange RetireDivision(TProgramState& st, const std::string& kpp, db::Database& db,
                               std::string* error = nullptr, OrgSettingsStore* settings = nullptr);

// A division KPP as the register expects it: nine characters, digits except that the fifth
// and sixth may be Latin capitals (the reason code), and not nine zeros.
bool IsValidKpp(const std::string& kpp);

// --- Requisites of the organisation card ---------------------------------------------

// The twelve text requisites of the card: ini key and the CurOrg field it holds. The key
// "Address" holds the e-mail and "AddressOrg" the organisation's address.
struct TRequisite {
    const char* Key;
    std::string TOrganization::*Field;       // on CurOrg itself, or
    std::string TRuk::*RukField;             // on CurOrg.Ruk, or
    std::string TBuh::*BuhField;             // on CurOrg.Buh, or
    std::string TLic::*LicField;             // on CurOrg.Lic
};
const std::vector<TRequisite>& TextRequisites();
std::string& RequisiteValue(TOrganization& org, const TRequisite& r);

// Writes the fourteen requisites (the twelve texts, "BegLic" and "EndLic" as dates) of
// `org` together: all or none. False when the store refuses them; `failedKey` names a
// value no ini line can hold.
bool WriteRequisites(OrgSettingsStore& settings, const TOrganization& org, std::string* failedKey = nullptr);

// Reads the requisites from the legacy registry key of `inn` (below `registryRoot`) into
// `org`, copying only the values the key holds; nothing else of `org` changes. The key is
// opened read-only. False when the key does not exist, cannot be read, or holds none of the
// fourteen values; `org` is unchanged then.
bool ReadLegacyRequisites(const std::string& registryRoot, const std::string& inn, TOrganization& org);

} // namespace dh
