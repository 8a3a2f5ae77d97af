#pragma once
// The declaration builder: turns the register rows and movement records of one quarter
// into the groups of the declaration file (division, product kind, producer, supplier,
// invoice date, invoice number), collecting the rows it must leave out and the groups
// whose movement goes negative. It reads no program-wide state: everything comes in
// through the input record.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Aside.h"
#include "core/Clock.h"
#include "core/GlobalConst.h"
#include "core/KeyedList.h"
#include "core/ProgramState.h"
#include "declarations/DeclXmlWriter.h"

namespace dh {

namespace db {
class Database;
}

// Input record of one run. The lists are the program's own, referenced and never
// modified here; the databases are the program's open connections.
struct tToXml {
    std::string Path;                       // output folder; empty: the user cancelled
    std::string exe_version_;               // program version for the file header
    std::string NameProg = "Dravenholt";    // carried, not used
    const TMoveList* SLOstatkiKpp = nullptr;  // non-zero balances
    const TRowList* SLAllDecl_ = nullptr;     // register rows of the loaded period
    const TMoveList* SLOborotKpp_ = nullptr;  // movement records per division and product
    std::vector<std::string> slkpp_;        // division KPPs in the program's order
    db::Database* que2_sql_ = nullptr;      // reference database
    db::Database* que1_sql_ = nullptr;      // declaration database
    std::string cbAllKvart;                 // the chosen text "<q> квартал <yyyy> года"
    TDateTime dB = 0, dE = 0;               // first and last day of the chosen quarter
    bool f11 = true;                        // form 11, else form 12
    bool rbf43 = true;
    bool chk_1C = false;
    bool rbKor = false;
    bool findecp = false;
    bool chk_declTL = false;
    int CiKvart = 1, CiYear = 0;
    int seKor = 1;
    int CurKvart = 0, CurYear = 0;
    TOrganization forg;
    std::uint16_t NowYear_ = 0;
    TSert fSert_;
};

using TProducerList = KeyedList<TProducer_Obj>;
using TSalerList = KeyedList<TSaler_Obj>;

class tForm7_8 {
public:
    explicit tForm7_8(const Clock& clock);

    tToXml Src;
    TStringList memoErr;            // lines for the error tab
    std::array<int, 7> masErr{};    // 5: negative openings, 6: negative closings
    std::string RezInf;             // result text of the run
    bool RezError = false;          // the result reports a failure, not an outcome
    std::string MemoStr;            // appended to by MemoAdd
    TSert fSert;

    // Usable rows of the period into `SL` (owned copies, keyed by row key, in row-key
    // order); the skipped-data lines into `SLErr`.
    void GetDataDecl(TRowList& SL, TStringList& SLErr, TDateTime dB, TDateTime dE) const;
    // True when the row is left out of the declaration; the reason goes to `SLErr` once.
    bool NoErrRowDel(const TDeclaration& decl, TStringList& SLErr) const;
    // Whether a product-kind code belongs to the form.
    static bool InDecl(const std::string& grup, bool form11);
    // Producers / suppliers of the reference section, sorted by key as a number.
    static void GetAllProizv(const TMoveList& SL, TProducerList& SLPr, bool f11);
    static void GetAllSaler(const TRowList& SL, TSalerList& SLPost, TStringList& SalErr, bool f11);

    // Negative-balance counters from the balance list; IsMassErr: any counter above zero.
    void GetMinusOst(std::string& sErr, const TMoveList& SLOst);
    bool IsMassErr() const;

    // Copies into `SLFiltr` (emptied first) the rows whose division KPP, product-kind
    // code, producer key, supplier key, invoice number or invoice day equals `s`.
    static void GetDataKPPXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr);
    static void GetDataGroupXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr);
    static void GetDataProizvXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr);
    static void GetDataSalXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr);
    static void GetDataNaclXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr);
    static void GetDataXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr);
    // The same over movement records; `SLFiltr` refers to the source's records.
    static void GetDataOKPPXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr);
    static void GetDataOGroupXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr);
    static void GetDataOProizvXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr);

    // Movement of a group of rows; null when all its totals are zero. Reorders `SL`.
    static std::unique_ptr<TMove> DvizenieOneEAN(TRowList& SL, TDateTime d1, TDateTime d2);
    static bool MinusMove(const TMove& dv);
    static std::string GenErr(const TMove& dv);
    // Volume of one invoice: the type-1 rows of `SL` dated on the day of `d`, in dal.
    static long double OborotDate(TDateTime d, const TRowList& SL);

    // The division's address row; the result is its name, "Null" when the query fails.
    static std::string GetKPPAdres(db::Database* DBQ, const std::string& kpp, TOrgAdres& adr);
    // The same, telling a failed query apart from a division really named "Null".
    static std::string GetKPPAdres(db::Database* DBQ, const std::string& kpp, TOrgAdres& adr, bool& failed);
    // Rows of the organisation's licence table.
    static std::vector<TLic> GetSelfLicenses(db::Database* DBQ);

    // Today when the record's working year is the current calendar year, otherwise the
    // last day of quarter `kv` of that year.
    TDateTime GetCurDate(int kv) const;

    // Steps of the run up to the document: the usable rows, the reference section and the
    // division groups; skipped-data and negative-movement lines are returned through the
    // two lists. When `failedAddresses` is given, it receives the KPP of every address
    // (the organisation's main one and the divisions') whose query failed.
    // `groups`, when given, is the rows' part of the groups (GroupRowsByDivision) made
    // beforehand from the rows `Src.SLAllDecl_` lists.
    // `declared`, when given, receives (owned) one movement record per division, product
    // kind and producer that the body declares, with the body's figures.
    // `facts`, when given, is what FactsOfMoves gave for Src's movement records and
    // divisions as they stand.
    class RowGroups;
    class MoveFacts;
    TDeclXmlInput CollectXmlInput(TStringList& skipped, TStringList& negative,
                                  std::vector<std::string>* failedAddresses = nullptr,
                                  const RowGroups* groups = nullptr, TMoveList* declared = nullptr,
                                  const MoveFacts* facts = nullptr) const;
    // CollectXmlInput without the part ReadXmlInputHead reads, for a caller that reads it
    // afterwards.
    TDeclXmlInput CollectXmlBody(TStringList& skipped, TStringList& negative, const RowGroups* groups = nullptr,
                                 TMoveList* declared = nullptr, const MoveFacts* facts = nullptr) const;
    // CollectXmlInput's `declared` alone, for table 1 of the printable form: the reference
    // section, the deliveries, the lines and the databases are left alone.
    void CollectDeclared(const RowGroups* groups, TMoveList& declared, const MoveFacts* facts = nullptr) const;
    // The kind, producer and division of each of Src.SLOborotKpp_'s records, which every
    // collection over them reads alike whatever its form: made once for several.
    std::shared_ptr<const MoveFacts> FactsOfMoves() const;
    // The rows' part of CollectXmlInput's groups (the sums, receipts, suppliers and
    // skipped-data lines) for a run whose list is made from `rows` by leaving out the rows
    // after the quarter and sorting the rest by division KPP, case ignored, stably: the
    // same as CollectXmlInput makes from that list, made from `rows` as they stand. It
    // reads the rows, their records and Src's form, dates and divisions, and changes
    // nothing else, so it may run on another thread while nobody changes those.
    std::shared_ptr<const RowGroups> GroupRowsByDivision(const TRowList& rows) const;
    // The same for form 11 and for form 12 (whatever Src's form), in one pass over the rows.
    // `receipts`, when given, is added the rows of the receipts tab of Src's quarter (types 1
    // and 6 reported in it) in the list's order, as SplitRowsByTypeAndCountErrors lists them.
    // `deliveriesOfSrcForm`: only the groups of Src's form keep the receipts their file's
    // deliveries are made from; the other form's serve CollectDeclared.
    std::array<std::shared_ptr<const RowGroups>, 2> GroupRowsOfBothForms(const TRowList& rows,
                                                                         TRowList* receipts = nullptr,
                                                                         bool deliveriesOfSrcForm = false) const;
    // A handle on each distinct product record of the rows the groups were made from (those
    // up to the quarter's end), in the order of their first rows.
    static const std::vector<const Shared<TProduction>*>& ProductsOf(const RowGroups& groups);
    // CollectXmlInput's part of `in` that comes from Src's header fields, the clock and the
    // databases (the organisation's and each division's address, the licence table) read
    // again, `in` having been collected for Src's form and divisions; `failedAddresses` as
    // CollectXmlInput's.
    void ReadXmlInputHead(TDeclXmlInput& in, std::vector<std::string>* failedAddresses) const;
    // The output file's full name for the record (a new GUID each call).
    std::string DeclFileName() const;

    // The schema check of a written file; the format switch is carried and ignored.
    bool FindErrXSD(const std::string& fXML, bool f11, bool f43, std::string& sErr) const;

    // Duplicate producer keys repaired in the reference database before building.
    static bool CleanRepProducer(db::Database* DBQ);

    // Small checks of organisation and licence texts.
    static bool ValidOrgname(const std::string& s);  // longer than 3 characters
    static bool InnUL(const std::string& s);         // exactly 10 characters
    // `use` when `error` is empty and s is blank, or when `error` is non-empty and occurs in s.
    static std::string UseStr(const std::string& s, const std::string& error, const std::string& use);
    static bool Valid_SerLic(const std::string& s);  // non-empty, without "*"
    static bool Valid_NumLic(const std::string& s);  // longer than 3 characters, all digits
    static bool ValidLic(const std::string& ser, const std::string& num);

    void MemoAdd(const std::string& Str) { MemoStr += Str; }
    // Each message of the run on its own line of the result text.
    void Show_Inf(const std::string& inf) {
        if (!RezInf.empty() && RezInf.back() != '\n' && RezInf.back() != '\r') RezInf += "\n\r";
        RezInf += inf;
    }

private:
    // CollectXmlInput's body without the part ReadXmlInputHead reads; without the two lists
    // only `declared` is made (CollectDeclared).
    TDeclXmlInput Collect(TStringList* skipped, TStringList* negative, const RowGroups* groups,
                          TMoveList* declared, const MoveFacts* facts) const;
    // GetDataDecl's selection: each of the program's own records handed to `take`, in the
    // list's order.
    template <class Take>
    void UsableRows(TStringList& SLErr, TDateTime dB, TDateTime dE, Take take) const;

    // The rows' part of the groups from the rows of `all` up to the quarter's end, in the
    // list's order, or in that of its stable sort by division when `byDivision`.
    void GroupRows(RowGroups& g, const TRowList* all, bool byDivision) const;
    // The same into the groups of form 11 and of form 12 (either may be null) at once.
    // `receiptsTab`, when given, takes the quarter's receipts-tab rows on the way.
    void GroupRows(const std::array<RowGroups*, 2>& forms, const TRowList* all, bool byDivision,
                   TRowList* receiptsTab) const;

    const Clock& clock_;
};

// CollectXmlBody's answer for one form, kept for a run that would collect it again (and
// reads the header's part itself).
struct TDeclCollected {
    bool f11 = true;
    TDeclXmlInput In;
    TStringList Skipped, Negative;
    // The schema check of the file a run is expected to write from In, made aside while the
    // caller goes on (StartDeclCheck): the bytes it checks, and its answer. A run that
    // writes those very bytes takes the answer instead of checking them again.
    std::shared_ptr<const std::string> CheckedBytes;
    std::unique_ptr<Aside<bool>> Check;
};

// The movement records the declaration files of both forms declare for the quarter of
// `src` (its rows, movement records, divisions and databases): one per division, product
// kind and producer, owned by `out`, with the figures of the files' bodies. Rows and
// records the files leave out are left out here too. `groups`, when given, receives the
// rows' groups made on the way (GroupRowsByDivision of src's rows) for form 11 and form 12;
// `receipts`, when given, is added the quarter's receipts-tab rows (GroupRowsOfBothForms);
// `collected`, when given, receives what CollectXmlBody gave for src's form on the way, and
// `groups` then src's form's groups alone (the other entry empty).
void DeclaredMoves(const tToXml& src, const Clock& clock, TMoveList& out,
                   std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2>* groups = nullptr,
                   TRowList* receipts = nullptr, TDeclCollected* collected = nullptr);

}  // namespace dh
