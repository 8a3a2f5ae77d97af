/*
 * Makes an organisation current in the program state, picked either from the list of organisation
 * folders or from a certificate. Both routes end in SelectChooserItem, which sets the INN and name
 * and remembers the choice in the program ini. The certificate route first validates the INN,
 * prepares paths and databases and stores the settings that SelectChooserItem then reads back.
 * NewOrgSelected tells later code whether the state holds a real organisation or the placeholder
 * INN.
 */
#include "core/OrgChooser.h"

#include <filesystem>

#include "core/Checks.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "core/WorkingPeriod.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

namespace dh {

std::vector<std::string> FindOrganisations(const std::string& programFolder, const std::string& registryRoot) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(programFolder, ec), end;
    reg::RegistryKey rk(registryRoot);
    // The increment overwrites `ec`, so an error on one entry does not end the scan; a folder that
    // can't be opened gives an empty list.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!CheckInnLen(name) || !it->is_directory(ec)) continue;
        const std::string key = LegacyRegistryKey(name);
        const bool hasIni = fs::is_regular_file(it->path() / "Dravenholt.ini", ec);
        const bool hasKey = !rk.KeyFile(key).empty() && rk.KeyExists(key);
        if (hasIni || hasKey) out.push_back(name);
    }
    return out;
}

// 0 is also the answer for an empty list, so it does not prove that an item exists.
int PreselectIndex(const std::vector<std::string>& items, const std::string& lastInn) {
    if (lastInn.empty() || lastInn == kNoOrganisation) return 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == lastInn) return static_cast<int>(i);
    return 0;
}

std::string SelectChooserItem(TProgramState& st, const std::string& item, const std::string& programIni) {
    if (item == kNewOrganisationItem || item.empty()) {
        st.CurOrg.Inn = kNoOrganisation;
        st.CurOrg.Kpp0 = "000000000";
        st.NewOrgSelected = true;
        return "(не указано)";
    }
    st.NewOrgSelected = false;
    st.CurOrg.Inn = item;
    std::string label = OrgIniSettings(item).ReadOrgSetting("SelfName", "(не указано)");
    if (label.empty()) label = "ООО \"Розница\"";
    st.CurOrg.SelfName = label;
    WriteLastInn(programIni, item);
    return label;
}

std::string OrgInnFromCertificate(const std::string& certInn) {
    std::string inn = text::Trim(certInn);
    // "001234567894" becomes "1234567894" and is then checked as a ten-digit INN; a
    // twelve-character text beginning "00" never reaches CheckInn12.
    if (inn.size() == 12 && inn.compare(0, 2, "00") == 0) inn = inn.substr(2, 10);
    if (inn.size() == 10 && CheckInn10(inn)) return inn;
    if (inn.size() == 12 && CheckInn12(inn)) return inn;
    return {};
}

bool TakeOrgFromCertificate(TProgramState& st, const TSert& cert, Messenger& msg, bool keepStoredName,
                            const std::string& programIni) {
    const std::string inn = OrgInnFromCertificate(cert.INN);
    if (inn.empty()) {
        // An unchecked INN would name the organisation folder and key its database.
        st.CurOrg.Inn = kNoOrganisation;
        st.NewOrgSelected = true;
        msg.ShowMsg(kBadCertificateInn, mkError);
        return false;
    }
    st.CurOrg.Inn = inn;
    st.CurOrg.Kpp0 = text::Left(cert.kpp.str(), 9);
    // CreateOrgDbFiles is given only the state and the messenger, so the INN and paths must be in
    // `st` before it runs.
    SetOrgPaths(st, inn);
    if (!CreateOrgDbFiles(st, msg)) return false;
    OrgIniSettings ini(inn);
    bool ok = true;
    std::string name = cert.OrgName;
    if (keepStoredName) {
        ok = ini.WriteOrgSetting("Sert", cert.path);
        const std::string stored = ini.ReadOrgSetting("SelfName", "");
        if (!stored.empty()) name = stored;
    }
    st.CurOrg.SelfName = name;
    // `ok` stands last so that each write is tried even after an earlier one failed; placed first,
    // it would short-circuit the call.
    ok = ini.WriteOrgSetting("SelfName", name) && ok;
    ok = ini.WriteOrgSetting("INN", inn) && ok;
    ok = ini.WriteOrgSetting("KPP", st.CurOrg.Kpp0.str()) && ok;
    // Must follow the write of "SelfName": the name is read back from the settings and replaces
    // CurOrg.SelfName.
    SelectChooserItem(st, inn, programIni);
    return ok;
}

std::string NoCertificateMessage() {
    return std::string(kNoCertificate) + "\n\rКлючевые контейнеры хранятся в папке " + shell::PathProg() +
           "keys/ (в каждой папке certificate.cer и private.key)." +
           "\n\rКонтейнер из файла .pfx делает команда scripts/import-pfx ФАЙЛ.pfx ИМЯ";
}

bool ChooseOrgByCertificate(TProgramState& st, const TCertificatePicker& picker, Messenger& msg, const Clock& clock,
                            bool keepStoredName, const std::string& programIni) {
    // An unset Find counts as no certificate found.
    st.findecp = picker.Find && picker.Find(st);
    st.CurYear = st.NowYear;
    // On 15 April the date used is 26 March, so quarter 1 is still chosen; from 21 April it is
    // quarter 2. Year and quarter stay changed even when no certificate is taken.
    st.CurKvart = static_cast<std::uint16_t>(KvartOfMonth(MonthOf(IncDay(clock.Now(), -20))));
    if (!st.findecp) {
        msg.ShowMsg(NoCertificateMessage(), mkError);
        return false;
    }
    TSert cert;
    if (!picker.Choose || !picker.Choose(st, cert)) return false;
    return TakeOrgFromCertificate(st, cert, msg, keepStoredName, programIni);
}

} // namespace dh
