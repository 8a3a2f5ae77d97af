#include "transfer/XmlReaders.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "references/ProductKinds.h"
#include "references/RefLookups.h"
#include "register/RegisterRows.h"
#include "transfer/ImportChecks.h"

namespace dh {

namespace {

using xml::Node;

// A supplier's file is outside text: one carrying a document type (and so possibly
// entities) is refused outright rather than read with its entities left in.
thread_local TXmlPreloaded* gPreloaded = nullptr;

xml::Document LoadFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw xml::XmlError("XML file " + fileName + " cannot be opened");
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string bytes = buf.str();
    if (bytes.find("<!DOCTYPE") != std::string::npos || bytes.find("<!ENTITY") != std::string::npos)
        throw xml::XmlError("XML file " + fileName + " carries a document type");
    xml::XmlIssue issue;
    auto doc = xml::Document::Parse(bytes, &issue);
    if (!doc || doc->Root().IsNull())
        throw xml::XmlError("XML file " + fileName + " cannot be read: " + issue.text, issue.line);
    return std::move(*doc);
}

// The document of a file: the caller's preloaded one, or the file read now.
struct Loaded {
    std::unique_ptr<xml::Document> own;
    const xml::Document* doc = nullptr;
    Node Root() const { return doc->Root(); }
};

Loaded Load(const std::string& fileName) {
    Loaded l;
    if (gPreloaded && gPreloaded->FileName() == fileName) {
        l.doc = &gPreloaded->Doc();
        return l;
    }
    l.own = std::make_unique<xml::Document>(LoadFile(fileName));
    l.doc = l.own.get();
    return l;
}

bool IsTrue(const Node& n, const char* attr) { return text::UpperCase(n.Attr(attr)) == "TRUE"; }

TStringList& Errors(TProgramState& st) {
    if (!st.SLErrXML) st.SLErrXML = std::make_unique<TStringList>();
    return *st.SLErrXML;
}

std::string IndividualKpp(const std::string& inn) { return text::Left(inn, 4) + "01001"; }

// Restores an INN that lost its leading zeros and picks the KPP that goes with it;
// `kppOf10` gives the file's KPP of a ten-character INN.
template <class KppOf10>
void ProducerInnKpp(TProducer& p, const std::string& inn, KppOf10 kppOf10) {
    const std::size_t len = text::Length(inn);
    if (len == 8 || len == 9) {
        p.pInn = RestoreInn(inn);
        p.pKpp = len == 8 ? kXmlKppInn8 : kXmlKppInn9;
    } else {
        p.pInn = inn;
        p.pKpp = len == 10 ? kppOf10() : std::string();
    }
}

struct Reader {
    TProgramState& st;
    TRowList& rows;
    db::Database& ref;
    int form;
    std::map<std::string, TProducer> producers;
    std::map<std::string, TSaler> salers;
    TStringList handled;
    int result = 1;

    Reader(TProgramState& s, TRowList& r, db::Database& d, int f, int initial)
        : st(s), rows(r), ref(d), form(f), result(initial) {
        // Asked once per delivery line: a binary search, not a scan.
        handled.SetSorted(true);
    }

    void ReadProducers(const Node& refs) {
        for (const Node& e : refs.Children("ПроизводителиИмпортеры")) {
            TProducer p;
            p.pName = e.Attr("П000000000004");
            if (form == 11 && e.FindChild("ЮЛ")) throw xml::XmlError("producer entry with a legal-entity part", e.Line());
            if (form == 12) {
                if (Node ul = e.FindChild("ЮЛ")) {
                    ProducerInnKpp(p, ul.AttrOr("П000000000005", ""), [&] { return ul.AttrOr("П000000000006", ""); });
                } else {
                    p.pInn = kXmlNoLegalInn;
                    p.pKpp = kXmlNoLegalKpp;
                }
            } else {
                ProducerInnKpp(p, e.AttrOr("П000000000005", ""), [&] { return e.AttrOr("П000000000006", ""); });
            }
            p.pId = e.Attr("ИДПроизвИмп");
            if (p.pInn.empty() || p.pKpp.empty()) {
                CheckXmlProducer(Errors(st), p, e.Line());
                if (form == 6) result = 1;
                continue;
            }
            producers[e.Attr("ИДПроизвИмп")] = p;
        }
    }

    void ReadSalers(const Node& refs) {
        for (const Node& e : refs.Children("Поставщики")) {
            TSaler s;
            s.sName = e.Attr("П000000000007");
            if (Node ul = e.FindChild("ЮЛ")) {
                s.sInn = ul.AttrOr("П000000000009", "");
                s.sKpp = ul.AttrOr("П000000000010", "");
            }
            s.sId = e.Attr("ИдПостав");
            if (s.sInn.empty() || s.sKpp.empty()) {
                CheckXmlSaler(Errors(st), s, e.Line());
                continue;
            }
            salers[e.Attr("ИдПостав")] = s;
        }
    }

    // The producer of a body block; false when the file's reference part lacks it.
    bool Producer(const std::string& id, TProducer& out) {
        auto it = producers.find(id);
        if (it == producers.end()) return false;
        out = TProducer{};
        out.pInn = it->second.pInn;
        out.pKpp = it->second.pKpp;
        if (!FindProducerByInnKpp(st, ref, out, true, false)) {
            out.pName = it->second.pName;
            out.pAddress = "Россия";
        }
        return true;
    }

    bool Saler(const std::string& id, TSaler& out) {
        auto it = salers.find(id);
        if (it == salers.end()) return false;
        out = TSaler{};
        out.sInn = it->second.sInn;
        out.sKpp = it->second.sKpp;
        bool lic = false;
        if (!FindSalerByInnKpp(st, ref, out, lic, true, false)) {
            out.sName = it->second.sName;
            out.sAddress = "Россия";
        }
        return true;
    }

    void Line(const Node& line, bool faulty, const std::string& kind, const TProducer& prod, const TSaler& sal,
              const std::string& selfKpp) {
        const bool f6 = form == 6;
        const char* aDate = f6 ? "П000000000018" : "П200000000013";
        const char* aNum = f6 ? "П000000000019" : "П200000000014";
        const char* aTm = f6 ? "П000000000020" : "П200000000015";
        const char* aVol = f6 ? "П000000000021" : "П200000000016";

        TDeclaration row;
        NullDecl(st, row);
        if (!line.HasAttr(aDate) || !line.HasAttr(aNum) || !line.HasAttr(aVol)) faulty = true;
        const std::string date = line.AttrOr(aDate, "");
        const std::string num = line.AttrOr(aNum, "");
        const std::string tm = line.Attr(aTm);
        const std::string volText = line.AttrOr(aVol, "0");
        long double vol = 0;
        if (!TryValFloat(volText, vol)) vol = 0;
        if (num.empty() || volText.empty() || volText == "0" || date.empty()) faulty = true;
        // A volume that reads as nothing or a date that does not convert would make a row
        // of no quantity or of no date: the line is kept out like the other faulty ones.
        if (vol == 0) faulty = true;

        row.DeclNum = num;
        row.TM = tm;
        row.Amount = vol * 10;
        row.Vol = vol;
        TProduction& p = row.product.Edit();
        p.AlcVol = 1;
        p.Capacity = 1;
        p.prod = prod;
        p.FNSCode = kind;
        row.TypeDecl = 1;
        row.RepDate = st.CurDEnd;
        row.SelfKpp = selfKpp;
        row.sal = sal;
        const std::string rebuilt = date.substr(0, 2) + "." + (date.size() > 3 ? date.substr(3, 2) : "") + "." +
                                    (date.size() > 6 ? date.substr(6, 4) : "");
        row.DeclDate = TryStrToDate(rebuilt).value_or(0);
        if (row.DeclDate == 0) faulty = true;
        CheckXmlRow(Errors(st), row, line.Line());
        if (faulty) return;
        CreatePlaceholderProduct(st, handled, ref, row);
        rows.Add(row.product->EAN13.str(), new TDecl_Obj{row});
    }

    // The kind code of an Оборот; empty (with its fault line) when the file lacks it.
    std::string Kind(const Node& turn) {
        std::string kind = turn.AttrOr("П000000000003", "");
        if (kind.empty()) Errors(st).Add(XmlFaultLine(turn.Line(), kXmlErrMissingKind));
        return kind;
    }
};

int ReadRetail(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref, int form,
               const std::string& selfKpp, const TSaler* saler) {
    Reader r(st, rows, ref, form, 1);
    try {
        const Loaded doc = Load(fileName);
        Node root = doc.Root();
        Node refs = root.Child("Справочники");
        r.ReadProducers(refs);
        if (form == 12) r.ReadSalers(refs);
        for (const Node& block : root.Child("Документ").Children("ОбъемОборота")) {
            if (!IsTrue(block, "НаличиеОборота")) continue;
            const std::string kpp = form == 12 ? block.Attr("КППЮЛ") : selfKpp;
            for (const Node& turn : block.Children("Оборот")) {
                const std::string kind = r.Kind(turn);
                for (const Node& pr : turn.Children("СведПроизвИмпорт")) {
                    TProducer prod;
                    const bool prodOk = r.Producer(pr.Attr("ИдПроизвИмп"), prod);
                    const bool base = kind.empty() || !prodOk;
                    if (form == 11) {
                        for (const Node& line : pr.Child("Поставщик").Children()) {
                            r.result = 0;
                            r.Line(line, base, kind, prod, *saler, kpp);
                        }
                    } else {
                        for (const Node& sup : pr.Children("Поставщик")) {
                            TSaler sal;
                            const bool salOk = r.Saler(sup.Attr("ИдПоставщика"), sal);
                            for (const Node& line : sup.Children()) {
                                r.result = 0;
                                r.Line(line, base || !salOk, kind, prod, sal, kpp);
                            }
                        }
                    }
                }
            }
        }
    } catch (const std::exception&) {
        return 1;
    }
    return r.result;
}

} // namespace

TXmlPreloaded::TXmlPreloaded(const std::string& fileName, const xml::Document& doc)
    : fileName_(fileName), doc_(doc), outer_(gPreloaded) {
    gPreloaded = this;
}

TXmlPreloaded::~TXmlPreloaded() { gPreloaded = outer_; }

bool ReadXmlOrg(int form, const std::string& fileName, std::string& inn, std::string& kpp) {
    inn.clear();
    kpp.clear();
    try {
        const Loaded doc = Load(fileName);
        Node root = doc.Root();
        if (form == 6) {
            Node refs = root.FindChild("Справочники");
            if (!refs) return true;
            Node contr = refs.FindChild("Контрагенты");
            if (!contr) return false;
            Node res = contr.FindChild("Резидент");
            if (!res) return false;
            if (Node ul = res.FindChild("ЮЛ")) {
                inn = ul.Attr("П000000000009");
                kpp = ul.Attr("П000000000010");
                return true;
            }
            if (Node fl = res.FindChild("ФЛ")) {
                inn = fl.Attr("П000000000009");
                kpp = IndividualKpp(inn);
                return true;
            }
            return false;
        }
        Node docNode = root.FindChild("Документ");
        if (!docNode) return false;
        bool result = false;
        if (Node req = docNode.Child("Организация").FindChild("Реквизиты")) {
            if (form == 12) {
                if (Node ul = req.FindChild("ЮЛ")) {
                    inn = ul.Attr("ИННЮЛ");
                    result = true;
                } else if (Node fl = req.FindChild("ФЛ")) {
                    inn = fl.Attr("ИННФЛ");
                    kpp = IndividualKpp(inn);
                    return true;
                } else {
                    return false;
                }
            } else {
                inn = req.Attr("ИННЮЛ");
                result = true;
            }
        }
        if (!docNode.FindChild("ОбъемОборота")) return false;
        for (const Node& block : docNode.Children("ОбъемОборота"))
            if (IsTrue(block, "НаличиеОборота")) kpp = block.Attr("КППЮЛ");
        return result;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadXmlSaler(TProgramState& st, db::Database& ref, int form, const std::string& fileName, TSaler& saler) {
    try {
        const Loaded doc = Load(fileName);
        Node root = doc.Root();
        int line = -1;
        if (form == 6) {
            Node docNode = root.Child("Документ");
            Node org = docNode.FindChild("Организация");
            if (org) {
                line = org.Line();
                Node req = org.Child("Реквизиты");
                saler.sInn = req.Attr("ИННЮЛ");
                saler.sName = req.Attr("НаимЮЛ");
            }
            for (const Node& block : docNode.Children("ОбъемОборота"))
                if (IsTrue(block, "НаличиеПоставки")) saler.sKpp = block.Attr("КППЮЛ");
            if (!org || saler.sInn.empty() || saler.sKpp.empty()) {
                CheckXmlSaler(Errors(st), saler, line);
                return true;
            }
        } else {
            Node refs = root.FindChild("Справочники");
            if (!refs) return true;
            Node sup = refs.FindChild("Поставщики");
            if (!sup) return true;
            saler.sName = sup.Attr("П000000000007");
            Node ul = sup.FindChild("ЮЛ");
            if (!ul) return true;
            saler.sInn = ul.AttrOr("П000000000009", "");
            saler.sKpp = ul.AttrOr("П000000000010", "");
            if (saler.sInn.empty() || saler.sKpp.empty()) {
                CheckXmlSaler(Errors(st), saler, ul.Line());
                return true;
            }
        }
        const std::string name = saler.sName;
        bool lic = false;
        // A supplier the reference lacks keeps the file's name rather than the not-found text.
        if (!FindSalerByInnKpp(st, ref, saler, lic, true, false)) saler.sName = name;
    } catch (const std::exception&) {
    }
    return true;
}

int ReadXmlForm11(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref,
                  const std::string& selfKpp, const TSaler& saler, TDateTime /*workDate*/) {
    return ReadRetail(st, rows, fileName, ref, 11, selfKpp, &saler);
}

int ReadXmlForm12(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref,
                  const std::string& selfKpp, TDateTime /*workDate*/) {
    return ReadRetail(st, rows, fileName, ref, 12, selfKpp, nullptr);
}

int ReadXmlForm6(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref,
                 const std::string& selfKpp, const TSaler& saler) {
    Reader r(st, rows, ref, 6, 0);
    try {
        const Loaded doc = Load(fileName);
        Node root = doc.Root();
        r.ReadProducers(root.Child("Справочники"));
        for (const Node& block : root.Child("Документ").Children("ОбъемОборота")) {
            for (const Node& turn : block.Children("Оборот")) {
                const std::string kind = r.Kind(turn);
                for (const Node& pr : turn.Children("СведПроизвИмпорт")) {
                    // Ids are compared as numbers: "01" is the entry "1".
                    const std::string id = std::to_string(std::stoi(pr.Attr("ИдПроизвИмп")));
                    TProducer prod;
                    const bool base = kind.empty() || !r.Producer(id, prod);
                    if (!pr.FindChild("Получатель")) continue;
                    for (const Node& recipient : pr.Children()) {
                        if (recipient.FindChild("Поставка")) r.result = 0;
                        for (const Node& line : recipient.Children()) r.Line(line, base, kind, prod, saler, selfKpp);
                    }
                }
            }
        }
    } catch (const std::exception&) {
        return 1;
    }
    return r.result;
}

} // namespace dh
