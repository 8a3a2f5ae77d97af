#pragma once
// Choosing the organisation at start-up: which folders of the program folder are
// organisations, the last one chosen, and taking an organisation from a certificate.
//
// Nothing here creates a folder or a database except TakeOrgFromCertificate, and that only
// for a certificate INN with a valid check digit.
#include <functional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh {

inline constexpr const char* kNewOrganisationItem = "Новая организация";
inline constexpr const char* kNoCertificate = "Не найдено ни одного сертификата";
// kNoCertificate, then on lines of their own where key containers go and how one is made.
std::string NoCertificateMessage();

inline constexpr const char* kBadCertificateInn =
    "ИНН в сертификате не указан или указан неверно. Организация не выбрана.";

// The entries of `programFolder` that are organisations, in listing order: folders whose
// name passes CheckInnLen and that hold "Dravenholt.ini" or have a legacy registry key.
std::vector<std::string> FindOrganisations(const std::string& programFolder, const std::string& registryRoot);

// The item to select: the last organisation when it is listed, else the first.
int PreselectIndex(const std::vector<std::string>& items, const std::string& lastInn);

// An item of the chooser becomes current (cbb_OrgInnChange); returns the label text.
// An organisation also becomes the last organisation in `programIni` at once.
std::string SelectChooserItem(TProgramState& st, const std::string& item, const std::string& programIni);

// The organisation INN of a certificate INN: a twelve-character INN beginning "00" is the
// ten-digit INN after the zeros. Empty unless the result is a valid INN of 10 or 12 digits.
std::string OrgInnFromCertificate(const std::string& certInn);

// Makes `cert`'s organisation current: databases and folders where missing, and the
// organisation's settings "Sert" (chooser only), "SelfName", "INN" and "KPP". With
// `keepStoredName` an existing "SelfName" wins over the certificate's name. A certificate
// without a valid INN shows kBadCertificateInn, leaves the organisation unset
// ("0000000000") and creates nothing.
bool TakeOrgFromCertificate(TProgramState& st, const TSert& cert, Messenger& msg, bool keepStoredName,
                            const std::string& programIni);

// The key containers, wired in by the program (core does not link the certificate code).
struct TCertificatePicker {
    std::function<bool(TProgramState&)> Find;            // CheckCryptoPro: any certificate?
    std::function<bool(TProgramState&, TSert&)> Choose;  // the chooser; true when one was picked
};

// The chooser's "ЭЦП": working year from NowYear, quarter of the date 20 days ago, then a
// certificate as above. False when none was found or picked, or its INN was refused.
bool ChooseOrgByCertificate(TProgramState& st, const TCertificatePicker& picker, Messenger& msg, const Clock& clock,
                            bool keepStoredName, const std::string& programIni);

} // namespace dh
