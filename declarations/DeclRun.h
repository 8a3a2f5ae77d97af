#pragma once
// One press of "Выгрузить и подписать декларацию": the builder computes the movements
// of the declared quarter, writes the declaration file into the chosen folder, checks it
// against the schema of its form, signs and encrypts it when the data had no problems and
// a certificate is present, and optionally keeps a copy on the exchange server. The
// screen reads `memoErr` (its error tab) and `RezInf` (an information box) afterwards.
#include <memory>
#include <string>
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

class TDeclRun : public tForm7_8 {
public:
    // `st` gives the program folder and certificate store, the declarant (`CurOrg`) and
    // the producer cache; `msg` asks the key container's PIN; `uploader` may be null (no
    // copy is then stored).
    TDeclRun(TProgramState& st, Messenger& msg, const Clock& clock, TDeclUploader* uploader);

    // The whole run on a copy of `Source`; results in `memoErr` and `RezInf`. The file
    // written is in `FileName` (empty when none was written).
    void toXml(const tToXml& Source);

    std::string FileName;
    // True when the run stopped without its file (RezInf then says why): the screen shows
    // RezInf as an error, not as information.
    bool Failed = false;

    // The quarter number in front of " квартал" in the combo's text; `fallback` when
    // there is none.
    static int KvartFromText(const std::string& text, int fallback);

private:
    // Gives the rows and movements the producer keys the repair left in the reference
    // database. `products` holds a handle on each distinct product record of the rows. A
    // row is the program's: one that changes is replaced in `rows` by a copy kept in
    // `copies`. True when some row or movement got another product record.
    bool RekeyProducers(TRowList& rows, TMoveList& moves, const std::vector<const Shared<TProduction>*>& products,
                        std::vector<std::unique_ptr<TDecl_Obj>>& copies);

    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    TDeclUploader* uploader_;
};

} // namespace dh
