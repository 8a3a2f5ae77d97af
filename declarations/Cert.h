#pragma once
// The user's certificates: the key containers of the program's store (PathProg + "keys/"),
// their certificate records, the organisation's certificate, requisites taken from it,
// and the warnings about a certificate that ends before the declaration deadline.
#include <array>
#include <string>

#include "core/Clock.h"
#include "core/GlobalConst.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "platform/crypto/Certificate.h"

namespace dh {

// Subject attributes read from a certificate, by object identifier.
enum SubjectIndex { soInn = 0, soCommonName, soOrganization, soEmail, soUnstructuredName, soSurname, soGivenName };
inline constexpr std::array<const char*, 7> ArrSubjectOid = {
    "1.2.643.3.131.1.1",     // INN
    "2.5.4.3",               // common name
    "2.5.4.10",              // organisation
    "1.2.840.113549.1.9.1",  // e-mail
    "1.2.840.113549.1.9.2",  // unstructured name (holds the KPP)
    "2.5.4.4",               // surname
    "2.5.4.42",              // given name
};

// Text of an issuer whose simple name is missing.
inline constexpr const char* NoIssuerText = "Издатель не определен";
// Organisation name a new organisation carries until a real one is known.
inline constexpr const char* PlaceholderOrgName = "ООО \"Розница\"";
// Organisation INN a new organisation carries until a certificate is chosen.
inline constexpr const char* PlaceholderInn = "0000000000";
// The most containers listed.
inline constexpr int MaxContainers = 99;

// The key-container folder of the program.
std::string CertStoreFolder(const TProgramState& st);

// An INN as compared: blanks trimmed, and a 12-character INN beginning with "00" cut to
// its last ten characters (a legal entity's INN written in a 12-digit field).
std::string NormalizeInn(const std::string& inn);

// True when the store exists and holds at least one usable container (fills SLContainers
// and ArrSert); sets `findecp` to the result.
bool CheckCryptoPro(TProgramState& st, const Clock& clock);
// Lists the usable containers (readable certificate that has not ended) into SLContainers
// and their records into ArrSert. Container names are always plain folder names, so
// `plainNames` changes nothing here.
bool EnumCryptoProContainers(TProgramState& st, bool plainNames, const Clock& clock);
// Reads the certificate of the container `sert.path` into the record; a container that
// cannot be read leaves the record as it was. False in that case.
bool ReadContainerCertificate(const TProgramState& st, TSert& sert);
// The same for a certificate already read.
void FillCertRecord(const crypto::Certificate& cert, TSert& sert);
// Subject attributes into FIO, INN, OrgName, email, kpp.
void ParseCertSubject(const crypto::Certificate& cert, TSert& sert);
// The seven attribute values in ArrSubjectOid order.
void ParseCertSubject(const std::array<std::string, 7>& attributes, TSert& sert);

// The organisation's certificate into CurSert: the container named by the setting "Sert",
// else the first usable container issued to the organisation's INN. Writes "Sert" back
// when a certificate was found.
bool LoadUserCertificate(TProgramState& st, OrgSettingsStore& settings);
// The first usable container whose certificate's INN equals `Inn` (both normalised).
// An empty INN matches nothing.
bool FindCertificateByInn(const TProgramState& st, const std::string& Inn, TSert& sert);
// Empties FIO, INN, OrgName, path and zeroes both dates; the other fields stay.
void ClearCertRecord(TSert& sert);
// Fills the current organisation's empty requisites from CurSert.
void FillOrgDefaultsFromCertificate(TProgramState& st);
// Splits "Surname Name Patronymic" into the head's name fields.
void SplitFullName(TRuk& ruk, const std::string& fio);
// The declaration deadline of the quarter holding `date`: the 20th of the next month.
TDateTime DeclDeadline(TDateTime date);

// What the certificate fields of the dashboard and the settings screen show.
struct TSertWarn {
    bool EndWarning = false;   // edEnd red and bold (else black, not bold)
    bool ShowDate = false;     // edDate visible (the dashboard only)
    std::string DateText;      // edDate text, the end date DD.MM.YYYY
    bool InnWarning = false;   // edInn red and bold
};
// The certificate ends on or before the deadline of the working quarter: whole days are
// compared, so an end during the deadline day is a warning.
TSertWarn ShowSertWarnMain(const TProgramState& st);
TSertWarn ShowSertWarnSetting(const TProgramState& st);

// Local date-time of a moment given in seconds since the epoch.
TDateTime LocalDateTimeOf(std::time_t t);

} // namespace dh
