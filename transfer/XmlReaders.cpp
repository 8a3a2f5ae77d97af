/*
 * Turns a declaration XML of form 11, 12 or 6 into receipt rows, and reads the organisation and
 * supplier it names. A body reader first loads the reference part into maps keyed by the file's
 * own ids, then walks the turnover blocks down to the delivery lines and resolves producer and
 * supplier ids through those maps. The walks are templates over the node type, because WithRoot
 * may hand them a preloaded full document, a preloaded lean one or a file parsed on the spot.
 * Entry and line faults gather in st.SLErrXML, while a std::exception ends the walk and is caught
 * by the ReadXml functions or their helper.
 */
#include "transfer/XmlReaders.h"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "platform/xml/XmlLean.h"
#include "references/ProductKinds.h"
#include "references/RefLookups.h"
#include "register/RegisterRows.h"
#include "transfer/ImportChecks.h"

namespace dh {

namespace {

// The innermost live TXmlPreloaded of this thread, or null. A document preloaded on one thread is
// not seen by readers on another.
thread_local TXmlPreloaded* gPreloaded = nullptr;

// Calls f with the root of the file's document: the caller's preloaded one (of either
// kind), or the file read now.
template <class F>
auto WithRoot(const std::string& fileName, F&& f) {
    // Names are compared as text, so another spelling of the same path is a miss and the file is
    // parsed again. Exactly one of the two documents is set, hence Doc() may be dereferenced once
    // Lean() is null.
    if (gPreloaded && gPreloaded->FileName() == fileName) {
        if (const xml::LeanDocument* lean = gPreloaded->Lean()) return f(lean->Root());
        return f(gPreloaded->Doc()->Root());
    }
    // The document ends when f returns, so f has to hand back plain values, not nodes of it.
    const xml::LeanDocument doc = LoadLeanXmlFile(fileName);
    return f(doc.Root());
}

// Letter case does not matter: "true" and "True" count, while "1" does not.
template <class N>
bool IsTrue(const N& n, const char* attr) { return text::UpperCase(n.Attr(attr)) == "TRUE"; }

// The list is made at first use and is not emptied here, so faults of successive reads add up
// until a caller clears it.
TStringList& Errors(TProgramState& st) {
    if (!st.SLErrXML) st.SLErrXML = std::make_unique<TStringList>();
    return *st.SLErrXML;
}

// An individual has no KPP in the file, so one is built from the first four characters of the INN:
// "500100732259" gives "500101001".
std::string IndividualKpp(const std::string& inn) { return text::Left(inn, 4) + "01001"; }

// The file's date "dd?mm?yyyy" as "dd.mm.yyyy": the two separators, whatever they are,
// become points; a shorter text gives what it has. Valid while `buf` lives.
struct DayMonthYear {
    // Ten characters are exactly two, a point, two, a point and four. "05-03-2024" becomes
    // "05.03.2024", "05-03" becomes "05.03." and an empty text becomes "..".
    char buf[10];
    std::size_t size = 0;
    explicit DayMonthYear(std::string_view date) {
        auto part = [&](std::size_t from, std::size_t n) {
            // Must come before the subtraction below, which would wrap around for a start beyond
            // the end of the text.
            if (from >= date.size()) return;
            n = std::min(n, date.size() - from);
            date.copy(buf + size, n, from);
            size += n;
        };
        part(0, 2);
        buf[size++] = '.';
        part(3, 2);
        buf[size++] = '.';
        part(6, 4);
    }
    operator std::string_view() const { return {buf, size}; }
};

// Restores an INN that lost its leading zeros and picks the KPP that goes with it;
// `kppOf10` gives the file's KPP of a ten-character INN.
template <class KppOf10>
void ProducerInnKpp(TProducer& p, const std::string& inn, KppOf10 kppOf10) {
    // Eight or nine characters mean lost zeros: the INN is restored and a fixed KPP replaces
    // whatever the file gives. Ten characters take the file's KPP. Any other length keeps the INN
    // but gets an empty KPP, which makes ReadProducers report the entry and leave it out.
    const std::size_t len = text::Length(inn);
    if (len == 8 || len == 9) {
        p.pInn = RestoreInn(inn);
        p.pKpp = len == 8 ? kXmlKppInn8 : kXmlKppInn9;
    } else {
        p.pInn = inn;
        p.pKpp = len == 10 ? kppOf10() : std::string();
    }
}

// State of one body read. The producer and supplier maps must be filled before the first delivery
// line is passed to Line. The program state, row list and database are borrowed and have to
// outlive the reader.
struct Reader {
    TProgramState& st;
    TRowList& rows;
    db::Database& ref;
    int form;
    std::map<std::string, TProducer> producers;
    std::map<std::string, TSaler> salers;
    TStringList handled;
    TPlaceholderProducts placeholders;
    // Forms 11 and 12 start at 1 and drop to 0 at the first delivery line met, so a file without
    // lines counts as failed. Form 6 starts at 0, goes to 1 on an incomplete producer entry and
    // back to 0 at a recipient with a supply.
    int result = 1;
    TXmlFaults faults;  // SLErrXML by text, asked once per faulty entry

    Reader(TProgramState& s, TRowList& r, db::Database& d, int f, int initial)
        : st(s), rows(r), ref(d), form(f), result(initial), faults(Errors(s)) {
        // Asked once per delivery line: a binary search, not a scan.
        handled.SetSorted(true);
    }

    template <class N>
    void ReadProducers(const N& refs) {
        for (const auto& e : refs.Children("ПроизводителиИмпортеры")) {
            TProducer p;
            p.pName = e.Attr("П000000000004");
            // Form 11 keeps INN and KPP on the entry itself. A legal-entity part means another
            // layout, and the exception stops the read before any row is made, since the
            // references come first.
            if (form == 11 && e.FindChild("ЮЛ")) throw xml::XmlError("producer entry with a legal-entity part", e.Line());
            if (form == 12) {
                if (N ul = e.FindChild("ЮЛ")) {
                    ProducerInnKpp(p, ul.AttrOr("П000000000005", ""), [&] { return ul.AttrOr("П000000000006", ""); });
                } else {
                    // Both fixed codes are non-empty, so the entry passes the check below and its
                    // delivery lines are kept.
                    p.pInn = kXmlNoLegalInn;
                    p.pKpp = kXmlNoLegalKpp;
                }
            } else {
                ProducerInnKpp(p, e.AttrOr("П000000000005", ""), [&] { return e.AttrOr("П000000000006", ""); });
            }
            p.pId = e.Attr("ИДПроизвИмп");
            // An incomplete entry stays out of the map. Lines that name its id then find no
            // producer and are dropped too, unless another entry supplies the same id.
            if (p.pInn.empty() || p.pKpp.empty()) {
                CheckXmlProducer(faults, p, e.Line());
                if (form == 6) result = 1;
                continue;
            }
            // A repeated id overwrites the earlier entry, so the last one counts.
            producers[e.Attr("ИДПроизвИмп")] = p;
        }
    }

    template <class N>
    void ReadSalers(const N& refs) {
        for (const auto& e : refs.Children("Поставщики")) {
            TSaler s;
            s.sName = e.Attr("П000000000007");
            // Without this part both codes stay empty and the entry goes to the faults below.
            // Unlike a producer's, a supplier's INN is not restored here.
            if (N ul = e.FindChild("ЮЛ")) {
                s.sInn = ul.AttrOr("П000000000009", "");
                s.sKpp = ul.AttrOr("П000000000010", "");
            }
            s.sId = e.Attr("ИдПостав");
            if (s.sInn.empty() || s.sKpp.empty()) {
                CheckXmlSaler(faults, s, e.Line());
                continue;
            }
            salers[e.Attr("ИдПостав")] = s;
        }
    }

    // The producer of a body block; false when the file's reference part lacks it.
    bool Producer(const std::string& id, TProducer& out) {
        // The id must match the map's key as text. On a miss `out` is left untouched.
        auto it = producers.find(id);
        if (it == producers.end()) return false;
        out = TProducer{};
        // Only INN and KPP go into the lookup. The file's name, with a bare country as address, is
        // used only when the reference does not know the pair.
        out.pInn = it->second.pInn;
        out.pKpp = it->second.pKpp;
        if (!FindProducerByInnKpp(st, ref, out, true, false)) {
            out.pName = it->second.pName;
            out.pAddress = "Россия";
        }
        return true;
    }

    bool Saler(const std::string& id, TSaler& out) {
        // Works as Producer does. After false the caller marks the lines faulty, so a row with a
        // blank supplier never reaches the list. The value returned in `lic` is not used.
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

    // One delivery line; `sal` is shared by the rows of the block.
    // `selfKpp` is one text for the rows of a block, which share it.
    template <class N>
    void Line(const N& line, bool faulty, const std::string& kind, const TProducer& prod, const Shared<TSaler>& sal,
              const SharedText<9>& selfKpp) {
        // Form 6 carries the same four values under other attribute codes; from here on the forms
        // are treated alike.
        const bool f6 = form == 6;
        const char* aDate = f6 ? "П000000000018" : "П200000000013";
        const char* aNum = f6 ? "П000000000019" : "П200000000014";
        const char* aTm = f6 ? "П000000000020" : "П200000000015";
        const char* aVol = f6 ? "П000000000021" : "П200000000016";

        TDeclaration row;
        NullDecl(st, row);
        // Faults are collected instead of returning at once, so that CheckXmlRow below still gets
        // the row with everything that could be read.
        if (!line.HasAttr(aDate) || !line.HasAttr(aNum) || !line.HasAttr(aVol)) faulty = true;
        const std::string date = line.AttrOr(aDate, "");
        const std::string num = line.AttrOr(aNum, "");
        const std::string tm = line.Attr(aTm);
        const std::string volText = line.AttrOr(aVol, "0");
        long double vol = 0;
        // Whatever a failed conversion left in `vol` is discarded; the zero then marks the line
        // faulty.
        if (!TryValFloat(volText, vol)) vol = 0;
        if (num.empty() || volText.empty() || volText == "0" || date.empty()) faulty = true;
        // A volume that reads as nothing or a date that does not convert would make a row
        // of no quantity or of no date: the line is kept out like the other faulty ones.
        if (vol == 0) faulty = true;

        row.DeclNum = num;
        row.TM = tm;
        // The placeholder product has a capacity of 1, so the amount is simply ten times the
        // volume: 2.5 gives an Amount of 25.
        row.Amount = vol * 10;
        row.Vol = vol;
        row.TypeDecl = 1;
        row.RepDate = st.CurDEnd;
        row.SelfKpp = selfKpp;
        row.sal = sal;
        // The temporary lives to the end of this statement, long enough for the view taken of its
        // buffer.
        row.DeclDate = TryStrToDate(DayMonthYear(date)).value_or(0);
        if (row.DeclDate == 0) faulty = true;
        // Runs for faulty lines as well, before any product is set. Whether the row is kept
        // depends on `faulty` alone.
        CheckXmlRow(Errors(st), row, line.Line());
        if (faulty) return;
        // Placed after the return, so a dropped line creates no placeholder in the reference. It
        // must precede the Add, whose key is the EAN13 of the product given here.
        placeholders.Give(st, handled, ref, row, prod, kind);
        rows.Add(row.product->EAN13.str(), new TDecl_Obj{row});
    }

    // The kind code of an Оборот; empty (with its fault line) when the file lacks it.
    template <class N>
    std::string Kind(const N& turn) {
        std::string kind = turn.AttrOr("П000000000003", "");
        // The empty kind does not stop the walk: callers turn it into a faulty mark, so the lines
        // below are still checked but not added.
        if (kind.empty()) Errors(st).Add(XmlFaultLine(turn.Line(), kXmlErrMissingKind));
        return kind;
    }
};

// Form 11 takes the division and supplier from the caller, for all rows alike. Form 12 takes the
// division from each block and the supplier from the file's reference part.
template <class N>
void ReadRetailIn(Reader& r, const N& root, int form, const std::string& selfKpp, const TSaler* saler) {
    N refs = root.Child("Справочники");
    r.ReadProducers(refs);
    if (form == 12) r.ReadSalers(refs);
    const Shared<TSaler> fileSaler = saler ? Shared<TSaler>(*saler) : Shared<TSaler>();
    for (const auto& block : root.Child("Документ").Children("ОбъемОборота")) {
        // A block not flagged as having turnover is skipped whole; if all are, the result stays 1.
        if (!IsTrue(block, "НаличиеОборота")) continue;
        const SharedText<9> kpp(form == 12 ? block.Attr("КППЮЛ") : selfKpp);
        for (const auto& turn : block.Children("Оборот")) {
            const std::string kind = r.Kind(turn);
            for (const auto& pr : turn.Children("СведПроизвИмпорт")) {
                TProducer prod;
                const bool prodOk = r.Producer(pr.Attr("ИдПроизвИмп"), prod);
                const bool base = kind.empty() || !prodOk;
                if (form == 11) {
                    for (const auto& line : pr.Child("Поставщик").Children()) {
                        // Zero means that a delivery line was met, not that a row was added: Line
                        // may still drop it.
                        r.result = 0;
                        r.Line(line, base, kind, prod, fileSaler, kpp);
                    }
                } else {
                    for (const auto& sup : pr.Children("Поставщик")) {
                        TSaler sal;
                        const bool salOk = r.Saler(sup.Attr("ИдПоставщика"), sal);
                        // One supplier record serves all lines of this supplier block; `sal` is
                        // not used after the move.
                        const Shared<TSaler> shared(std::move(sal));
                        for (const auto& line : sup.Children()) {
                            r.result = 0;
                            r.Line(line, base || !salOk, kind, prod, shared, kpp);
                        }
                    }
                }
            }
        }
    }
}

int ReadRetail(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref, int form,
               const std::string& selfKpp, const TSaler* saler) {
    Reader r(st, rows, ref, form, 1);
    try {
        WithRoot(fileName, [&](const auto& root) {
            ReadRetailIn(r, root, form, selfKpp, saler);
            return 0;
        });
    } catch (const std::exception&) {
        // Rows appended before the exception stay in `rows`.
        return 1;
    }
    return r.result;
}

template <class N>
bool ReadOrgIn(const N& root, int form, std::string& inn, std::string& kpp) {
    // A form 6 file is made by the supplier, so the organisation sought is the recipient in the
    // reference part, not the one under Документ.
    if (form == 6) {
        N refs = root.FindChild("Справочники");
        if (!refs) return true;
        N contr = refs.FindChild("Контрагенты");
        if (!contr) return false;
        N res = contr.FindChild("Резидент");
        if (!res) return false;
        if (N ul = res.FindChild("ЮЛ")) {
            inn = ul.Attr("П000000000009");
            kpp = ul.Attr("П000000000010");
            return true;
        }
        if (N fl = res.FindChild("ФЛ")) {
            inn = fl.Attr("П000000000009");
            kpp = IndividualKpp(inn);
            return true;
        }
        return false;
    }
    N docNode = root.FindChild("Документ");
    if (!docNode) return false;
    bool result = false;
    if (N req = docNode.Child("Организация").FindChild("Реквизиты")) {
        if (form == 12) {
            if (N ul = req.FindChild("ЮЛ")) {
                inn = ul.Attr("ИННЮЛ");
                result = true;
            } else if (N fl = req.FindChild("ФЛ")) {
                inn = fl.Attr("ИННФЛ");
                kpp = IndividualKpp(inn);
                // Returns without looking at the blocks, because the KPP is already derived from
                // the INN. A legal entity goes on to them for its KPP.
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
    // Each flagged block overwrites the KPP, so with several divisions the last one stays.
    for (const auto& block : docNode.Children("ОбъемОборота"))
        if (IsTrue(block, "НаличиеОборота")) kpp = block.Attr("КППЮЛ");
    return result;
}

// The supplier's part of the file into `saler`; false when the reference lookup is to be
// left out (the part is missing or faulty).
template <class N>
bool ReadSalerIn(TProgramState& st, const N& root, int form, TSaler& saler) {
    // Passed on as the line number when the file has no organisation part to point at.
    int line = -1;
    if (form == 6) {
        N docNode = root.Child("Документ");
        N org = docNode.FindChild("Организация");
        if (org) {
            line = org.Line();
            N req = org.Child("Реквизиты");
            saler.sInn = req.Attr("ИННЮЛ");
            saler.sName = req.Attr("НаимЮЛ");
        }
        // INN and name come from the organisation's details, the KPP from the blocks flagged as
        // having supplies; the last such block counts.
        for (const auto& block : docNode.Children("ОбъемОборота"))
            if (IsTrue(block, "НаличиеПоставки")) saler.sKpp = block.Attr("КППЮЛ");
        if (!org || saler.sInn.empty() || saler.sKpp.empty()) {
            CheckXmlSaler(Errors(st), saler, line);
            return false;
        }
    } else {
        // A missing part returns false without a fault line; only a legal-entity part with an
        // empty code is reported.
        N refs = root.FindChild("Справочники");
        if (!refs) return false;
        N sup = refs.FindChild("Поставщики");
        if (!sup) return false;
        saler.sName = sup.Attr("П000000000007");
        N ul = sup.FindChild("ЮЛ");
        if (!ul) return false;
        saler.sInn = ul.AttrOr("П000000000009", "");
        saler.sKpp = ul.AttrOr("П000000000010", "");
        if (saler.sInn.empty() || saler.sKpp.empty()) {
            CheckXmlSaler(Errors(st), saler, ul.Line());
            return false;
        }
    }
    return true;
}

template <class N>
void ReadForm6In(Reader& r, const N& root, const std::string& selfKpp, const TSaler& saler) {
    // Must come first, as the body below resolves its producers through this map.
    r.ReadProducers(root.Child("Справочники"));
    const Shared<TSaler> sal(saler);
    const SharedText<9> kpp(selfKpp);
    for (const auto& block : root.Child("Документ").Children("ОбъемОборота")) {
        for (const auto& turn : block.Children("Оборот")) {
            const std::string kind = r.Kind(turn);
            for (const auto& pr : turn.Children("СведПроизвИмпорт")) {
                // Ids are compared as numbers: "01" is the entry "1".
                const std::string id = std::to_string(std::stoi(pr.Attr("ИдПроизвИмп")));
                TProducer prod;
                // With an empty kind the producer is not looked up at all; `prod` stays blank and
                // the lines are faulty anyway.
                const bool base = kind.empty() || !r.Producer(id, prod);
                if (!pr.FindChild("Получатель")) continue;
                for (const auto& recipient : pr.Children()) {
                    // Also clears a 1 left by an incomplete producer entry, even if the lines that
                    // follow are dropped.
                    if (recipient.FindChild("Поставка")) r.result = 0;
                    for (const auto& line : recipient.Children()) r.Line(line, base, kind, prod, sal, kpp);
                }
            }
        }
    }
}

} // namespace

// Only the address of the document is kept, so it must outlive this object. The previous preload
// is remembered, which lets scopes nest.
TXmlPreloaded::TXmlPreloaded(const std::string& fileName, const xml::Document& doc)
    : fileName_(fileName), doc_(&doc), outer_(gPreloaded) {
    gPreloaded = this;
}

TXmlPreloaded::TXmlPreloaded(const std::string& fileName, const xml::LeanDocument& doc)
    : fileName_(fileName), lean_(&doc), outer_(gPreloaded) {
    gPreloaded = this;
}

// Puts the outer preload back, so nested objects must end in reverse order and on the thread that
// made them.
TXmlPreloaded::~TXmlPreloaded() { gPreloaded = outer_; }

xml::LeanDocument LoadLeanXmlFile(const std::string& fileName) {
    // A supplier's file is outside text: one carrying a document type (and so possibly
    // entities) is refused outright rather than read with its entities left in.
    static const xml::LeanDocument::Options options{{}, true};
    xml::LeanDocument::Failure failure = xml::LeanDocument::Failure::None;
    xml::XmlIssue issue;
    auto doc = xml::LeanDocument::ReadFile(fileName, options, &failure, &issue);
    if (doc) return std::move(*doc);
    // The first three failures have no place in the text to point at; the remaining ones carry the
    // parser's message and line.
    switch (failure) {
    case xml::LeanDocument::Failure::Open: throw xml::XmlError("XML file " + fileName + " cannot be opened");
    case xml::LeanDocument::Failure::Read: throw xml::XmlError("XML file " + fileName + " cannot be read");
    case xml::LeanDocument::Failure::Refused: throw xml::XmlError("XML file " + fileName + " carries a document type");
    default: throw xml::XmlError("XML file " + fileName + " cannot be read: " + issue.text, issue.line);
    }
}

void TPlaceholderProducts::Give(TProgramState& st, TStringList& handled, db::Database& ref, TDeclaration& row,
                                const TProducer& prod, const std::string& code) {
    // Every listed field is compared, so producers that differ only in name or address get
    // separate entries.
    auto same = [&](const Entry& e) {
        return e.code == code && e.prod.pId == prod.pId && e.prod.pInn == prod.pInn && e.prod.pKpp == prod.pKpp &&
               e.prod.pName == prod.pName && e.prod.pAddress == prod.pAddress;
    };
    // Consecutive lines mostly share producer and kind, so the last entry is tried before a key is
    // built. It is held as an index because growing the vector moves its entries; the bound check
    // covers the first call.
    Entry* e = last_ < entries_.size() && same(entries_[last_]) ? &entries_[last_] : nullptr;
    if (!e) {
        // The separator keeps the fields apart: without it "1" with "23" and "12" with "3" would
        // give the same key.
        const std::string key = code + '\x1f' + prod.pId.str() + '\x1f' + prod.pInn.str() + '\x1f' + prod.pKpp.str() +
                                '\x1f' + prod.pName.str() + '\x1f' + prod.pAddress.str();
        // The size before the push is the index the new entry will get. Entries are never removed,
        // so stored indexes stay right.
        auto [it, added] = index_.emplace(key, entries_.size());
        if (added) entries_.push_back(Entry{prod, code, 0, {}});
        last_ = it->second;
        e = &entries_[last_];
    }
    // Lines one and two each call CreatePlaceholderProduct; line three and later take the record
    // kept from line two.
    if (e->calls >= 2) {
        row.product = e->product;
        return;
    }
    // These fields have to be filled before CreatePlaceholderProduct is called with the row.
    TProduction& p = row.product.Edit();
    p.prod = prod;
    p.FNSCode = code;
    p.AlcVol = 1;
    p.Capacity = 1;
    CreatePlaceholderProduct(st, handled, ref, row);
    e->product = row.product;
    ++e->calls;
}

bool ReadXmlOrg(int form, const std::string& fileName, std::string& inn, std::string& kpp) {
    // Cleared first so that values from an earlier file cannot survive a failure. A false result
    // may still leave an INN that was read before the missing part.
    inn.clear();
    kpp.clear();
    try {
        return WithRoot(fileName, [&](const auto& root) { return ReadOrgIn(root, form, inn, kpp); });
    } catch (const std::exception&) {
        return false;
    }
}

// The result is true on every path. A caller has to look at `saler` itself, which may be filled in
// part if reading stopped midway.
bool ReadXmlSaler(TProgramState& st, db::Database& ref, int form, const std::string& fileName, TSaler& saler) {
    try {
        if (!WithRoot(fileName, [&](const auto& root) { return ReadSalerIn(st, root, form, saler); })) return true;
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
    // The null supplier makes the rows take theirs from the file, and `selfKpp` has no effect
    // because each block names its division.
    return ReadRetail(st, rows, fileName, ref, 12, selfKpp, nullptr);
}

int ReadXmlForm6(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref,
                 const std::string& selfKpp, const TSaler& saler) {
    // Starts at 0, so a file without supplies is still a successful read. A producer id that is
    // not a number throws and gives 1.
    Reader r(st, rows, ref, 6, 0);
    try {
        WithRoot(fileName, [&](const auto& root) {
            ReadForm6In(r, root, selfKpp, saler);
            return 0;
        });
    } catch (const std::exception&) {
        return 1;
    }
    return r.result;
}

} // namespace dh
