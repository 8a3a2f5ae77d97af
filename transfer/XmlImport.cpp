/*
 * Turns a supplier's XML file into register rows for receipts or returns. ImportXML parses the
 * file once, tells the layout by the ФормаОтч element and hands the document to the simplified
 * reader below or to the readers of forms 11, 12 and 6. The simplified path first asks for
 * division and supplier through the ports, then walks turnovers, producer blocks and product
 * lines. Faults gather in the program state's SLErrXML list, and one entry there is enough to
 * refuse the import. Database writes wait in a transaction until AppendRows reports rows taken;
 * result codes double as indices into ArrMsgXML.
 */
#include "transfer/XmlImport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "platform/text/Text.h"
#include "platform/xml/Xml.h"
#include "platform/xml/XmlLean.h"
#include "references/ProductKinds.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "transfer/ImportChecks.h"
#include "transfer/XmlReaders.h"

namespace dh {

// XmlImportMessage indexes this table by result code, so the order must follow the xr constants.
// The size is fixed by kXmlResultCount: a code added without its text would leave a null pointer
// here, from which a std::string must not be built.
const std::array<const char*, kXmlResultCount> ArrMsgXML = {
        "Импорт из XML окончен",
        "Ошибка импорта данных из файла XML",
        "В файле XML нет движения подукции",
        "Из файла XML ничего не импортировано:\n\rфайл не является декларацией по форме 11, 12 или 6 "
        "и не является упрощенным файлом поставщика",
        "Из файла XML ничего не импортировано:\n\rэто файл декларации, сформированный программой, "
        "а не файл поставщика",
        "Из файла XML ничего не импортировано:\n\rв файле не удалось прочитать сведения об организации",
        "Из файла XML ничего не импортировано:\n\rпоставщик не выбран",
        "Из файла XML ничего не импортировано:\n\rимпорт из XML выполняется только на вкладках "
        "прихода продукции и возврата поставщику",
};

namespace {

// The list is created on first use and stays owned by the state, so it outlives the import. An
// existing list is returned with its entries; ImportXML does the clearing.
TStringList& Errors(TProgramState& st) {
    if (!st.SLErrXML) st.SLErrXML = std::make_unique<TStringList>();
    return *st.SLErrXML;
}

// One Оборот under one Документ is enough for true; a document without a root gives false.
template <class D>
bool HasOborot(const D& doc) {
    const auto root = doc.Root();
    if (!root) return false;
    for (const auto& d : root.Children("Документ"))
        if (d.FindChild("Оборот")) return true;
    return false;
}

// The -1 stands for kinds without a numbered reader; ImportXML has dealt with xfSimple and xfOther
// before it calls this.
int FormOf(TXmlFormKind kind) {
    switch (kind) {
    case xfForm11: return 11;
    case xfForm12: return 12;
    case xfForm6: return 6;
    default: return -1;
    }
}

} // namespace

xml::Document LoadXmlFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in) throw xml::XmlError("XML file " + fileName + " cannot be opened");
    // The stream was opened at its end, so tellg gives the size. It gives -1 on failure, which
    // without the clamp would become a huge unsigned length.
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw xml::XmlError("XML file " + fileName + " cannot be read");
    xml::XmlIssue issue;
    auto doc = xml::Document::Parse(bytes, &issue);
    // Refused as the parser saw it, in whatever encoding the file is written.
    if (doc && doc->HasDocumentType()) throw xml::XmlError("XML file " + fileName + " carries a document type");
    // A document that parses but has no root is refused like one that does not parse, so callers
    // may rely on a root.
    if (!doc || doc->Root().IsNull())
        throw xml::XmlError("XML file " + fileName + " cannot be read: " + issue.text, issue.line);
    // The result of *doc is not a local variable the return could move by itself, hence the
    // explicit move.
    return std::move(*doc);
}

namespace {

// The empty string covers both a missing ФормаОтч and a missing НомФорм; KindOf tells these two
// apart.
template <class D>
std::string FormNumberOf(const D& doc) {
    const auto form = doc.Root().FindChild("ФормаОтч");
    return form ? form.AttrOr("НомФорм", "") : std::string();
}

// No ФормаОтч at all means the simplified layout, while the element without a number means a
// foreign form. The number is searched, not compared, so the order of tests decides: "1106" holds
// both "11" and "6" and counts as form 11.
template <class D>
TXmlFormKind KindOf(const D& doc) {
    const auto form = doc.Root().FindChild("ФормаОтч");
    if (!form) return xfSimple;
    if (!form.HasAttr("НомФорм")) return xfOther;
    const std::string num = form.Attr("НомФорм");
    if (num.find("11") != std::string::npos) return xfForm11;
    if (num.find("12") != std::string::npos) return xfForm12;
    if (num.find('6') != std::string::npos) return xfForm6;
    return xfOther;
}

} // namespace

std::string XmlFormNumber(const xml::Document& doc) { return FormNumberOf(doc); }
std::string XmlFormNumber(const xml::LeanDocument& doc) { return FormNumberOf(doc); }
TXmlFormKind DetectXmlForm(const xml::Document& doc) { return KindOf(doc); }
TXmlFormKind DetectXmlForm(const xml::LeanDocument& doc) { return KindOf(doc); }

// Parses the whole file just for this answer; a caller that already holds the document should use
// the overloads above.
TXmlFormKind DetectXmlForm(const std::string& fileName) { return DetectXmlForm(LoadLeanXmlFile(fileName)); }

// The whole trimmed number must match: " 37 " does, "137" does not. ImportXML asks only after
// KindOf gave xfOther, which both numbers do, as neither contains "11", "12" or "6".
bool IsOwnDeclarationForm(const std::string& formNumber) {
    const std::string n = text::Trim(formNumber);
    return n == "37" || n == "38";
}

// --- simplified layout ----------------------------------------------------------------

namespace {

// Walks one simplified document and adds its usable lines to rows. It holds references to the
// caller's objects, so it must not outlive them. ReadSimplifiedIn fills the members by position,
// so reordering them means changing that initialiser too, and kppText, left to its default, needs
// selfKpp declared before it.
struct SimpleReader {
    TProgramState& st;
    db::Database& ref;
    int kind;
    TRowList& rows;
    bool& hasReturns;
    const std::string& selfKpp;
    const TSaler& saler;
    TStringList& errors;
    TStringList handled;
    TPlaceholderProducts placeholders;
    Shared<TSaler> sharedSaler;  // `saler`, shared by the rows
    TXmlFaults faults{errors};   // `errors` by text, asked once per producer block
    SharedText<9> kppText{selfKpp};  // `selfKpp`, shared by the rows

    // The length of the INN picks the KPP: 8 characters take one fixed KPP, 9 and 12 another, 10
    // the block's own attribute. Another length leaves the KPP empty, which makes the block faulty
    // unless the lookup supplies one. The flag is only ever raised here, so a fault inherited from
    // the turnover survives.
    template <class N>
    void Producer(const N& block, TProducer& p, bool& faulty) {
        const std::string name = block.Attr("NameOrg");
        if (!block.HasAttr("INN")) faulty = true;
        const std::string inn = block.AttrOr("INN", "");
        p = TProducer{};
        switch (text::Length(inn)) {
        case 8:
            p.pInn = RestoreInn(inn);
            p.pKpp = kXmlKppInn8;
            break;
        case 9:
            p.pInn = RestoreInn(inn);
            p.pKpp = kXmlKppInn9;
            break;
        case 10:
            p.pInn = inn;
            p.pKpp = block.AttrOr("KPP", "");
            break;
        case 12:
            p.pInn = RestoreInn(inn);
            p.pKpp = kXmlKppInn9;
            break;
        default: p.pInn = inn; break;
        }
        // Name and address come from the file only when the reference lookup fails.
        if (!FindProducerByInnKpp(st, ref, p, true, false)) {
            p.pName = name;
            p.pAddress = "Россия";
        }
        CheckXmlProducer(faults, p, block.Line());
        if (p.pInn.empty() || p.pKpp.empty()) faulty = true;
    }

    // Makes at most one row from a product line. A line of the wrong sign, or one with a fault of
    // its own, its block or its turnover, yields none.
    template <class N>
    void Line(const N& line, bool outerFaulty, const std::string& code, const TProducer& prod) {
        bool faulty = false;
        if (!line.HasAttr("П200000000013") || !line.HasAttr("П200000000014")) faulty = true;
        const std::string date = line.AttrOr("П200000000013", "");
        const std::string num = line.AttrOr("П200000000014", "");
        const std::string tm = line.AttrOr("П200000000015", "");
        if (!line.HasAttr("П200000000016")) faulty = true;
        const std::string volText = line.AttrOr("П200000000016", "0");
        long double vol = 0;
        if (!TryValFloat(volText, vol)) vol = 0;

        bool taken = false;
        // The sign of the volume separates receipts from returns. With fPrihod "2.5" is taken and
        // "-2.5" only raises hasReturns; with fVPost "-2.5" is taken and stored as 2.5. The sign
        // has to be tested before fabs drops it.
        if (kind == fPrihod) {
            taken = vol > 0;
            if (!taken) hasReturns = true;
        } else if (kind == fVPost) {
            taken = vol < 0;
            vol = std::fabs(vol);
        }
        // Only the literal "0" is caught here; a text such as "0.0" falls out because zero passes
        // neither sign test.
        if (num.empty() || volText.empty() || volText == "0" || date.empty()) faulty = true;

        TDeclaration row;
        NullDecl(st, row);
        row.SelfKpp = kppText;
        row.sal = sharedSaler;
        row.DeclNum = text::Left(num, 50);
        row.TM = text::Left(tm, 30);
        // Amount is ten times the volume: 2.5 gives 25.
        row.Amount = vol * 10;
        row.Vol = vol;
        // Guards substr, which throws when the start lies beyond the end. The date is cut by
        // position, so the separators do not matter: "05-03-2014" becomes "05.03.2014". A text too
        // short gives empty parts, and a date that does not parse is stored as 0.
        auto part = [&](std::size_t from, std::size_t n) { return from < date.size() ? date.substr(from, n) : std::string(); };
        const std::string rebuilt = part(0, 2) + "." + part(3, 2) + "." + part(6, 4);
        row.DeclDate = TryStrToDate(rebuilt).value_or(0);
        row.TypeDecl = kind == fVPost ? 3 : 1;
        row.RepDate = st.CurDEnd;
        row.forma = FormOfProductCode(code);
        // Runs before the return below, so lines that give no row are checked as well, and what is
        // found there can still refuse the import.
        CheckXmlRow(errors, row, line.Line());
        if (!taken || faulty || outerFaulty) return;
        // Must come before Add, which takes its key from row.product.
        placeholders.Give(st, handled, ref, row, prod, code);
        rows.Add(row.product->EAN13.str(), new TDecl_Obj{row});
    }

    template <class N>
    void Read(const N& root) {
        N docNode = root.FindChild("Документ");
        if (!docNode || !docNode.FindChild("Оборот")) return;
        for (const auto& turn : docNode.Children()) {
            bool turnFaulty = false;
            const std::string code = turn.AttrOr("П000000000003", "");
            if (code.empty()) {
                // Reported before the test for producer blocks, so a child of Документ without the
                // code is an error even if it holds no products.
                errors.Add(XmlFaultLine(turn.Line(), kXmlErrMissingKind));
                turnFaulty = true;
            }
            if (!turn.FindChild("СведПроизвИмпорт")) continue;
            // Each block starts from the turnover's fault and passes its own on to its lines.
            // Producer is called before the test for Продукция, so a block without products is
            // checked too.
            for (const auto& block : turn.Children()) {
                bool blockFaulty = turnFaulty;
                TProducer prod;
                Producer(block, prod, blockFaulty);
                if (!block.FindChild("Продукция")) continue;
                for (const auto& line : block.Children()) Line(line, blockFaulty, code, prod);
            }
        }
    }
};

// Returns 0 when the walk ends and 1 on an exception. Rows added before the exception stay in the
// list, so the caller has to discard them on a nonzero result.
template <class D>
int ReadSimplifiedIn(TProgramState& st, db::Database& ref, int kind, const D& doc, TRowList& rows, bool& hasReturns,
                     const std::string& selfKpp, const TSaler& saler, TStringList& errors) {
    hasReturns = false;
    try {
        SimpleReader r{st, ref, kind, rows, hasReturns, selfKpp, saler, errors, TStringList(), TPlaceholderProducts(),
                       Shared<TSaler>(saler), TXmlFaults(errors)};
        // Sorting is switched on while the list is still empty, before the walk hands it to the
        // placeholders.
        r.handled.SetSorted(true);
        r.Read(doc.Root());
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

template <class D>
int LoadSimplifiedIn(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const D& doc, bool& hasReturns,
                     const std::string& selfKpp, TSaler& saler) {
    try {
        // The lookup receives saler by reference, so the name is kept aside and put back when
        // nothing is found.
        const std::string name = saler.sName.str();
        bool lic = false;
        if (!FindSalerByInnKpp(st, ref, saler, lic, true, false)) saler.sName = name;
        return ReadSimplifiedIn(st, ref, kind, doc, rows, hasReturns, selfKpp, saler, Errors(st));
    } catch (const std::exception&) {
        return 1;
    }
}

} // namespace

// The working date is not used in this layout; rows take their report date from st.CurDEnd.
int ReadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, const xml::Document& doc, TRowList& rows,
                      bool& hasReturns, const std::string& selfKpp, TDateTime /*workDate*/, const TSaler& saler,
                      TStringList& errors) {
    return ReadSimplifiedIn(st, ref, kind, doc, rows, hasReturns, selfKpp, saler, errors);
}

int ReadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, const xml::LeanDocument& doc, TRowList& rows,
                      bool& hasReturns, const std::string& selfKpp, TDateTime /*workDate*/, const TSaler& saler,
                      TStringList& errors) {
    return ReadSimplifiedIn(st, ref, kind, doc, rows, hasReturns, selfKpp, saler, errors);
}

int LoadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const xml::Document& doc,
                      bool& hasReturns, const std::string& selfKpp, TSaler& saler, TDateTime /*workDate*/) {
    return LoadSimplifiedIn(st, ref, kind, rows, doc, hasReturns, selfKpp, saler);
}

int LoadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const xml::LeanDocument& doc,
                      bool& hasReturns, const std::string& selfKpp, TSaler& saler, TDateTime /*workDate*/) {
    return LoadSimplifiedIn(st, ref, kind, rows, doc, hasReturns, selfKpp, saler);
}

// A file that cannot be loaded gives 1 here, whereas ImportSimplifiedXml lets the exception
// through.
int LoadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const std::string& fileName,
                      bool& hasReturns, const std::string& selfKpp, TSaler& saler, TDateTime workDate) {
    try {
        const xml::LeanDocument doc = LoadLeanXmlFile(fileName);
        return LoadSimplifiedXml(st, ref, kind, rows, doc, hasReturns, selfKpp, saler, workDate);
    } catch (const std::exception&) {
        return 1;
    }
}

namespace {

// `tx`, when given, receives the import's transaction once the choices are made, so that
// no write waits in a transaction while a dialog is open.
template <class D>
int ImportSimplified(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const D& doc, bool& hasReturns,
                     TSaler& saler, TDateTime workDate, const TXmlImportPorts& ports,
                     std::optional<db::Transaction>* tx = nullptr) {
    // Tested before the ports are called, so nobody has to choose a division or supplier for a
    // file without movements.
    if (!HasOborot(doc)) return xrNoMovement;
    std::string division;
    // A single division is taken without asking. With several, a declined choice or an index out
    // of range leaves the division empty and the import goes on; only a declined supplier stops
    // it.
    if (!st.SLKpp || st.SLKpp->Count() < 2) {
        if (!st.SLKpp || st.SLKpp->Empty()) throw std::runtime_error("the organisation has no division");
        division = st.SLKpp->Strings(0);
    } else {
        int index = -1;
        if (ports.ChooseKpp && ports.ChooseKpp(index) && index >= 0 && index < st.SLKpp->Count())
            division = st.SLKpp->Strings(index);
    }
    // Chosen into a local, so on cancel the caller's saler and rows are untouched.
    TSaler chosen;
    if (!ports.ChooseSaler || !ports.ChooseSaler(chosen)) return xrSalerCancelled;
    saler = chosen;
    rows.Clear();
    if (tx) tx->emplace(ref);
    return LoadSimplifiedXml(st, ref, kind, rows, doc, hasReturns, division, saler, workDate);
}

} // namespace

// Opens no transaction and does not clear the error list, and a load failure or a missing division
// reaches the caller as an exception.
int ImportSimplifiedXml(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const std::string& fileName,
                        bool& hasReturns, TSaler& saler, TDateTime workDate, const TXmlImportPorts& ports) {
    const xml::LeanDocument doc = LoadLeanXmlFile(fileName);
    return ImportSimplified(st, ref, kind, rows, doc, hasReturns, saler, workDate, ports);
}

// --- the import -----------------------------------------------------------------------

int ImportXML(TProgramState& st, db::Database& ref, int kind, const std::string& fileName, bool& hasReturns,
              TDateTime workDate, const TXmlImportPorts& ports) {
    TStringList& errors = Errors(st);
    // Cleared even before the tab check, so a refused call does not leave the faults of an earlier
    // file on show.
    errors.Clear();
    if (kind != fPrihod && kind != fVPost) return xrWrongTab;
    TRowList rows(true);
    TSaler saler;
    // The placeholder products and producers the readers store wait in one transaction of
    // the reference database: committed only after the rows reached the grid, rolled back
    // on any fault, with the cache entries of what was rolled back.
    TRefCacheMark caches(st);
    std::optional<db::Transaction> tx;
    // Drops the transaction first, then restores the caches to match the database. Before the
    // transaction is opened it just passes the code through, and a second call does nothing more.
    auto failed = [&](int result) {
        if (tx) {
            tx.reset();
            caches.Restore();
        }
        return result;
    };
    try {
        int result = 0;
        {
            // The file is parsed once; the readers walk this document, freed before the
            // rows reach the grid.
            const xml::LeanDocument doc = LoadLeanXmlFile(fileName);
            // The form readers get only the file name; this object ties it to the parsed document.
            // It is declared after doc and so is destroyed before it.
            const TXmlPreloaded preloaded(fileName, doc);
            const TXmlFormKind form = DetectXmlForm(doc);
            if (form == xfOther) return IsOwnDeclarationForm(XmlFormNumber(doc)) ? xrOwnDeclaration : xrOtherForm;
            if (form == xfSimple) {
                result = ImportSimplified(st, ref, kind, rows, doc, hasReturns, saler, workDate, ports, &tx);
            } else {
                const int f = FormOf(form);
                std::string inn, kpp;
                // Still ahead of the transaction, so this return has nothing to undo.
                // ReadXmlSaler, which is handed the database, already runs inside it.
                if (!ReadXmlOrg(f, fileName, inn, kpp)) return xrNoOrganisation;
                tx.emplace(ref);
                ReadXmlSaler(st, ref, f, fileName, saler);
                switch (form) {
                case xfForm11: result = ReadXmlForm11(st, rows, fileName, ref, kpp, saler, workDate); break;
                case xfForm12: result = ReadXmlForm12(st, rows, fileName, ref, kpp, workDate); break;
                default: result = ReadXmlForm6(st, rows, fileName, ref, kpp, saler); break;
                }
            }
        }
        if (result != 0) return failed(result);
        // One fault refuses the whole file, however many rows were read. The rollback comes before
        // ShowErrors, so no transaction stays open while the errors are on display.
        if (!errors.Empty()) {
            failed(xrFailed);
            if (ports.ShowErrors) ports.ShowErrors(fileName, saler.sName.str(), errors);
            return xrFailed;
        }
        // No rows counts as failure: a simplified file with nothing but negative volumes, imported
        // as a receipt, ends here.
        if (rows.Empty() || !ports.AppendRows) return failed(xrFailed);
        // The placeholders are committed once the rows are in the grid: rows that do not
        // get there leave none of them behind.
        if (ports.AppendRows(rows) <= 0) return failed(xrFailed);
        if (tx) {
            tx->Commit();
            tx.reset();
        }
    } catch (const std::exception&) {
        return failed(xrFailed);
    }
    return xrDone;
}

// A code outside the table is treated as xrFailed. The remark about returns is added only to a
// successful receipt import, the case in which hasReturns has a meaning.
std::string XmlImportMessage(int result, int kind, bool hasReturns) {
    if (result < 0 || result >= kXmlResultCount) result = xrFailed;
    std::string text = ArrMsgXML[static_cast<std::size_t>(result)];
    if (result == xrDone && kind == fPrihod) text += hasReturns ? kXmlHasReturns : kXmlNoReturns;
    return text;
}

} // namespace dh
