#include "declarations/OldFormatXml.h"

#include "core/WorkingPeriod.h"
#include "declarations/Form78.h"
#include "platform/text/Text.h"
#include "register/RegisterRows.h"

namespace dh {

namespace {

bool IsBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// A licence read from a file without its dates keeps them empty.
std::string LicenceDate(TDateTime d) { return d == 0 ? std::string() : DateToStr(d); }

}  // namespace

std::string OldFormNumber(bool f11, bool f43) {
    std::string n = f11 ? "11" : "12";
    if (!f43) n += "-о";
    return n;
}

void SHapkaXML(xml::Node root, int kvart, const std::string& year, bool f43, bool kor, bool f11, int nKor,
               const std::string& exeVersion, TDateTime today) {
    root.SetAttr("ДатаДок", DateToStr(today));
    root.SetAttr("ВерсФорм", f43 ? "4.31" : "4.20");
    root.SetAttr("НаимПрог", "Дравенхолт версия " + exeVersion);
    xml::Node form = root.AddChild("ФормаОтч");
    form.SetAttr("НомФорм", OldFormNumber(f11, f43));
    form.SetAttr("ПризПериодОтч", std::to_string(Period_Otch(kvart)));
    if (!f43) form.SetAttr("ПризФОтч", "4");
    form.SetAttr("ГодПериодОтч", year);
    if (kor)
        form.AddChild("Корректирующая").SetAttr("НомерКорр", std::to_string(nKor));
    else
        form.AddChild("Первичная");
}

void XMLPoizvImp(xml::Node refs, const TProducer& p, bool f11) {
    xml::Node e = refs.AddChild("ПроизводителиИмпортеры");
    e.SetAttr("ИДПроизвИмп", p.pId.str());
    e.SetAttr("П000000000004", p.pName.str());
    const std::string inn = p.pInn.str(), kpp = p.pKpp.str();
    if (f11) {
        if (kpp == "999999999") {
            e.SetAttr("П000000000005", text::Mid(inn, 1));
        } else if (kpp == "888888888") {
            e.SetAttr("П000000000005", text::Mid(inn, 2));
        } else if (kpp == "777777777") {
            e.SetAttr("П000000000005", "");
            e.SetAttr("П000000000006", "");
        } else {
            e.SetAttr("П000000000005", inn);
            e.SetAttr("П000000000006", kpp);
        }
    } else if (text::Length(inn) == 12) {
        e.AddChild("ФЛ").SetAttr("П000000000005", inn);
    } else {
        e.AddChild("ЮЛ").SetAttr("П000000000005", inn).SetAttr("П000000000006", kpp);
    }
}

void ProizXML(xml::Node refs, const std::vector<TProducer>& producers, bool f11) {
    for (const TProducer& p : producers) XMLPoizvImp(refs, p, f11);
}

void XMLPost(xml::Node refs, const TSaler& s, bool licences) {
    xml::Node e = refs.AddChild("Поставщики");
    if (IsBlank(s.sName.str())) return;
    e.SetAttr("ИдПостав", s.sId.str());
    e.SetAttr("П000000000007", s.sName.str());
    if (licences) {
        xml::Node list = e.AddChild("Лицензии");
        const TSalLicense& l = s.lic;
        if (l.RegOrg != kLicenseNotFound) {
            xml::Node lic = list.AddChild("Лицензия");
            lic.SetAttr("ИдЛицензии", l.lId.str());
            lic.SetAttr("П000000000011", text::Left(l.ser.str() + "," + l.num.str(), 31));
            lic.SetAttr("П000000000012", LicenceDate(l.dBeg));
            lic.SetAttr("П000000000013", LicenceDate(l.dEnd));
            lic.SetAttr("П000000000014", l.RegOrg.str());
        }
    }
    const std::string inn = s.sInn.str();
    if (tForm7_8::InnUL(inn))
        e.AddChild("ЮЛ").SetAttr("П000000000009", inn).SetAttr("П000000000010", s.sKpp.str());
    else
        e.AddChild("ФЛ").SetAttr("П000000000009", inn);
}

void PostXML(xml::Node refs, const std::vector<TSaler>& suppliers, bool f11) {
    for (const TSaler& s : suppliers) XMLPost(refs, s, f11);
}

}  // namespace dh
