/*
 * Walks the declaration data once, top to bottom, and emits elements and attributes through
 * whichever writer is passed in. Declaration drives the other templates: header first, then the
 * reference lists, then the organisation and its turnover by division, kind, producer and
 * supplier. The writer keeps the position in the document, so each Open needs its Close in reverse
 * order, and attributes go in before child elements. The turnover refers to producers and
 * suppliers by identifier only.
 */
#pragma once
// The layout of the declaration file, format 4.4, and the reference elements the older
// formats share with it, written once over a writer with Open, Attr, VolumeAttr,
// TextElement and Close: the direct byte writer of DeclXmlBytes, or TreeWriter below,
// which builds the libxml2 tree the tree writer and the older formats save.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "core/GlobalConst.h"
#include "core/WorkingPeriod.h"
#include "declarations/DeclXmlWriter.h"
#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "register/RegisterRows.h"

namespace dh::decl_layout {

// The elements as libxml2 nodes: under `parent`, or into a document of its own whose root
// the first Open makes.
class TreeWriter {
public:
    // Used for a whole document: the stack starts empty, so the first Open has to come before any
    // Attr, TextElement or Close.
    TreeWriter() = default;
    // Used for adding to an existing tree. The parent stays at the bottom of the stack, so no
    // document is created and Take has nothing to hand over.
    explicit TreeWriter(xml::Node parent) { open_.push_back(parent); }

    // Part of the interface the Declaration template calls; a tree holds only nodes, so there is
    // nothing to add here.
    void Declaration() {}
    void Open(std::string_view name) {
        // With no element open, the name becomes the root of a new document. A second Open at this
        // level would replace the document built so far, so one writer makes one root.
        if (open_.empty()) {
            doc_ = xml::Document::Create(name);
            open_.push_back(doc_.Root());
        } else {
            open_.push_back(open_.back().AddChild(name));
        }
    }
    // Acts on the innermost open element, the top of the stack, as TextElement does; calling it
    // with nothing open is not allowed.
    void Attr(std::string_view name, std::string_view value) { open_.back().SetAttr(name, value); }
    void VolumeAttr(std::string_view name, long double v) { Attr(name, FormatDeclVolume(v)); }
    void TextElement(std::string_view name, std::string_view text) { open_.back().AddChild(name, text); }
    // The name is ignored, since the stack already knows which element ends; it is there for
    // writers that need it for the closing tag.
    void Close(std::string_view) { open_.pop_back(); }

    // Moves the document out, so call it once, after the last Close.
    xml::Document Take() { return std::move(doc_); }

private:
    xml::Document doc_;
    std::vector<xml::Node> open_;
};

// True for an empty string as well; only the space character counts as blank, so a tab is text.
inline bool IsBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Ten characters mean a legal entity. Any other length, including an empty INN, fails the test and
// takes the other branch in the callers.
inline bool InnUL(const std::string& s) { return text::Length(s) == 10; }

// A counter as text, in `buf` of 16 characters.
inline std::string_view Number(char* buf, int v) {
    // The longest int, "-2147483648", takes 11 characters and fits. The result points into `buf`,
    // so it holds only until the buffer is used again.
    const auto [end, ec] = std::to_chars(buf, buf + 16, v);
    return {buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0};
}

// Every address element is written, even when its value is empty. With `blankAsEmpty` a value made
// only of spaces is written as empty text; otherwise the spaces are kept. The organisation's
// address uses the first way, the divisions' addresses the second.
template <class W>
void Address(W& w, const TOrgAdres& a, bool blankAsEmpty) {
    w.Open("АдрОрг");
    auto put = [&](const char* name, const std::string& v) {
        w.TextElement(name, blankAsEmpty && IsBlank(v) ? std::string_view() : std::string_view(v));
    };
    w.TextElement("КодСтраны", "643");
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
    w.Close("АдрОрг");
}

template <class W>
void Person(W& w, const char* name, const std::string& f, const std::string& i, const std::string& o) {
    w.Open(name);
    w.TextElement("Фамилия", f);
    w.TextElement("Имя", i);
    w.TextElement("Отчество", o);
    w.Close(name);
}

// One `ПроизводителиИмпортеры` element: form 11 with INN and KPP as attributes (placeholder
// KPPs 999999999 / 888888888 / 777777777 shorten or blank them), form 12 with a `ЮЛ` or,
// for a 12-character INN, an `ФЛ` child.
template <class W>
void Producer(W& w, const TProducer& p, bool f11) {
    w.Open("ПроизводителиИмпортеры");
    w.Attr("ИДПроизвИмп", p.pId.str());
    w.Attr("П000000000004", p.pName.str());
    const std::string& inn = p.pInn.str();
    const std::string& kpp = p.pKpp.str();
    if (f11) {
        // The KPP attribute is left out entirely for 999999999 and 888888888, while 777777777
        // writes both attributes with empty values.
        if (kpp == "999999999") {
            w.Attr("П000000000005", text::Mid(inn, 1));
        } else if (kpp == "888888888") {
            w.Attr("П000000000005", text::Mid(inn, 2));
        } else if (kpp == "777777777") {
            w.Attr("П000000000005", "");
            w.Attr("П000000000006", "");
        } else {
            w.Attr("П000000000005", inn);
            w.Attr("П000000000006", kpp);
        }
    } else if (text::Length(inn) == 12) {
        w.Open("ФЛ");
        w.Attr("П000000000005", inn);
        w.Close("ФЛ");
    } else {
        w.Open("ЮЛ");
        w.Attr("П000000000005", inn);
        w.Attr("П000000000006", kpp);
        w.Close("ЮЛ");
    }
    w.Close("ПроизводителиИмпортеры");
}

// A licence read from a file without its dates keeps them empty.
inline std::string LicenceDate(TDateTime d) { return d == 0 ? std::string() : DateToStr(d); }

// One `Поставщики` element: empty for a blank name; else key and name, with `licences` a
// `Лицензии` child (holding a `Лицензия` unless the licence was not found), then `ЮЛ` for
// a 10-character INN or `ФЛ` with the INN alone. Format 4.4 writes no licences.
template <class W>
void Supplier(W& w, const TSaler& s, bool licences) {
    w.Open("Поставщики");
    // A nameless supplier still gets its element, but without identifier, licences or INN.
    if (!IsBlank(s.sName.str())) {
        w.Attr("ИдПостав", s.sId.str());
        w.Attr("П000000000007", s.sName.str());
        if (licences) {
            w.Open("Лицензии");
            const TSalLicense& l = s.lic;
            // When the licence was not found, `Лицензии` stays in place as an empty element.
            if (l.RegOrg != kLicenseNotFound) {
                w.Open("Лицензия");
                w.Attr("ИдЛицензии", l.lId.str());
                // Series and number are joined by a comma and then cut to 31 characters, so a long
                // number loses its end.
                w.Attr("П000000000011", text::Left(l.ser.str() + "," + l.num.str(), 31));
                w.Attr("П000000000012", LicenceDate(l.dBeg));
                w.Attr("П000000000013", LicenceDate(l.dEnd));
                w.Attr("П000000000014", l.RegOrg.str());
                w.Close("Лицензия");
            }
            w.Close("Лицензии");
        }
        const std::string& inn = s.sInn.str();
        if (InnUL(inn)) {
            w.Open("ЮЛ");
            w.Attr("П000000000009", inn);
            w.Attr("П000000000010", s.sKpp.str());
            w.Close("ЮЛ");
        } else {
            w.Open("ФЛ");
            w.Attr("П000000000009", inn);
            w.Close("ФЛ");
        }
    }
    w.Close("Поставщики");
}

template <class W>
void Movement(W& w, const TDvizenie& d, bool f11) {
    // Totals and closing balance from the already rounded decalitre values.
    const long double in = d.prih + d.vozv_pokup + d.move_in;
    const long double out = d.rash + d.brak + d.vozv_post + d.move_out;
    const long double closing = d.ost0 + d.prih - d.rash - d.vozv_post + d.vozv_pokup - d.brak + d.move_in - d.move_out;
    // Both arrays follow the order of kNames. Form 12 has an extra zero in fourth place, so its
    // later values sit one place further on: the total in goes to П100000000013 in form 11 and to
    // П100000000014 in form 12, the closing balance to П100000000019 and П100000000020.
    const long double form11[15] = {d.ost0, 0,      d.prih,      d.prih,     d.vozv_pokup, 0,       d.move_in, in,
                                    d.rash, d.brak, d.vozv_post, d.move_out, out,          closing, 0};
    const long double form12[15] = {d.ost0,    0,  d.prih, 0,      d.prih,      d.vozv_pokup, 0,  d.move_in,
                                    in,        d.rash, d.brak, d.vozv_post, d.move_out, out,  closing};
    static const char* const kNames[15] = {"П100000000006", "П100000000007", "П100000000008", "П100000000009",
                                           "П100000000010", "П100000000011", "П100000000012", "П100000000013",
                                           "П100000000014", "П100000000015", "П100000000016", "П100000000017",
                                           "П100000000018", "П100000000019", "П100000000020"};
    w.Open("Движение");
    w.Attr("ПN", "1");
    // All fifteen attributes are written, zeros included; a column added to one form needs its
    // place in both arrays and in kNames.
    for (int i = 0; i < 15; ++i) w.VolumeAttr(kNames[i], f11 ? form11[i] : form12[i]);
    w.Close("Движение");
}

// The whole file of format 4.4.
template <class W>
void Declaration(W& w, const TDeclXmlInput& in) {
    const TDateTime dB = Kvart_Beg(in.CiKvart, in.CiYear);
    const TDateTime dE = Kvart_End(in.CiKvart, in.CiYear);
    // Everything below works on this adjusted copy; the tests on the INN length must use it too,
    // not `in.forg`, so that branch and written value agree.
    const TOrganization org = AdjustOrgForXml(in.forg);
    // One buffer serves all the counters. That works because each number is handed to Attr before
    // the next call of Number overwrites it.
    char nb[16];
    // Needed beside shownDay, whose starting value 0 could equal a real date and would then leave
    // dayText null.
    bool dayShown = false;
    TDateTime shownDay = 0;
    const std::string* dayText = nullptr;
    // A quarter's deliveries fall on a few dozen days, met again under every supplier: each
    // day's text is made once, found by the day's bits.
    std::unordered_map<std::uint64_t, std::string> dayTexts;
    w.Declaration();
    w.Open("Файл");
    w.Attr("ДатаДок", DateToStr(in.Today));
    w.Attr("ВерсФорм", "4.4");
    w.Attr("НаимПрог", "Дравенхолт версия " + in.exe_version_);

    w.Open("ФормаОтч");
    w.Attr("НомФорм", in.f11 ? "37" : "38");
    w.Attr("ПризПериодОтч", Number(nb, Period_Otch(in.CiKvart)));
    w.Attr("ГодПериодОтч", Number(nb, in.CiYear));
    // Only a correction carries a number; a first declaration is marked by an empty element.
    if (in.rbKor) {
        w.Open("Корректирующая");
        w.Attr("НомерКорр", Number(nb, in.seKor));
        w.Close("Корректирующая");
    } else {
        w.Open("Первичная");
        w.Close("Первичная");
    }
    w.Close("ФормаОтч");

    w.Open("Справочники");
    for (const TProducer& p : in.Producers) Producer(w, p, in.f11);
    for (const TSaler& s : in.Suppliers) Supplier(w, s, false);
    w.Close("Справочники");

    w.Open("Документ");
    w.Open("Организация");
    w.Open("Реквизиты");
    w.Attr("Наим", org.SelfName);
    w.Attr("ТелОрг", org.NPhone);
    w.Attr("EmailОтпр", org.Email);
    Address(w, org.adres, true);
    if (InnUL(org.Inn)) {
        w.Open("ЮЛ");
        w.Attr("ИННЮЛ", org.Inn);
        w.Attr("КППЮЛ", org.Kpp0.str());
        w.Close("ЮЛ");
    } else {
        w.Open("ФЛ");
        w.Attr("ИННФЛ", org.Inn);
        w.Close("ФЛ");
    }
    w.Close("Реквизиты");

    w.Open("ОтветЛицо");
    Person(w, "Руководитель", org.Ruk.RukF, org.Ruk.RukI, org.Ruk.RukO);
    Person(w, "Главбух", org.Buh.BuhF, org.Buh.BuhI, org.Buh.BuhO);
    w.Close("ОтветЛицо");

    // Form 12 has no activity section. In form 11 a 10-character INN selects the licensed activity
    // with the licence chosen for the quarter's first and last day, and any other INN the
    // unlicensed one.
    if (in.f11) {
        w.Open("Деятельность");
        if (InnUL(org.Inn)) {
            const TLic lic = ChooseDeclLicense(org, in.SelfLicenses, dB, dE);
            w.Open("Лицензируемая");
            w.Open("Лицензия");
            w.TextElement("ВидДеят", "06");
            // Series and number are separated by a space here, unlike the comma in Supplier.
            w.TextElement("СерНомЛиц", lic.SerLic + " " + lic.NumLic);
            w.TextElement("ДатаНачЛиц", DateToStr(lic.BegLic));
            w.TextElement("ДатаОконЛиц", DateToStr(lic.EndLic));
            w.Close("Лицензия");
            w.Close("Лицензируемая");
        } else {
            w.Open("Нелицензируемая");
            w.TextElement("ВидДеят", "12");
            w.Close("Нелицензируемая");
        }
        w.Close("Деятельность");
    }
    w.Close("Организация");

    // The division's KPP is dropped only when both hold: the INN is not 10 characters long and
    // chk_1C is set.
    const bool writeDivisionKpp = InnUL(org.Inn) || !in.chk_1C;
    for (const TDeclXmlDivision& div : in.Divisions) {
        w.Open("ОбъемОборота");
        w.Attr("Наим", text::Trim(div.Adres.name));
        if (writeDivisionKpp) w.Attr("КППЮЛ", div.Adres.kpp.str());
        Address(w, div.Adres, false);
        // Each level counts from 1 within its parent: kinds restart for every division, producers
        // for every kind and suppliers for every producer.
        int kindNo = 0;
        for (const TDeclXmlKind& kind : div.Kinds) {
            w.Open("Оборот");
            w.Attr("ПN", Number(nb, ++kindNo));
            w.Attr("П000000000003", kind.Code);
            int prodNo = 0;
            for (const TDeclXmlProducer& pr : kind.Producers) {
                w.Open("СведПроизвИмпортер");
                w.Attr("ПN", Number(nb, ++prodNo));
                w.Attr("ИдПроизвИмп", pr.ProducerId);
                int supNo = 0;
                for (const TDeclXmlSupplier& su : pr.Suppliers) {
                    w.Open("Поставщик");
                    w.Attr("ПN", Number(nb, ++supNo));
                    w.Attr("ИдПоставщика", su.SupplierId);
                    for (const TDeclXmlInvoice& inv : su.Invoices) {
                        w.Open("Поставка");
                        // A supplier's deliveries come by day: the day's text is looked up
                        // when the day changes.
                        if (!dayShown || inv.Date != shownDay) {
                            std::uint64_t bits = 0;
                            std::memcpy(&bits, &inv.Date, sizeof bits);
                            // Adds an empty text only when the day is new, and the next line then
                            // fills it. Two moments of one day have different bits and get
                            // separate entries, which costs a little memory but changes no output.
                            const auto [at, added] = dayTexts.try_emplace(bits);
                            if (added) at->second = DateToStr(inv.Date);
                            // Elements of an unordered_map stay where they are when it grows, so
                            // this pointer remains valid while later days are added.
                            dayText = &at->second;
                            shownDay = inv.Date;
                            dayShown = true;
                        }
                        w.Attr("П000000000013", *dayText);
                        w.Attr("П000000000014", inv.Number);
                        w.Attr("П000000000015", "");
                        w.VolumeAttr("П000000000016", inv.Dal);
                        w.Close("Поставка");
                    }
                    w.Close("Поставщик");
                }
                // The movement follows the producer's suppliers, inside the same element. A
                // producer without one gets a default record, so the `Движение` element is always
                // present.
                Movement(w, pr.MoveDal.value_or(TDvizenie{}), in.f11);
                w.Close("СведПроизвИмпортер");
            }
            w.Close("Оборот");
        }
        w.Close("ОбъемОборота");
    }
    w.Close("Документ");
    w.Close("Файл");
}

}  // namespace dh::decl_layout
