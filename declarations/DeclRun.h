#pragma once
// One press of "Выгрузить и подписать декларацию": the builder computes the movements
// of the declared quarter, writes the declaration file into the chosen folder, checks it
// against the schema of its form, signs and encrypts it when the data had no problems and
// a certificate is present, and optionally keeps a copy on the exchange server. The
// screen reads `memoErr` (its error tab) and `RezInf` (an information box) afterwards.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "declarations/Form78.h"

namespace dh {

// The exchange server's copy of a signed declaration; the program wires in the FTP one.
class TDeclUploader {
public:
    virtual ~TDeclUploader() = default;
    // Stores a copy of the file `sfile` for the organisation `Inn` in the folder of
    // quarter `iKvart` of `iYear`; true when the copy was stored. May raise on a failed
    // connection.
    virtual bool WriteDeclTL(const std::string& sfile, const std::string& Inn, int iKvart, int iYear) = 0;
};

// Result texts of the run.
inline constexpr const char* kDeclCancelled = "Отмена создания декларации";
inline constexpr const char* kDeclHeadOk = "Формирование декларации завершено без ошибок";
inline constexpr const char* kDeclHeadErr = "Формирование декларации завершено с ошибками";
inline constexpr const char* kDeclSep = "\n\r";
inline constexpr const char* kDeclNotSigned = "Декларация не подписана";
inline constexpr const char* kDeclNoCert = "ЭЦП не найдено, Декларация не подписана";
inline constexpr const char* kDeclCryptoFailed = "Декларация не подписана. Ошибки криптографии";
inline constexpr const char* kDeclSigned = "Декларация подписана";
inline constexpr const char* kDeclCopyStored = "Копия декларации сохранена на сервере ТЛ";
inline constexpr const char* kDeclCopyNotStored = "Копия декларации НЕ сохранена на сервере ТЛ";
inline constexpr const char* kDeclMoveErrors =
    "В файле движения продукции обнаружены ошибки!!!\n\rУстраните их перед формированием декларации";
inline constexpr const char* kDeclXsdFailed = "Файл декларации не прошел проверку по схеме";
inline constexpr const char* kDeclAborted = "Формирование декларации прервано";

// What the caller worked out for the declared quarter just before the run, over the very
// rows, period and divisions of the run's record: the quarter's movement records and their
// non-zero balances (BuildMovesPerKpp and CollectNonZeroBalances over the rows), and the
// rows' groups of the record's form (GroupRowsByDivision of the record's rows). The run
// takes them instead of working them out again; the caller answers for nothing having
// changed since (MovementsStamp). `Collected`, when given with the groups, is what
// CollectXmlBody gave for the form over them (DeclaredMoves): the run takes its contents
// and reads the header's part itself.
struct TDeclPrepared {
    const TMoveList* Moves = nullptr;
    const TMoveList* Balances = nullptr;
    std::shared_ptr<const tForm7_8::RowGroups> Groups;
    TDeclCollected* Collected = nullptr;
};

// Makes the bytes of the file a run of `source` would write from `collected` (its header's
// part read as the run reads it, with `clock`) and starts their schema check aside, into
// `collected`: the screen goes on with the printable form meanwhile. Nothing is started
// where the run would stop before writing (an address that does not read). The check is
// joined when the run takes its answer, or when `collected` goes.
void StartDeclCheck(const tToXml& source, const Clock& clock, TDeclCollected& collected);

class TDeclRun : public tForm7_8 {
public:
    // `st` gives the program folder and certificate store, the declarant (`CurOrg`) and
    // the producer cache; `msg` asks the key container's PIN; `uploader` may be null (no
    // copy is then stored).
    TDeclRun(TProgramState& st, Messenger& msg, const Clock& clock, TDeclUploader* uploader);

    // The whole run on a copy of `Source`; results in `memoErr` and `RezInf`. The file
    // written is in `FileName` (empty when none was written). `prepared`, when given and
    // complete, is what the run would otherwise work out first.
    void toXml(const tToXml& Source, const TDeclPrepared* prepared = nullptr);

    std::string FileName;
    // True when the run stopped without its file (RezInf then says why): the screen shows
    // RezInf as an error, not as information.
    bool Failed = false;

    // The quarter number in front of " квартал" in the combo's text; `fallback` when
    // there is none.
    static int KvartFromText(const std::string& text, int fallback);

private:
    // A product record and the one carrying the key the repair left for its producer; the
    // old one is kept, so that its address is not reused.
    struct TRekeyed {
        Shared<TProduction> was;
        Shared<TProduction> now;
    };
    using TRekeys = std::unordered_map<const TProduction*, TRekeyed>;
    // The producer keys the repair left in the reference database, for each product record
    // of `products` (a handle on each distinct one of the rows) whose producer got another
    // key, asked in their order; empty when no record gets another key.
    TRekeys ResolveProducers(const std::vector<const Shared<TProduction>*>& products);
    // Gives the rows and movements the records of `rekeys`. A row is the program's: one
    // that changes is replaced in `rows` by a copy kept in `copies`.
    static void RekeyProducers(const TRekeys& rekeys, TRowList& rows, TMoveList& moves,
                               std::vector<std::unique_ptr<TDecl_Obj>>& copies);

    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    TDeclUploader* uploader_;
};

} // namespace dh
