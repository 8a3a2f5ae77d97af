/*
 * Prepares the values a declaration file carries and builds its document tree. The helpers replace
 * placeholder organisation data, choose a licence, and format volumes and the file name; they keep
 * no state and leave their arguments unchanged. The tree comes from handing a tree writer to the
 * shared layout, which DeclXmlBytes also runs with its byte writer, so a change in the layout
 * reaches both outputs.
 */
#include "declarations/DeclXmlWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/WorkingPeriod.h"
#include "declarations/DeclLayout.h"
#include "platform/text/Text.h"
#include "register/Movements.h"

namespace dh {

namespace {

using decl_layout::IsBlank;

}  // namespace

bool ValidLicenceSeries(const std::string& s) { return !s.empty() && s.find('*') == std::string::npos; }

bool ValidLicenceNumber(const std::string& s) {
    if (text::Length(s) <= 3) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

TOrganization AdjustOrgForXml(const TOrganization& org) {
    TOrganization o = org;
    if (o.Inn.size() >= 10 && o.Inn.compare(0, 10, "0000000000") == 0)
        o.Inn = "1234567890" + text::Mid(o.Inn, 10, 2);
    // Runs after the INN replacement, so a placeholder INN with a blank region code gives region
    // "12".
    if (IsBlank(o.adres.kod_reg.str())) o.adres.kod_reg = text::Left(o.Inn, 2);
    if (o.Kpp0 == "000000000") o.Kpp0 = "123456789";
    return o;
}

TLic ChooseDeclLicense(const TOrganization& org, const std::vector<TLic>& rows, TDateTime dB, TDateTime dE) {
    const TLic& own = org.Lic;
    // The organisation's own licence needs only its four fields filled; the series and number
    // checks apply to table rows alone.
    if (!own.SerLic.empty() && !own.NumLic.empty() && own.BegLic != 0 && own.EndLic != 0) return own;
    std::optional<TLic> fromTable;
    for (const TLic& r : rows)
        if (ValidLicenceSeries(r.SerLic) && ValidLicenceNumber(r.NumLic)) fromTable = r;
    if (fromTable) return *fromTable;
    TLic l;
    l.SerLic = "А";
    l.NumLic = "000000";
    l.BegLic = dB;
    l.EndLic = dE;
    return l;
}

std::string FormatDeclVolume(long double v) {
    char buf[64];
    // Rounded half away from zero first, as every other quantity of the declaration;
    // to_chars alone would round the binary value (0.000005 is stored just below it).
    auto r = std::to_chars(buf, buf + sizeof buf, OkruglDataDecl(v), std::chars_format::fixed, 5);
    if (r.ec != std::errc()) return "0.00000";
    std::string s(buf, r.ptr);
    // A small negative such as -0.000001 rounds to zero but can keep its sign in the text;
    // FormatDeclVolumeTo must give the same text.
    if (s == "-0.00000") s = "0.00000";
    return s;
}

xml::Document BuildDeclXml(const TDeclXmlInput& in) {
    decl_layout::TreeWriter w;
    decl_layout::Declaration(w, in);
    return w.Take();
}

TDateTime DeclFileDate(TDateTime today, int nowYear, int kvart) {
    if (nowYear == YearOf(today)) return DateOf(today);
    return Kvart_End(kvart, nowYear);
}

std::string DeclXmlFileName(const std::string& folder, bool f11, const std::string& inn, int kvart, int year,
                            TDateTime date, const std::string& guid) {
    std::string g;
    for (char c : guid)
        if (c != '{' && c != '}') g += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::string name = f11 ? "07_" : "08_";
    // The year digit stays within 0..9 even for a negative year: 2024 gives 4, -3 gives 7.
    name += inn + "_0" + std::to_string(Period_Otch(kvart)) + std::to_string(((year % 10) + 10) % 10) + "_" +
            FormatDateTime("ddmmyyyy", date) + "_" + g + ".xml";
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace dh
