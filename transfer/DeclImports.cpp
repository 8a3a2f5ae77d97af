/*
 * Imports an XML declaration into the register, either its closing balances alone or its
 * deliveries, sales and opening balances. Both imports check the file with Load and ReadHeader,
 * open a joint transaction over the declaration and reference databases, fill the lists of a Run
 * from the reference section, and let EachProducer hand every producer block to a callback that
 * builds rows. The rows wait in memory until Run::Store inserts and commits them. Guarded turns
 * exceptions into an error text, and RunCommand adds the file dialog, the restore point and the
 * messages.
 */
#include "transfer/DeclImports.h"

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/WorkingPeriod.h"
#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "references/ProductKinds.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RegisterWrites.h"

namespace dh {

namespace {

using xml::Node;

// A fault of the file or of the store, worded for the user.
struct ImportFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives nothing for a line of 0 or less, so a fault without a known position reads as a plain
// sentence.
std::string LineText(int line) { return line > 0 ? " (строка " + std::to_string(line) + ")" : std::string(); }

xml::Document Load(const std::string& file) {
    // Binary mode hands the parser the bytes unchanged, which a UTF-16 file needs.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ImportFault("Файл не открывается: " + file);
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string bytes = buf.str();
    xml::XmlIssue issue;
    auto doc = xml::Document::Parse(bytes, &issue);
    // Outside text: a document type (and so possibly entities) is refused outright, as the
    // parser saw it (the bytes of a UTF-16 file do not spell "<!DOCTYPE").
    if (doc && doc->HasDocumentType()) throw ImportFault("Файл содержит описание типа документа и не загружается");
    if (!doc || doc->Root().IsNull()) throw ImportFault("Файл не является документом XML" + LineText(issue.line));
    return std::move(*doc);
}

// A block without the attribute counts as having no turnover. Case does not matter, so "true" and
// "True" both pass.
bool Present(const Node& block) {
    const std::string v = text::UpperCase(block.AttrOr("НаличиеОборота", ""));
    return v == "TRUE" || v == "1";
}

// A date of the file as dd.mm.yyyy; nullopt when it does not convert.
std::optional<TDateTime> FileDate(const std::string& s) {
    // Ten characters are needed because substr throws when its start lies past the end. The
    // separators at positions 2 and 5 are not looked at and text after the year is dropped, so
    // "31-03-2024 10:00" reads as 31.03.2024.
    if (s.size() < 10) return std::nullopt;
    return TryStrToDate(s.substr(0, 2) + "." + s.substr(3, 2) + "." + s.substr(6, 4));
}

// Text that is not a number counts as zero, and the callers skip zero volumes, so such an entry
// makes no row instead of stopping the import.
long double Number(const Node& n, const char* attr) {
    long double v = 0;
    if (!TryValFloat(n.Attr(attr), v)) v = 0;
    return v;
}

// The header: form, quarter and year. Unknown values stop the import.
struct Header {
    // 0 means that no known form was found; ReadHeader never returns it.
    int form = 0;
    int kvart = 0;
    int year = 0;
};

Header ReadHeader(const Node& root) {
    Header h;
    Node f = root.FindChild("ФормаОтч");
    if (!f) throw ImportFault("В файле нет сведений о форме декларации (ФормаОтч)");
    const std::string num = f.Attr("НомФорм");
    // The form is found anywhere in the text. If both numbers occur, the second test overrides the
    // first and the form is 12.
    if (num.find("11") != std::string::npos) h.form = 11;
    if (num.find("12") != std::string::npos) h.form = 12;
    if (h.form == 0) throw ImportFault("Форма декларации \"" + num + "\" не загружается: ожидается 11 или 12");
    // The codes 3, 6 and 9 give quarters 1 to 3, but the fourth quarter is coded 0 and not 12.
    const std::string period = text::Trim(f.Attr("ПризПериодОтч"));
    if (period == "3") h.kvart = 1;
    else if (period == "6") h.kvart = 2;
    else if (period == "9") h.kvart = 3;
    else if (period == "0") h.kvart = 4;
    else throw ImportFault("Неизвестный код периода \"" + period + "\"" + LineText(f.Line()));
    // The year is limited before the callers build quarter dates from it.
    if (!TryValInt(f.Attr("ГодПериодОтч"), h.year) || h.year < 1900 || h.year > 9999)
        throw ImportFault("Неверный год периода" + LineText(f.Line()));
    return h;
}

// Restores an 8- or 9-character INN of form 11 and gives its placeholder KPP.
void Form11ProducerInnKpp(const Node& e, TProizvXML& p) {
    const std::string inn = e.Attr("П000000000005");
    // An INN of 8 characters gets KPP 888888888 and one of 9 gets 999999999, so the file's own KPP
    // is not used for them. Ten characters are taken as they stand together with the file's KPP.
    // With another length only the INN is set.
    const std::size_t len = text::Length(inn);
    if (len == 8 || len == 9) {
        p.pInn = RestoreInn(inn);
        p.pKpp = len == 8 ? "888888888" : "999999999";
    } else if (len == 10) {
        p.pInn = inn;
        p.pKpp = e.Attr("П000000000006");
    } else {
        p.pInn = inn;
    }
}

// One import run: the rows made, the lists of the file's entries, the transactions.
struct Run {
    TProgramState& st;
    db::Database& main;
    // Both imports pass tx.Other() here, the reference database as seen through the joint
    // transaction. Look-ups and placeholder products must write through it, or their rows would
    // not be committed or rolled back with the register rows. A Run must therefore not outlive its
    // transaction.
    db::Database& ref;
    // May be null; Text, Steps and Step then do nothing.
    Progress* bar;
    Header head;
    // Keyed by the producer id used inside the file. It has to be filled from the reference
    // section before EachProducer runs, because Producer stops the import on an id it cannot find.
    std::map<std::string, TProizvXML> producers;
    // Keyed by the file's supplier id. Only ImportDataFile fills it, and only its delivery rows
    // read it.
    std::map<std::string, TSalerXML> salers;
    TRowList rows{true};
    // One list for the whole run, passed to CreatePlaceholderProduct with every row.
    TStringList handled;

    Run(TProgramState& s, db::Database& m, db::Database& r, Progress* b) : st(s), main(m), ref(r), bar(b) {}

    void Text(const std::string& t) {
        if (bar) {
            // Handling events after each change lets the window repaint during a long import. It
            // also lets user input through, which is why RunCommand disables the main window
            // first.
            bar->SetText(t);
            bar->ProcessEvents();
        }
    }
    void Steps(int count) {
        // An empty list still gets a range of 0 to 1, so the bar never has a range of zero length.
        if (bar) bar->SetRange(0, count > 0 ? count : 1);
    }
    void Step(int i) {
        if (bar) {
            bar->SetPosition(i);
            bar->ProcessEvents();
        }
    }

    // The producer of a СведПроизвИмпорт; a block naming no producer of the file stops
    // the import, since its balances would otherwise land on another producer.
    TProducer Producer(const Node& block, bool withName) {
        // The INN and KPP come from the file's list, and FindProducerByInnKpp then completes the
        // producer from the reference data. With withName the look-up is also given the file's
        // name and a default address; without it the look-up sees only the INN and KPP. If it
        // reports no match, the name and address are set from the file afterwards, so a row does
        // not go out with a nameless producer.
        const std::string id = block.Attr("ИдПроизвИмп");
        auto it = producers.find(id);
        if (it == producers.end())
            throw ImportFault("Производитель с кодом \"" + id + "\" не найден среди производителей файла" +
                              LineText(block.Line()));
        TProducer p;
        p.pInn = it->second.pInn;
        p.pKpp = it->second.pKpp;
        if (withName) {
            p.pName = it->second.pName;
            p.pAddress = "Россия";
        }
        if (!FindProducerByInnKpp(st, ref, p, true, false)) {
            p.pName = it->second.pName;
            p.pAddress = "Россия";
        }
        return p;
    }

    TDeclaration NewRow(const std::string& kpp, const std::string& kind, const TProducer& prod, long double volume,
                        int type) {
        TDeclaration row;
        // Resets the whole row, so it has to come before the assignments.
        NullDecl(st, row);
        row.Amount = volume * 10;
        row.Vol = volume;
        row.TypeDecl = type;
        row.SelfKpp = kpp;
        TProduction& p = row.product.Edit();
        p.AlcVol = 1;
        p.Capacity = 1;
        p.prod = prod;
        p.FNSCode = kind;
        row.forma = FormOfProductCode(kind);
        return row;
    }

    void AddRow(TDeclaration& row, int line) {
        // The row's key starts with the KPP, and a row without a division could not be placed, so
        // an empty one stops the import.
        if (row.SelfKpp.empty()) throw ImportFault("Не указан КПП подразделения" + LineText(line));
        try {
            // Must come before rows.Add: the key below needs the product's EAN13, which NewRow
            // does not set.
            CreatePlaceholderProduct(st, handled, ref, row);
        } catch (const std::exception&) {
            // Replaces whatever went wrong, database errors included, with a message that names
            // the line of the file. Guarded then shows this text instead of its general one.
            throw ImportFault("Не удалось создать продукцию для строки" + LineText(line));
        }
        rows.Add(row.SelfKpp.str() + row.product->EAN13.str(), new TDecl_Obj{row});
    }

    // Writes every row into the declaration database inside the run's joint transaction,
    // runs `beforeCommit` (the settings of the run) and commits the reference and the
    // register writes at once; memory follows after the commit.
    void Store(db::JointTransaction& tx, const std::function<void()>& beforeCommit = {}) {
        Text("Выполняется сохранение данных в базу ... ");
        Steps(rows.Count());
        std::vector<TDeclaration> stored;
        stored.reserve(static_cast<std::size_t>(rows.Count()));
        // Writes through the main connection, the one that holds the joint transaction.
        TRegisterWriter w(main);
        for (int i = 0; i < rows.Count(); ++i) {
            TDeclaration row = rows.Objects(i)->Data;
            w.Insert(row, true);
            // Copied after Insert, so memory later receives the row in the state the writer left
            // it.
            stored.push_back(row);
            Step(i + 1);
        }
        // Runs after the last insert and before the commit. An exception from it skips the commit,
        // so no row is stored.
        if (beforeCommit) beforeCommit();
        tx.Commit();
        // Memory is changed only once Commit has returned; had it thrown, the rows in memory would
        // still match the database.
        for (const TDeclaration& row : stored) AddRowToMemory(st, row);
    }

    std::string OrgKpp(const Node& block, const std::string& fallback) {
        // A 12-digit INN belongs to an individual entrepreneur, who has no KPP of his own, so the
        // KPP kept for the current organization is used and the file is not asked. Otherwise the
        // block's own KPP wins over the fallback.
        if (text::Length(st.CurOrg.Inn) == 12) return st.CurOrg.Kpp0.str();
        return block.AttrOr("КППЮЛ", fallback);
    }
    // Every producer of every turnover block of the file, with the block's division and the
    // turnover's kind, one progress step per turnover.
    template <class F>
    void EachProducer(const Node& docNode, const std::string& fallbackKpp, const std::string& caption,
                      bool withName, F&& f) {
        for (const Node& block : docNode.Children("ОбъемОборота")) {
            if (!Present(block)) continue;
            const std::string kpp = OrgKpp(block, fallbackKpp);
            Text(caption);
            // Takes all children, not just the turnovers, and Step below counts each of them
            // before the name is tested, so the bar reaches its end.
            const std::vector<Node> turns = block.Children();
            Steps(static_cast<int>(turns.size()));
            int i = 0;
            for (const Node& turn : turns) {
                Step(++i);
                if (turn.Name() != "Оборот") continue;
                const std::string kind = turn.Attr("П000000000003");
                // Producer throws on an unknown id before the callback sees the block, so no row
                // is built for it.
                for (const Node& sved : turn.Children("СведПроизвИмпорт")) f(kpp, kind, Producer(sved, withName), sved);
            }
        }
    }
};

// The outer frame of both imports: faults become the result's error, the caches of the
// reference rows that were rolled back are rebuilt.
template <class Body>
TDeclImportResult Guarded(TProgramState& st, db::Database& main, db::Database& ref, Body body) {
    // Ok becomes true only after the body has returned, which is after its commit. The transaction
    // is a local of the body, so it has already been destroyed when a handler below runs, and the
    // caches are rebuilt from what the database really holds. ImportFault, XmlError and DbError
    // must be caught ahead of std::exception, or their own messages would be lost.
    TDeclImportResult r;
    try {
        r.Rows = body();
        r.Ok = true;
        // Success leaves here and skips the rebuilding of the caches.
        return r;
    } catch (const ImportFault& e) {
        r.Error = e.what();
    } catch (const xml::XmlError& e) {
        // The parser's own wording is replaced; only its line number is kept.
        r.Error = "В файле нет обязательного элемента или атрибута" + LineText(e.Line());
    } catch (const db::DbError&) {
        r.Error = "Ошибка записи в базу данных";
    } catch (const std::exception&) {
        r.Error = "Файл не прочитан";
    }
    // The look-ups put what they wrote into the caches; those rows are gone again.
    try {
        // A failure while rebuilding is swallowed so that the caller still gets the first error,
        // the one that stopped the import.
        RefreshReferenceUsage(st, main, ref, nullptr);
    } catch (const std::exception&) {
    }
    return r;
}

} // namespace

void SplitLicenceText(const std::string& textIn, std::string& ser, std::string& num) {
    // The first comma decides, and a space only when there is no comma: "А 1, 77" gives "А 1" and
    // "77", while "А 77" gives "А" and "77". Text with neither goes whole into the number and
    // leaves the series empty.
    std::size_t at = textIn.find(',');
    if (at == std::string::npos) at = textIn.find(' ');
    if (at == std::string::npos) {
        ser.clear();
        num = text::Trim(textIn);
        return;
    }
    ser = text::Trim(textIn.substr(0, at));
    num = text::Trim(textIn.substr(at + 1));
}

// Turns the closing balance of each movement into a receipt from one fixed supplier, dated the
// last day of the file's quarter. Deliveries and sales in the file are ignored. The result is the
// number of rows, and 0 is a valid result.
TDeclImportResult ImportOstFile(TProgramState& st, db::Database& main, db::Database& ref, const std::string& file,
                                Progress* bar) {
    return Guarded(st, main, ref, [&]() -> int {
        // The file is parsed before the transaction is opened, so an unreadable file never touches
        // the databases.
        const xml::Document doc = Load(file);
        const Node root = doc.Root();
        // The reference file attached to the main connection: the producers and products
        // the rows need and the rows themselves are committed together or not at all.
        db::JointTransaction tx(main, ref);
        Run run(st, main, tx.Other(), bar);
        run.head = ReadHeader(root);
        const int form = run.head.form;
        const TDateTime ostDate = Kvart_End(run.head.kvart, run.head.year);

        TSaler opening;
        opening.sInn = kCarriedSalerInn;
        opening.sKpp = kCarriedSalerKpp;
        bool lic = false;
        // One supplier serves all balance rows. It is looked up once, through the joint
        // transaction, and copied into each row.
        FindSalerByInnKpp(st, run.ref, opening, lic, true, false);

        if (Node refs = root.FindChild("Справочники")) {
            run.Text("Выполняется импорт справочников ... ");
            const std::vector<Node> children = refs.Children();
            run.Steps(static_cast<int>(children.size()));
            int i = 0;
            for (const Node& e : children) {
                run.Step(++i);
                // Balance rows need only producers, so the suppliers of the reference section are
                // passed over.
                if (e.Name() != "ПроизводителиИмпортеры") continue;
                TProizvXML p;
                p.pName = e.Attr("П000000000004");
                p.pId = e.Attr("ИДПроизвИмп");
                if (form == 11) {
                    // The INN and KPP are taken as written; the placeholders of
                    // Form11ProducerInnKpp are not applied in this import.
                    p.pInn = e.Attr("П000000000005");
                    p.pKpp = e.Attr("П000000000006");
                } else {
                    const Node ul = e.Child("ЮЛ");
                    p.pInn = ul.Attr("П000000000005");
                    p.pKpp = ul.Attr("П000000000006");
                }
                // An id that occurs twice keeps its last entry.
                run.producers[p.pId] = p;
            }
        }

        const Node docNode = root.Child("Документ");
        // The file's own KPP stands for blocks that carry none.
        std::string fileKpp;
        if (Node org = docNode.FindChild("Организация"))
            if (Node req = org.FindChild("Реквизиты")) {
                // Form 11 has the KPP on the requisites themselves, form 12 on the legal-entity
                // element below them. If neither is there, fileKpp stays empty and AddRow stops at
                // the first row whose block has no KPP either.
                if (form == 11) fileKpp = req.AttrOr("КППЮЛ", "");
                else if (Node ul = req.FindChild("ЮЛ")) fileKpp = ul.AttrOr("КППЮЛ", "");
            }

        run.EachProducer(docNode, fileKpp, "Выполняется импорт данных XML ... ", false,
                         [&](const std::string& kpp, const std::string& kind, const TProducer& prod, const Node& sved) {
            for (const Node& move : sved.Children("Движение")) {
                // The closing balance stands in a different column in each form.
                const long double ost = Number(move, form == 11 ? "П100000000020" : "П100000000018");
                if (ost == 0) continue;
                TDeclaration row = run.NewRow(kpp, kind, prod, ost, 1);
                row.DeclNum = kOstDeclNum;
                row.DeclDate = ostDate;
                // The report date is the end of the working period set in the program, while
                // DeclDate is the end of the file's quarter; the two differ when a file of another
                // quarter is loaded.
                row.RepDate = st.CurDEnd;
                row.sal = opening;
                run.AddRow(row, move.Line());
            }
        });
        // Without rows there is nothing for Store to write, but the transaction is still
        // committed, so reference entries made by the look-ups stay.
        if (run.rows.Count() > 0) run.Store(tx);
        else tx.Commit();
        return run.rows.Count();
    });
}

namespace {

// The requisites of the file, kept until the import has been stored.
struct OrgPart {
    // A changed copy of the current organization. ImportDataFile puts it into the program state
    // only after a successful import.
    TOrganization org;
    // Setting names and values for the settings store, filled next to the matching fields of org.
    std::vector<std::pair<std::string, std::string>> writes;
};

// A missing element and an empty one both give an empty string, so callers need a single test.
std::string ElementText(const Node& parent, const char* name) {
    Node n = parent.FindChild(name);
    return n ? text::Trim(n.Text()) : std::string();
}

OrgPart ReadOrgPart(const TProgramState& st, const Node& orgNode) {
    OrgPart part;
    // Starts from the current organization, so a field that the file does not mention and that has
    // no default below keeps its value.
    part.org = st.CurOrg;
    TOrganization& org = part.org;
    auto& w = part.writes;
    const Node req = orgNode.Child("Реквизиты");
    if (req.HasAttr("EmailОтпр")) {
        org.Email = req.Attr("EmailОтпр");
        // The e-mail is stored under the name Address; the postal address goes under AddressOrg
        // further down.
        w.emplace_back("Address", org.Email);
    } else {
        org.Email.clear();
    }
    if (req.HasAttr("ТелОрг")) {
        org.NPhone = req.Attr("ТелОрг");
        w.emplace_back("NPhone", org.NPhone);
    } else {
        org.NPhone = kDefaultOrgPhone;
    }
    if (Node adr = req.FindChild("АдрОрг")) {
        std::vector<std::string> parts;
        // A missing element adds nothing. Only a postal code that is present but empty is replaced
        // by the default; other empty parts are left out. The parts are joined in call order: code
        // 643, index 101000 and house 5 give "643, 101000, д.5".
        auto add = [&](const char* name, const char* prefix) {
            Node n = adr.FindChild(name);
            if (!n) return;
            std::string v = text::Trim(n.Text());
            if (v.empty() && std::string(name) == "Индекс") v = kDefaultOrgIndex;
            if (!v.empty()) parts.push_back(prefix + v);
        };
        add("КодСтраны", "");
        add("Индекс", "");
        add("Район", "");
        add("Город", "");
        add("НаселПункт", "");
        add("Улица", "");
        add("Дом", "д.");
        add("Корпус", "Корпус.");
        std::string address;
        for (const std::string& p : parts) address += (address.empty() ? "" : ", ") + p;
        // An address without a single part leaves the current one in place.
        if (!address.empty()) {
            org.Address = address;
            w.emplace_back("AddressOrg", address);
        }
    }
    if (Node resp = orgNode.FindChild("ОтветЛицо")) {
        if (Node ruk = resp.FindChild("Руководитель")) {
            // An empty or missing part of the name does not erase the one already known.
            auto keep = [&](const char* name, std::string& field) {
                const std::string v = ElementText(ruk, name);
                if (!v.empty()) field = v;
            };
            keep("Фамилия", org.Ruk.RukF);
            keep("Имя", org.Ruk.RukI);
            keep("Отчество", org.Ruk.RukO);
        }
        // Queued even when the file names no head; the values are then those of the current
        // organization.
        w.emplace_back("RukF", org.Ruk.RukF);
        w.emplace_back("RukI", org.Ruk.RukI);
        w.emplace_back("RukO", org.Ruk.RukO);
        const Node buh = resp.FindChild("Главбух");
        // Falls back to the head's name part by part, so an accountant given only by surname gets
        // the head's first name and patronymic. It has to run after the head's fields are settled
        // above.
        auto take = [&](const char* name, const std::string& head) {
            const std::string v = buh ? ElementText(buh, name) : std::string();
            return v.empty() ? head : v;
        };
        org.Buh.BuhF = take("Фамилия", org.Ruk.RukF);
        org.Buh.BuhI = take("Имя", org.Ruk.RukI);
        org.Buh.BuhO = take("Отчество", org.Ruk.RukO);
        w.emplace_back("BuhF", org.Buh.BuhF);
        w.emplace_back("BuhI", org.Buh.BuhI);
        w.emplace_back("BuhO", org.Buh.BuhO);
    }
    // Stays a null node if any step of the path is missing, and the code below then uses the
    // defaults.
    Node lic;
    if (Node act = orgNode.FindChild("Деятельность"))
        if (Node l = act.FindChild("Лицензируемая")) lic = l.FindChild("Лицензия");
    if (lic && lic.HasAttr("СерНомЛиц")) {
        const std::string sn = lic.Attr("СерНомЛиц");
        // The series is the first character and the number is the rest. The cut uses the byte size
        // of the series because a Cyrillic letter takes two bytes in UTF-8: "Б123" gives "Б" and
        // "123".
        org.Lic.SerLic = text::Left(sn, 1);
        org.Lic.NumLic = sn.substr(org.Lic.SerLic.size());
    } else {
        org.Lic.SerLic = "нет";
        org.Lic.NumLic = "нет";
    }
    org.Lic.OrgLic = "ФСРАР";
    // A missing date and one that does not convert end the same way: the bounds of the working
    // period are used below.
    const auto beg = lic ? FileDate(lic.AttrOr("ДатаНачЛиц", "")) : std::nullopt;
    const auto end = lic ? FileDate(lic.AttrOr("ДатаОконЛиц", "")) : std::nullopt;
    org.Lic.BegLic = beg.value_or(st.CurDBeg);
    org.Lic.EndLic = end.value_or(st.CurDEnd);
    w.emplace_back("SerLic", org.Lic.SerLic);
    w.emplace_back("NumLic", org.Lic.NumLic);
    w.emplace_back("BegLic", DateTimeToStr(org.Lic.BegLic));
    w.emplace_back("EndLic", DateTimeToStr(org.Lic.EndLic));
    w.emplace_back("OrgLic", org.Lic.OrgLic);
    return part;
}

} // namespace

// Stores the reference entries, the deliveries, the sales and, if asked, the opening balances and
// the organization's requisites as one unit. Within the body the order matters: producers and
// suppliers are read first because the rows refer to them by id, and the requisites are only
// collected until the rows have been inserted. Every fault before the commit leaves the databases
// as they were.
TDeclImportResult ImportDataFile(TProgramState& st, db::Database& main, db::Database& ref, const std::string& file,
                                 bool withOst, bool withOrg, OrgSettingsStore* settings, Progress* bar) {
    // Lives outside the body because it is needed after Guarded has returned, when the outcome is
    // known.
    std::unique_ptr<OrgPart> org;
    TDeclImportResult r = Guarded(st, main, ref, [&]() -> int {
        const xml::Document doc = Load(file);
        const Node root = doc.Root();
        db::JointTransaction tx(main, ref);
        Run run(st, main, tx.Other(), bar);
        run.head = ReadHeader(root);
        const int form = run.head.form;
        const TDateTime qBeg = Kvart_Beg(run.head.kvart, run.head.year);
        const TDateTime qEnd = Kvart_End(run.head.kvart, run.head.year);

        if (Node refs = root.FindChild("Справочники")) {
            run.Text("Выполняется импорт справочников из XML ... ");
            const std::vector<Node> children = refs.Children();
            run.Steps(static_cast<int>(children.size()));
            int i = 0;
            for (const Node& e : children) {
                run.Step(++i);
                if (e.Name() == "ПроизводителиИмпортеры") {
                    TProizvXML p;
                    p.pName = e.Attr("П000000000004");
                    p.pId = e.Attr("ИДПроизвИмп");
                    if (form == 11) {
                        Form11ProducerInnKpp(e, p);
                    } else if (Node ul = e.FindChild("ЮЛ")) {
                        p.pInn = ul.Attr("П000000000005");
                        p.pKpp = ul.Attr("П000000000006");
                    } else {
                        // A foreign producer has no legal-entity part; the readers of
                        // supplier files give it the same placeholder.
                        p.pInn = "7777777777";
                        p.pKpp = "777777777";
                    }
                    // The list serves the rows of this file; the look-up below handles the
                    // reference data, also for producers that no row uses.
                    run.producers[p.pId] = p;
                    TProducer prod;
                    prod.pId = p.pId;
                    prod.pInn = p.pInn;
                    prod.pKpp = p.pKpp;
                    prod.pName = p.pName;
                    prod.pAddress = "Россия";
                    FindProducerByInnKpp(st, run.ref, prod, true, true);
                } else if (e.Name() == "Поставщики") {
                    const std::string name = e.Attr("П000000000007");
                    // The entry gets no place in run.salers, so deliveries that refer to it are
                    // skipped later.
                    if (text::UpperCase(text::Trim(name)) == kExcludedSalerName) continue;
                    TSalerXML s;
                    s.sId = e.Attr("ИдПостав");
                    s.sName = name;
                    const Node ul = e.Child("ЮЛ");
                    s.sInn = ul.Attr("П000000000009");
                    s.sKpp = ul.Attr("П000000000010");
                    TSaler sal;
                    sal.sInn = s.sInn;
                    sal.sKpp = s.sKpp;
                    sal.sName = s.sName;
                    sal.sAddress = "Россия";
                    if (form == 11) {
                        Node lics = e.FindChild("Лицензии");
                        // Only the first licence of a supplier is read.
                        if (Node l = lics ? lics.FindChild("Лицензия") : Node()) {
                            TSalLicense& li = sal.lic;
                            li.lId = l.AttrOr("ИдЛицензии", "");
                            std::string ser, num;
                            SplitLicenceText(l.AttrOr("П000000000011", ""), ser, num);
                            li.ser = ser;
                            li.num = num;
                            // Dates that are missing or unreadable become the bounds of the
                            // working period.
                            li.dBeg = FileDate(l.AttrOr("П000000000012", "")).value_or(st.CurDBeg);
                            li.dEnd = FileDate(l.AttrOr("П000000000013", "")).value_or(st.CurDEnd);
                            li.RegOrg = l.AttrOr("П000000000014", "");
                            if (li.RegOrg.empty()) li.RegOrg = "ФСРАР";
                        }
                    }
                    // Comes before the licence is copied into s, so that anything the look-up
                    // settles in it also reaches the delivery rows.
                    FindSalerLicense(st, run.ref, sal, true);
                    s.sLic = sal.lic;
                    // Here the first entry of an id wins, whereas a repeated producer id takes the
                    // last one.
                    if (!run.salers.count(s.sId)) run.salers[s.sId] = s;
                    bool lic = false;
                    FindSalerByInnKpp(st, run.ref, sal, lic, true, true);
                }
            }
        }

        const Node docNode = root.Child("Документ");
        // Reads the requisites before any row is built, but changes neither the program state nor
        // the settings yet.
        if (withOrg)
            if (Node orgNode = docNode.FindChild("Организация"))
                org = std::make_unique<OrgPart>(ReadOrgPart(st, orgNode));

        TSaler opening;
        opening.sInn = kCarriedSalerInn;
        opening.sKpp = kCarriedSalerKpp;
        opening.sName = kOpeningSalerName;
        // The licence of the opening supplier is looked up only when form 12 balances are wanted;
        // form 11 rows carry the supplier without this step.
        if (withOst && form == 12) FindSalerLicense(st, run.ref, opening, true);

        // No fallback KPP is given here, so a block without its own KPP stops the import at its
        // first row, unless the organization has a 12-digit INN.
        run.EachProducer(docNode, "", "Выполняется импорт данных из XML ... ", true,
                         [&](const std::string& kpp, const std::string& kind, const TProducer& prod, const Node& sved) {
            for (const Node& child : sved.Children()) {
                if (child.Name() == "Поставщик") {
                    auto it = run.salers.find(child.Attr("ИдПоставщика"));
                    // An unknown supplier skips its deliveries, unlike an unknown producer, which
                    // stops the import.
                    if (it == run.salers.end()) continue;
                    if (!child.FindChild("Продукция")) continue;
                    TSaler sal;
                    sal.sId = it->second.sId;
                    sal.sInn = it->second.sInn;
                    sal.sKpp = it->second.sKpp;
                    sal.sName = it->second.sName;
                    sal.sAddress = "Россия";
                    sal.lic = it->second.sLic;
                    for (const Node& item : child.Children()) {
                        const long double vol = Number(item, "П200000000016");
                        // Comes before the date check, so a bad date on an empty line does no
                        // harm.
                        if (vol == 0) continue;
                        TDeclaration row = run.NewRow(kpp, kind, prod, vol, 1);
                        // Longer document numbers are cut to 50 characters.
                        row.DeclNum = text::Left(item.Attr("П200000000014"), 50);
                        const auto date = FileDate(item.Attr("П200000000013"));
                        if (!date)
                            throw ImportFault("Неверная дата накладной" + LineText(item.Line()));
                        row.DeclDate = *date;
                        row.RepDate = qEnd;
                        row.sal = sal;
                        run.AddRow(row, item.Line());
                    }
                } else if (child.Name() == "Движение") {
                    // One movement can give two rows: its sales at the end of the quarter and,
                    // with withOst, its opening balance. The sales column depends on the form,
                    // while the opening balance is read from the same one in both.
                    const long double sale = Number(child, form == 11 ? "П100000000019" : "П100000000017");
                    if (sale != 0) {
                        // Type 2 is a sale, so no supplier is set on the row.
                        TDeclaration row = run.NewRow(kpp, kind, prod, sale, 2);
                        row.DeclNum = kSaleXmlDeclNum;
                        row.DeclDate = qEnd;
                        row.RepDate = qEnd;
                        run.AddRow(row, child.Line());
                    }
                    if (withOst) {
                        const long double ost = Number(child, "П100000000006");
                        if (ost != 0) {
                            TDeclaration row = run.NewRow(kpp, kind, prod, ost, 1);
                            row.DeclNum = kOpeningXmlDeclNum;
                            // TDateTime counts days, so this is the day before the quarter: one
                            // that begins on 1 April gets its opening balance on 31 March.
                            row.DeclDate = qBeg - 1;
                            row.RepDate = qBeg - 1;
                            row.sal = opening;
                            run.AddRow(row, child.Line());
                        }
                    }
                }
            }
        });
        // Thrown before Store, so the reference entries written so far are rolled back as well.
        if (run.rows.Count() == 0) throw ImportFault("В файле нет ни одной строки с ненулевым объемом");
        // The requisites and the rows are stored old-or-new: the new settings file is
        // written aside before the commit, which records its token, and put in place after
        // it; the start-up finishes what a killed run left (FinishSettingsSwap).
        struct Aside {
            // Stays null until a settings file has been written aside, which tells the destructor
            // and the code after the commit whether there is one.
            OrgSettingsStore* store = nullptr;
            std::string token;
            bool placed = false;
            ~Aside() {
                // Covers each way out between preparation and commit, a failed commit included:
                // the aside file is removed and the old settings remain.
                if (store && !placed) store->DropOrgSettings(token);
            }
        } aside;
        run.Store(tx, [&] {
            // Without requisites or without a store only the rows are committed.
            if (!org || !settings) return;
            aside.token = NewSettingsSwapToken();
            if (!settings->PrepareOrgSettings(org->writes, aside.token))
                throw ImportFault("Не удалось сохранить данные организации в файл настроек");
            // Set only after the preparation succeeded. From here on the destructor is responsible
            // for the file.
            aside.store = settings;
            // Goes through the main connection inside the open transaction, so the token is
            // recorded exactly when the rows are.
            StoreSettingsSwapToken(main, aside.token);
        });
        // Committed: the aside file stays for the next start should the rename fail now.
        if (aside.store) {
            // Set before the rename; otherwise an exception there would make the destructor drop
            // settings whose rows are already committed.
            aside.placed = true;
            settings->FinishOrgSettings(aside.token);
        }
        return run.rows.Count();
    });
    // The program state follows last, so a failed import leaves the current organization as it
    // was.
    if (r.Ok && org) st.CurOrg = org->org;
    return r;
}

namespace {

// The part both commands share: leave check, file, restore point, progress and messages.
template <class Body>
void RunCommand(TProgramState& st, TDeclImportPorts& ports, const char* progressText, bool withOrg, Body body) {
    // Edits the editor could not save stay on its screen rather than under imported rows.
    if (ports.LeaveCheck && !ports.LeaveCheck()) return;
    std::string file;
    // A cancelled dialog ends the command without a message.
    if (!ports.Dialogs || !ports.Dialogs->OpenFile(kImportOstTitle, kImportDeclFilter, "", file) || file.empty())
        return;
    auto say = [&](const std::string& t, int kind) {
        if (ports.Msg) ports.Msg->ShowMsg(t, kind);
    };
    // The import changes requisites and rows at once: the way back is made first.
    if (ports.MakeRestorePoint && !ports.MakeRestorePoint()) {
        say(std::string(kImportXmlFailed) + "\n\rНе удалось создать резервную копию базы данных декларации, "
                                            "импорт не выполнен",
            mkError);
        return;
    }
    db::Database* main = MainConnection(st).Get();
    db::Database* ref = RefConnection(st).Get();
    if (!main || !ref) {
        say(std::string(kImportXmlFailed) + "\n\rБаза данных не открывается", mkError);
        return;
    }
    // The progress steps handle events, and a usable main window would let the user change data in
    // the middle of the import.
    if (ports.EnableMainWindow) ports.EnableMainWindow(false);
    TDeclImportResult r;
    {
        // The inner block ends the progress display before any message is shown.
        ProgressScope scope(ports.Bar, progressText);
        if (ports.Bar) ports.Bar->SetPosition(0);
        r = body(*main, *ref, file);
    }
    // Also reached after a failed import, because Guarded returns the fault as a result instead of
    // throwing it on.
    if (ports.EnableMainWindow) ports.EnableMainWindow(true);
    if (!r.Ok) {
        say(std::string(kImportXmlFailed) + "\n\r" + r.Error + "\n\rДанные не загружены.", mkError);
        return;
    }
    // Stored: the working quarter is computed again and every screen told.
    if (st.CurDBeg != 0 && st.CurDEnd != 0) RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    // Sent after the recalculation, so that screens which refresh on a notice find the new
    // figures.
    st.Notice.Send(TChange::References);
    st.Notice.Send(TChange::RegisterRows);
    if (withOrg) {
        st.Notice.Send(TChange::OrgSettings);
        // The period selectors are refreshed only when the caller supplies today's date.
        if (ports.Today) RefreshPeriodSelectors(st, *ports.Today, st.IndexKvart);
    }
    say(kImportXmlDone, mkInfo);
}

} // namespace

// Never touches the organization's requisites, hence the false for withOrg and no settings store.
void ImportOstXML(TProgramState& st, TDeclImportPorts& ports) {
    RunCommand(st, ports, "Выполняется импорт остатков XML ... ", false,
               [&](db::Database& main, db::Database& ref, const std::string& file) {
                   return ImportOstFile(st, main, ref, file, ports.Bar);
               });
}

void ImportDataXML(TProgramState& st, TDeclImportPorts& ports, bool withOst, bool withOrg) {
    RunCommand(st, ports, "Выполняется импорт XML ... ", withOrg,
               [&](db::Database& main, db::Database& ref, const std::string& file) {
                   // Declared outside the condition because settings keeps only a plain pointer to
                   // it; the object must live until ImportDataFile returns.
                   std::unique_ptr<OrgIniSettings> ini;
                   OrgSettingsStore* settings = ports.Settings;
                   if (withOrg && !settings) {
                       // Used when the caller supplies no store: the settings of the organization
                       // that is current when the import starts.
                       ini = std::make_unique<OrgIniSettings>(st.CurOrg.Inn);
                       settings = ini.get();
                   }
                   return ImportDataFile(st, main, ref, file, withOst, withOrg, settings, ports.Bar);
               });
}

} // namespace dh
