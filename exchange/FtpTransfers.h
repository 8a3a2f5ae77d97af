#pragma once
// The organisation's FTP account on the exchange host: a zipped copy of every signed
// declaration goes into the quarter's "Decl" folder, the suppliers' shipment files of the
// working quarter and the newest merged declaration files of a quarter come back. The
// account's password is asked of the exchange server each time and lives only in memory
// for the one operation: it is never logged, shown or stored.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/Progress.h"
#include "core/ProgramState.h"
#include "declarations/DeclRun.h"
#include "exchange/ExchangeLog.h"

namespace dh::net {
class FtpClient;
}

namespace dh {

inline constexpr int kFtpPort = 21;
// Wait for the answer to the password request.
inline constexpr int kFtpPasswordTimeoutMs = 500;

inline constexpr const char* kFtpConnectedLog = "Cервер: Вы подключены к серверу";
inline constexpr const char* kFtpNoAccess = "Доступ запрещен, обратитесть в службу поддержки";
inline constexpr const char* kFtpConnectFailed =
    "Ошибка подключения к серверу.\n\rОбратитесь в службу поддержки или попробуйте зайти позже.";
inline constexpr const char* kFtpLoaded = "Данные успешно загружены";
inline constexpr const char* kFtpChooseSalerFolder = "Выберите папку для сохранения файлов оптовиков";
inline constexpr const char* kFtpChooseDeclFolder = "Выберите папку для сохранения файлов декларации";
inline constexpr const char* kFtpDeclNone = "Не загружено ни одного файла декларации";
inline constexpr const char* kFtpDeclOne = "Загружен один файл декларации";
inline constexpr const char* kFtpDeclTwo = "Загружено два файла декларации";
inline constexpr const char* kFtpBadArchive = "Неправильная структура файла архива.";
// The longest file each download takes: a supplier's shipment file, a zipped declaration
// copy. Far above real files, yet a server cannot fill the disk with one; a longer file
// is refused with a message and nothing of it is kept.
inline constexpr std::int64_t kFtpSupplierFileCap = std::int64_t{256} << 20;
inline constexpr std::int64_t kFtpDeclFileCap = std::int64_t{64} << 20;
// Folders below the quarter folder the supplier download goes into at most: a supplier's
// folder, its dated folders and what they hold are three or four.
inline constexpr int kFtpMaxFolderDepth = 8;
// The head of the message naming the server folders the download passed over.
inline constexpr const char* kFtpFoldersSkipped = "Загружены не все данные: пропущены папки на сервере";
inline constexpr const char* kFtpSkippedLoop = " - папка уже пройдена (папки на сервере образуют петлю)";
inline constexpr const char* kFtpSkippedDepth = " - вложенность папок больше допустимой";
// The head of the message naming what the supplier download could not fetch, followed by
// the number of files it stored; then each failure with its reason.
inline constexpr const char* kFtpNotAllLoaded = "Загружены не все данные. Загружено файлов: ";
inline constexpr const char* kFtpFailedFile = " - файл не загружен";
inline constexpr const char* kFtpFailedFolder = " - папка не открывается";
inline constexpr const char* kFtpFailedConnect = " - нет соединения с сервером";
inline constexpr const char* kFtpFailedLocal = " - не создана папка для файлов";
// A declaration file fetched but not put in place, followed by its name.
inline constexpr const char* kFtpDeclNotLoaded = "Не загружен файл декларации";

// "На сервере еще нет данных по отгрузкам оптовиков..." for the organisation `orgName`.
std::string FtpNoSalerDataText(const std::string& orgName);
// "Для организации ... на сервере нет декларации за выбранный период...".
std::string FtpNoDeclDataText(const std::string& orgName);
// "Выполняется загрузка данных для организации \n\r" + name.
std::string FtpProgressCaption(const std::string& orgName);

// "0" + quarter (one digit) + year (four digits): 1st quarter 2024 gives "012024".
std::string FtpQuarterFolder(int kvart, int year);
// The FTP account of an organisation: "0-" + INN.
std::string FtpUser(const std::string& inn);
// Local folders: `folder` + "/" + organisation name + "_0" + quarter + year, and
// `folder` + "/DECL_" + name + "_0" + quarter + year; double quotes removed from the
// whole path, a "/" inside the name made "_" so the name stays one folder.
std::string SalerFilesFolder(const std::string& folder, const std::string& orgName, int kvart, int year);
std::string DeclFilesFolder(const std::string& folder, const std::string& orgName, int kvart, int year);

// In a list of entries "name=date-time" (dd.mm.yyyy hh:nn:ss), the index of the first
// entry with the latest moment; -1 for an empty list. An entry whose moment cannot be read
// counts as the earliest.
int IndexOfNewest(const std::vector<std::string>& list);

// Zips the file `fn` into fn + ".zip" (an existing one is replaced); false on any failure,
// and then no zip is left.
bool ZipFileNew(const std::string& fn);

// The supplier's name: the supplier cache first, then table Saler of the reference
// database; empty when neither knows the INN or on any failure.
std::string SalerNameByInn(TProgramState& st, const std::string& inn);

// The FTP password of the organisation `sInn`, asked of the exchange server named by the
// setting ExchangeHost; empty when none was given or on any failure. Logs the greeting
// into `log` (may be null), never the password. `reached` (may be null) tells whether
// the server answered at all.
std::string GetPasword(const TProgramSettings& settings, const std::string& sInn, TExchangeLog* log,
                       int answerTimeoutMs = kFtpPasswordTimeoutMs, bool* reached = nullptr);

class TFtpTransfers : public TDeclUploader {
public:
    // `msg` and `log` may be null (no messages, no log lines).
    TFtpTransfers(TProgramState& st, Messenger* msg, TExchangeLog* log);

    // The FTP server is the host of ExchangeHost on this port.
    int FtpPort = kFtpPort;
    int ConnectTimeoutMs = 15000;
    int PasswordTimeoutMs = kFtpPasswordTimeoutMs;

    std::string GetPasword(const std::string& inn, bool* reached = nullptr);

    // Uploads sfile zipped (sfile itself when zipping fails) into "/0<q><yyyy>/Decl/",
    // making the folders that are missing, with APPE. The zip made is deleted after a good
    // store; sfile never is. Raises net::FtpError when the connection or the folders fail.
    bool WriteDeclTL(const std::string& sfile, const std::string& Inn, int iKvart, int iYear) override;

    // −1: supplier folders (names of 10 or 12 characters) are there; 0: no connection;
    // 1: nothing there yet.
    int CheckSalerFilesFtp(const std::string& remote, const std::string& password, const std::string& inn);
    // −1: a "Decl" folder is there (any case); 0: no connection; 1: none.
    int CheckDeclFilesFtp(const std::string& remote, const std::string& password, const std::string& inn);

    // The supplier files of the working quarter into SalerFilesFolder(folder, ...).
    bool LoadSalerFilesFtp(const std::string& inn, const std::string& password, const std::string& folder);
    // The recursive download; `day` is 0 (none) or yyyymmdd, the modification day of the
    // folders to take. It goes at most kFtpMaxFolderDepth folders below `remote` and never
    // into a folder it is already inside (a folder the server lists again below itself,
    // known by the listing's "unique" fact); each folder passed over is named in Skipped.
    // A folder or file below `remote` that fails ends its own folder's walk only and is
    // named in Failed; `remote` itself that cannot be reached or entered is said at once.
    // True when everything was walked and nothing failed.
    bool DownloadFtpFolder(const std::string& local, const std::string& remote, const std::string& inn, int day,
                           const std::string& password);
    // The server folders the last download passed over, each with the reason
    // (kFtpSkippedLoop, kFtpSkippedDepth).
    std::vector<std::string> Skipped;
    // What the last download could not fetch, each with the reason (kFtpFailedFile, ...).
    std::vector<std::string> Failed;
    // The number of local files the last download stored (a file fetched twice counts once).
    int Stored = 0;
    // The newest "R1_" and "R2_" files of the quarter's "Decl" folder, unpacked into
    // DeclFilesFolder(folder, ...); the number of files put in place. A file that cannot be
    // fetched or unpacked is said by name, leaves nothing behind, and the next one is taken.
    int LoadDeclFilesFtp(const std::string& inn, const std::string& password, const std::string& folder, int year,
                         int quarter);

    // The dashboard's two buttons, with their messages; the declaration files concern the
    // quarter and year given.
    void LoadSalerFilesFromInternet(FileDialogs& dialogs, Progress* bar);
    void LoadDeclFilesFromInternet(FileDialogs& dialogs, Progress* bar, int kvart, int year);

private:
    struct TWalk;
    bool DownloadFolder(const std::string& local, const std::string& remote, const std::string& inn, int day,
                        const std::string& password, TWalk& walk, const std::string& known, int depth);
    // 0: no connection; -1: a folder of `remote` passes `wanted`; 1: none does.
    int CheckRemoteFolders(const std::string& remote, const std::string& password, const std::string& inn,
                           const std::function<bool(const std::string&)>& wanted);
    std::string Host() const;
    void Show(const std::string& text, int kind);
    // The file `name` of the current folder into `local`, or, when it is longer than
    // `cap`, a message and an empty text (nothing kept). Other failures raise.
    std::string DownloadUnlessTooLarge(net::FtpClient& c, const std::string& name, const std::string& local,
                                       std::int64_t cap);

    TProgramState& st_;
    Messenger* msg_;
    TExchangeLog* log_;
};

} // namespace dh
