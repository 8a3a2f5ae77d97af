#include "declarations/DeclXmlWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/WorkingPeriod.h"
#include "declarations/OldFormatXml.h"
#include "platform/text/Text.h"
#include "register/Movements.h"

namespace dh {

namespace {

bool IsBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

bool InnUL(const std::string& s) { return text::Length(s) == 10; }

bool ValidSerLic(const std::string& s) { return !s.empty() && s.find('*') == std::string::npos; }

bool ValidNumLic(const std::string& s) {
    if (text::Length(s) <= 3) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

void AddAddress(xml::Node parent, const TOrgAdres& a, bool blankAsEmpty) {
    xml::Node adr = parent.AddChild("АдрОрг");
    auto put = [&](const char* name, const std::string& v) { adr.AddChild(name, blankAsEmpty && IsBlank(v) ? "" : v); };
    adr.AddChild("КодСтраны", "643");
    put("Индекс", a.postindex);
    put("КодРегион", a.kod_reg);
    put("Район", a.raion);
    put("Город", a.gorod);
    put("НаселПункт", a.naspunkt);
    put("Улица", a.ulica);
    put("Дом", a.dom);
    put("Корпус", a.korpus);
    put("Литера", a.litera);
    put("Кварт", a.kvart);
}

void AddPerson(xml::Node parent, const char* name, const std::string& f, const std::string& i, const std::string& o) {
    xml::Node p = parent.AddChild(name);
    p.AddChild("Фамилия", f);
    p.AddChild("Имя", i);
    p.AddChild("Отчество", o);
}

void AddMovement(xml::Node producer, const TDvizenie& d, bool f11) {
    // Totals and closing balance from the already rounded decalitre values.
    const long double in = d.prih + d.vozv_pokup + d.move_in;
    const long double out = d.rash + d.brak + d.vozv_post + d.move_out;
    const long double closing = d.ost0 + d.prih - d.rash - d.vozv_post + d.vozv_pokup - d.brak + d.move_in - d.move_out;
    // Attributes П100000000006 .. П100000000020.
    const long double form11[15] = {d.ost0, 0,      d.prih,      d.prih,     d.vozv_pokup, 0,       d.move_in, in,
                                    d.rash, d.brak, d.vozv_post, d.move_out, out,          closing, 0};
    const long double form12[15] = {d.ost0,    0,  d.prih, 0,      d.prih,      d.vozv_pokup, 0,  d.move_in,
                                    in,        d.rash, d.brak, d.vozv_post, d.move_out, out,  closing};
    xml::Node m = producer.AddChild("Движение");
    m.SetAttr("ПN", "1");
    for (int i = 0; i < 15; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "П1000000000%02d", i + 6);
        m.SetAttr(name, FormatDeclVolume(f11 ? form11[i] : form12[i]));
    }
}

}  // namespace

TOrganization AdjustOrgForXml(const TOrganization& org) {
    TOrganization o = org;
    if (o.Inn.size() >= 10 && o.Inn.compare(0, 10, "0000000000") == 0)
        o.Inn = "1234567890" + text::Mid(o.Inn, 10, 2);
    if (IsBlank(o.adres.kod_reg.str())) o.adres.kod_reg = text::Left(o.Inn, 2);
    if (o.Kpp0 == "000000000") o.Kpp0 = "123456789";
    return o;
}

TLic ChooseDeclLicense(const TOrganization& org, const std::vector<TLic>& rows, TDateTime dB, TDateTime dE) {
    const TLic& own = org.Lic;
    if (!own.SerLic.empty() && !own.NumLic.empty() && own.BegLic != 0 && own.EndLic != 0) return own;
    std::optional<TLic> fromTable;
    for (const TLic& r : rows)
        if (ValidSerLic(r.SerLic) && ValidNumLic(r.NumLic)) fromTable = r;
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
    if (s == "-0.00000") s = "0.00000";
    return s;
}

xml::Document BuildDeclXml(const TDeclXmlInput& in) {
    const TDateTime dB = Kvart_Beg(in.CiKvart, in.CiYear);
    const TDateTime dE = Kvart_End(in.CiKvart, in.CiYear);
    const TOrganization org = AdjustOrgForXml(in.forg);

    xml::Document doc = xml::Document::Create("Файл");
    xml::Node root = doc.Root();
    root.SetAttr("ДатаДок", DateToStr(in.Today));
    root.SetAttr("ВерсФорм", "4.4");
    root.SetAttr("НаимПрог", "Дравенхолт версия " + in.exe_version_);

    xml::Node form = root.AddChild("ФормаОтч");
    form.SetAttr("НомФорм", in.f11 ? "37" : "38");
    form.SetAttr("ПризПериодОтч", std::to_string(Period_Otch(in.CiKvart)));
    form.SetAttr("ГодПериодОтч", std::to_string(in.CiYear));
    if (in.rbKor)
        form.AddChild("Корректирующая").SetAttr("НомерКорр", std::to_string(in.seKor));
    else
        form.AddChild("Первичная");

    xml::Node refs = root.AddChild("Справочники");
    ProizXML(refs, in.Producers, in.f11);
    // Format 4.4 carries no licences of the suppliers.
    for (const TSaler& s : in.Suppliers) XMLPost(refs, s, false);

    xml::Node docNode = root.AddChild("Документ");
    xml::Node orgNode = docNode.AddChild("Организация");
    xml::Node req = orgNode.AddChild("Реквизиты");
    req.SetAttr("Наим", org.SelfName);
    req.SetAttr("ТелОрг", org.NPhone);
    req.SetAttr("EmailОтпр", org.Email);
    AddAddress(req, org.adres, true);
    if (InnUL(org.Inn))
        req.AddChild("ЮЛ").SetAttr("ИННЮЛ", org.Inn).SetAttr("КППЮЛ", org.Kpp0.str());
    else
        req.AddChild("ФЛ").SetAttr("ИННФЛ", org.Inn);

    xml::Node resp = orgNode.AddChild("ОтветЛицо");
    AddPerson(resp, "Руководитель", org.Ruk.RukF, org.Ruk.RukI, org.Ruk.RukO);
    AddPerson(resp, "Главбух", org.Buh.BuhF, org.Buh.BuhI, org.Buh.BuhO);

    if (in.f11) {
        xml::Node act = orgNode.AddChild("Деятельность");
        if (InnUL(org.Inn)) {
            const TLic lic = ChooseDeclLicense(org, in.SelfLicenses, dB, dE);
            xml::Node l = act.AddChild("Лицензируемая").AddChild("Лицензия");
            l.AddChild("ВидДеят", "06");
            l.AddChild("СерНомЛиц", lic.SerLic + " " + lic.NumLic);
            l.AddChild("ДатаНачЛиц", DateToStr(lic.BegLic));
            l.AddChild("ДатаОконЛиц", DateToStr(lic.EndLic));
        } else {
            act.AddChild("Нелицензируемая").AddChild("ВидДеят", "12");
        }
    }

    const bool writeDivisionKpp = InnUL(org.Inn) || !in.chk_1C;
    for (const TDeclXmlDivision& div : in.Divisions) {
        xml::Node vol = docNode.AddChild("ОбъемОборота");
        vol.SetAttr("Наим", text::Trim(div.Adres.name));
        if (writeDivisionKpp) vol.SetAttr("КППЮЛ", div.Adres.kpp.str());
        AddAddress(vol, div.Adres, false);
        int kindNo = 0;
        for (const TDeclXmlKind& kind : div.Kinds) {
            xml::Node ob = vol.AddChild("Оборот");
            ob.SetAttr("ПN", std::to_string(++kindNo));
            ob.SetAttr("П000000000003", kind.Code);
            int prodNo = 0;
            for (const TDeclXmlProducer& pr : kind.Producers) {
                xml::Node sv = ob.AddChild("СведПроизвИмпортер");
                sv.SetAttr("ПN", std::to_string(++prodNo));
                sv.SetAttr("ИдПроизвИмп", pr.ProducerId);
                int supNo = 0;
                for (const TDeclXmlSupplier& su : pr.Suppliers) {
                    xml::Node sn = sv.AddChild("Поставщик");
                    sn.SetAttr("ПN", std::to_string(++supNo));
                    sn.SetAttr("ИдПоставщика", su.SupplierId);
                    for (const TDeclXmlInvoice& inv : su.Invoices) {
                        xml::Node p = sn.AddChild("Поставка");
                        p.SetAttr("П000000000013", DateToStr(inv.Date));
                        p.SetAttr("П000000000014", inv.Number);
                        p.SetAttr("П000000000015", "");
                        p.SetAttr("П000000000016", FormatDeclVolume(inv.Dal));
                    }
                }
                AddMovement(sv, pr.MoveDal.value_or(TDvizenie{}), in.f11);
            }
        }
    }
    return doc;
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
    name += inn + "_0" + std::to_string(Period_Otch(kvart)) + std::to_string(((year % 10) + 10) % 10) + "_" +
            FormatDateTime("ddmmyyyy", date) + "_" + g + ".xml";
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace dh
