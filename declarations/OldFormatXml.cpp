/*
 * Fills an xml tree the caller owns: the header is set directly on the root and its child, while
 * producers and suppliers go through decl_layout, which holds their element layout. The list
 * functions call the single-element ones in vector order, so an empty list writes nothing.
 */
#include "declarations/OldFormatXml.h"

#include "core/WorkingPeriod.h"
#include "declarations/DeclLayout.h"
#include "platform/text/Text.h"
#include "register/RegisterRows.h"

namespace dh {

std::string OldFormNumber(bool f11, bool f43) {
    std::string n = f11 ? "11" : "12";
    // With f11 true and f43 false, "11" gains the suffix; with f43 true it stays bare.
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
    // Exactly one of the two children is written; nKor is ignored unless kor is set.
    if (kor)
        form.AddChild("Корректирующая").SetAttr("НомерКорр", std::to_string(nKor));
    else
        form.AddChild("Первичная");
}

void XMLPoizvImp(xml::Node refs, const TProducer& p, bool f11) {
    decl_layout::TreeWriter w(refs);
    decl_layout::Producer(w, p, f11);
}

void ProizXML(xml::Node refs, const std::vector<TProducer>& producers, bool f11) {
    for (const TProducer& p : producers) XMLPoizvImp(refs, p, f11);
}

void XMLPost(xml::Node refs, const TSaler& s, bool licences) {
    decl_layout::TreeWriter w(refs);
    decl_layout::Supplier(w, s, licences);
}

void PostXML(xml::Node refs, const std::vector<TSaler>& suppliers, bool f11) {
    // The form flag becomes the licences switch here; a caller needing another pairing calls
    // XMLPost itself.
    for (const TSaler& s : suppliers) XMLPost(refs, s, f11);
}

}  // namespace dh
