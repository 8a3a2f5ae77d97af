/*
 * Lists the key store's containers into the program state, settles one certificate in CurSert, and
 * derives organisation defaults and warnings from it. The containers have to be listed before
 * LoadUserCertificate, because its search by INN walks SLContainers and finds nothing while that
 * list is missing. The defaults and the warnings read CurSert, so they come after loading.
 * Failures met while loading a certificate end as a false result, not as an exception.
 */
#include "declarations/Cert.h"

#include <ctime>

#include "core/DateTime.h"
#include "platform/crypto/KeyStore.h"
#include "platform/text/Text.h"

namespace dh {

std::string CertStoreFolder(const TProgramState& st) {
    return ProgramFolderOf(st) + "keys/";
}

std::string NormalizeInn(const std::string& inn) {
    std::string s = text::Trim(inn);
    // For example "007701234567" becomes "7701234567", while a 12-character INN with other leading
    // digits stays whole.
    if (s.size() == 12 && s.compare(0, 2, "00") == 0) s = s.substr(2);
    return s;
}

TDateTime LocalDateTimeOf(std::time_t t) {
    struct tm lt {};
    localtime_r(&t, &lt);
    // struct tm counts years from 1900 and months from 0, and may report second 60 for a leap
    // second; 23:59:60 is taken as 23:59:59.
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                          lt.tm_sec > 59 ? 59 : lt.tm_sec);
}

void ParseCertSubject(const std::array<std::string, 7>& a, TSert& sert) {
    const std::string& inn = a[soInn];
    sert.INN = (inn.size() == 12 && inn.compare(0, 2, "00") == 0) ? inn.substr(2) : inn;
    const std::string& unstructured = a[soUnstructuredName];
    // More than 7 characters here select the organisation layout, with the person in the common
    // name. Otherwise the common name serves as OrgName and the person is put together from
    // surname and given name.
    if (text::Length(unstructured) > 7) {
        sert.OrgName = a[soOrganization];
        sert.FIO = a[soCommonName];
    } else {
        sert.OrgName = a[soCommonName];
        sert.FIO = a[soSurname] + " " + a[soGivenName];
    }
    sert.email = a[soEmail];
    sert.kpp = text::Mid(unstructured, 4, 9);
}

void ParseCertSubject(const crypto::Certificate& cert, TSert& sert) {
    std::array<std::string, 7> a;
    // The values are matched by position alone, so SubjectIndex and ArrSubjectOid must keep the
    // same order.
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = cert.SubjectAttribute(ArrSubjectOid[i]);
    ParseCertSubject(a, sert);
}

void FillCertRecord(const crypto::Certificate& cert, TSert& sert) {
    sert.dBeg = LocalDateTimeOf(cert.NotBefore());
    sert.dEnd = LocalDateTimeOf(cert.NotAfter());
    std::string izd = text::Left(cert.IssuerSimpleName(), 512);
    sert.izd = text::Length(izd) < 2 ? NoIssuerText : izd;
    // Without a common name the subject fields stay as the caller left them, so a record emptied
    // beforehand keeps an empty INN.
    if (cert.HasSubjectAttribute(ArrSubjectOid[soCommonName])) ParseCertSubject(cert, sert);
}

bool ReadContainerCertificate(const TProgramState& st, TSert& sert) {
    try {
        crypto::KeyStore store(CertStoreFolder(st));
        auto cert = store.ReadCertificate(sert.path);
        if (!cert) return false;
        FillCertRecord(*cert, sert);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool EnumCryptoProContainers(TProgramState& st, bool /*plainNames*/, const Clock& clock) {
    if (!st.SLContainers) st.SLContainers = std::make_unique<TStringList>();
    st.SLContainers->Clear();
    st.ArrSert.clear();
    crypto::KeyStore store(CertStoreFolder(st));
    TDateTime now = clock.Now();
    int read = 0;
    for (const auto& name : store.Containers()) {
        // Counts containers tried, not kept: unreadable and ended ones use up the limit too, and a
        // 100th name is not read.
        if (read++ >= MaxContainers) break;
        TSert sert;
        sert.path = name;
        if (!ReadContainerCertificate(st, sert)) continue;
        // A certificate ending exactly at `now` is still listed. The name and its record are added
        // together, which keeps both lists in the same order.
        if (now > sert.dEnd) continue;
        st.SLContainers->Add(name);
        st.ArrSert.push_back(sert);
    }
    return !st.SLContainers->Empty();
}

bool CheckCryptoPro(TProgramState& st, const Clock& clock) {
    crypto::KeyStore store(CertStoreFolder(st));
    bool found = store.Exists() && EnumCryptoProContainers(st, false, clock);
    if (!found) {
        // Drops entries of an earlier listing, which would otherwise remain when the store has
        // since disappeared. SLContainers may still be null here.
        if (st.SLContainers) st.SLContainers->Clear();
        st.ArrSert.clear();
    }
    st.findecp = found;
    return found;
}

void ClearCertRecord(TSert& sert) {
    sert.FIO.clear();
    sert.INN.clear();
    sert.OrgName.clear();
    sert.path.clear();
    sert.dBeg = 0;
    sert.dEnd = 0;
}

bool FindCertificateByInn(const TProgramState& st, const std::string& Inn, TSert& sert) {
    const std::string wanted = NormalizeInn(Inn);
    if (wanted.empty() || !st.SLContainers) return false;
    for (int i = 0; i < st.SLContainers->Count(); ++i) {
        sert.path = st.SLContainers->Strings(i);
        ReadContainerCertificate(st, sert);
        if (NormalizeInn(sert.INN) == wanted) return true;
        // A failed read leaves the record untouched, so the previous container's INN must be gone
        // before the next comparison. For the same reason the caller passes in a record with an
        // empty INN.
        ClearCertRecord(sert);
    }
    return false;
}

bool LoadUserCertificate(TProgramState& st, OrgSettingsStore& settings) {
    try {
        TSert& cs = st.CurSert;
        cs.FIO.clear();
        cs.INN.clear();
        cs.OrgName.clear();
        cs.dBeg = 0;
        cs.dEnd = 0;
        cs.path = settings.ReadOrgSetting("Sert", "");
        // A stored container name rules out the search by INN, even when that container cannot be
        // read.
        if (!cs.path.empty())
            ReadContainerCertificate(st, cs);
        else
            FindCertificateByInn(st, st.CurOrg.Inn, cs);
        // An empty INN is the sign that nothing was loaded; the setting "Sert" then keeps its old
        // value.
        if (cs.INN.empty()) return false;
        settings.WriteOrgSetting("Sert", cs.path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SplitFullName(TRuk& ruk, const std::string& fio) {
    std::vector<std::string> words;
    std::string word;
    for (char c : fio) {
        if (c == ' ') {
            // Leading, trailing and repeated spaces produce no empty words.
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    ruk.RukF = words.size() > 0 ? words[0] : std::string();
    ruk.RukI = words.size() > 1 ? words[1] : std::string();
    // A patronymic of more than one word ("Оглы", "Кызы") keeps its words together.
    std::string rest;
    for (std::size_t i = 2; i < words.size(); ++i) rest += (rest.empty() ? "" : " ") + words[i];
    ruk.RukO = rest;
}

void FillOrgDefaultsFromCertificate(TProgramState& st) {
    TOrganization& org = st.CurOrg;
    const TSert& cs = st.CurSert;
    if (org.Kpp0.empty()) org.Kpp0 = cs.kpp.str();
    if (org.SelfName == PlaceholderOrgName && !cs.OrgName.empty()) org.SelfName = cs.OrgName;
    // An empty surname decides for the whole name: all three name fields are then replaced,
    // including a first name already entered.
    if (org.Ruk.RukF.empty() && !cs.FIO.empty()) SplitFullName(org.Ruk, cs.FIO);
    if (org.Email.empty() && !cs.email.empty()) org.Email = cs.email;
}

TDateTime DeclDeadline(TDateTime date) {
    int year = YearOf(date);
    // Months 1 to 3 give quarter 1, and so on: 31 March leads to 20 April, while 31 December 2024
    // leads to 20 January 2025.
    int quarter = (MonthOf(date) - 1) / 3 + 1;
    if (quarter == 4) return EncodeDate(year + 1, 1, 20);
    return EncodeDate(year, quarter * 3 + 1, 20);
}

namespace {

TDateTime WorkingQuarterLastDay(const TProgramState& st) {
    // Quarter 2 gives month 6 and so 30 June. Without a valid quarter and year the end of the
    // current period is used.
    if (st.CurKvart >= 1 && st.CurKvart <= 4 && st.CurYear > 0) {
        int month = st.CurKvart * 3;
        return EncodeDate(st.CurYear, month, DaysInMonth(st.CurYear, month));
    }
    return st.CurDEnd;
}

TSertWarn SertWarn(const TProgramState& st, bool withDate) {
    TSertWarn w;
    TDateTime deadline = DeclDeadline(WorkingQuarterLastDay(st));
    // Whole days: a certificate that ends at any time of the deadline day is too short.
    w.EndWarning = CompareDate(st.CurSert.dEnd, deadline) <= 0;
    if (withDate && w.EndWarning) {
        w.ShowDate = true;
        w.DateText = DateToStr(st.CurSert.dEnd);
    }
    // Both sides are normalised, so a 10-digit INN and the same one padded with "00" raise no
    // warning.
    w.InnWarning = NormalizeInn(st.CurOrg.Inn) != NormalizeInn(st.CurSert.INN);
    return w;
}

} // namespace

TSertWarn ShowSertWarnMain(const TProgramState& st) {
    return SertWarn(st, true);
}

TSertWarn ShowSertWarnSetting(const TProgramState& st) {
    return SertWarn(st, false);
}

} // namespace dh
