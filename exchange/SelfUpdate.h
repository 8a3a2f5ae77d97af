#pragma once
// The program's self-update from the maker's exchange server: asks whether a newer
// program exists for this version, receives the maker's updater and the update, keeps
// them in the program folder and starts the updater; only once it runs does the program
// end. Downloaded code is never run unchecked: each received file must be a CMS
// SignedData (content attached) signed by the maker's certificate itself, and its content
// an executable of this system; the update must carry a version newer than the running
// one. Only when both files pass is anything stored. The screens are reached through
// TSelfUpdatePorts.
#include <functional>
#include <string>
#include <vector>

#include "exchange/ExchangeClient.h"

namespace dh {

class TExchangeLog;

inline constexpr const char *kSelfUpdateCaption = "Выполняется обновление приложения";
inline constexpr int kSelfUpdateSteps = 16;
inline constexpr const char *kUpdaterFileName = "TLV_Updater.exe";
inline constexpr const char *kUpdateFileName = "update.exe";
// The files whose read-only mark is cleared before the transfers.
inline constexpr const char *kOldUpdaterFileName = "TLV_updater.exe";
inline constexpr const char *kProgramFileName = "dravenholt.exe";
// Where the maker's certificate is looked for, relative to PathProg.
inline constexpr const char *kUpdateSignerCertName = "certs/update_signer.cer";

inline constexpr const char *kUpdateNoSignerCert =
    "Обновление программы отклонено: не найден сертификат изготовителя для проверки подписи";
inline constexpr const char *kUpdateSignerCertUnfit =
    "Обновление программы отклонено: сертификат изготовителя не предназначен для подписи программ";
inline constexpr const char *kUpdateBadSignature =
    "Обновление программы отклонено: подпись полученного файла не прошла проверку";
inline constexpr const char *kUpdateOtherSigner =
    "Обновление программы отклонено: полученный файл подписан не сертификатом изготовителя";
// + the reason the certificate is not valid.
inline constexpr const char *kUpdateSignerNotValid = "Обновление программы отклонено: сертификат изготовителя недействителен: ";
inline constexpr const char *kUpdateNoVersion = "Обновление программы отклонено: в обновлении не указана его версия";
// + the update's version, kUpdateNotNewerThan and the running version.
inline constexpr const char *kUpdateNotNewer = "Обновление программы отклонено: версия обновления ";
inline constexpr const char *kUpdateNotNewerThan = " не новее работающей версии ";
// + the file's name and the reason.
inline constexpr const char *kUpdateNotAProgram =
    "Обновление программы отклонено: полученный файл не является программой для этой системы: ";
inline constexpr const char *kUpdateTooLarge = "Обновление программы отклонено: ";
inline constexpr const char *kUpdateNoConnection =
    "Обновление программы не выполнено: нет связи с сервером обновлений";
inline constexpr const char *kUpdateNoReply = "Обновление программы не выполнено: сервер обновлений не ответил";
inline constexpr const char *kUpdateServerFault = "Обновление программы не выполнено: неисправность на сервере";
// + the reply in quotes.
inline constexpr const char *kUpdateUnknownReply = "Обновление программы не выполнено: ответ сервера ";
inline constexpr const char *kUpdateNotNeeded = "Обновление программы не требуется: на сервере нет новой версии";
inline constexpr const char *kUpdateTransferFailed = "Обновление программы не выполнено: файлы обновления не получены";
// + the updater's path, ": " and the system's reason.
inline constexpr const char *kUpdaterNotStarted = "Не удалось запустить программу обновления ";
inline constexpr const char *kProgramGoesOn = "Программа продолжает работу.";

// The steps the update writes to the exchange log.
inline constexpr const char *kLogUpdateCheck = "Проверка обновления программы, версия ";
inline constexpr const char *kLogConnectFailedTo = "Не удалось подключиться к серверу: ";
inline constexpr const char *kLogNoUpdate = "Сервер не предложил обновление программы";
inline constexpr const char *kLogUpdateOffered = "Получено обновление программы";
inline constexpr const char *kLogReceivingFile = "Прием файла ";
inline constexpr const char *kLogStartingUpdater = "Запуск программы обновления ";
// The start-up check must not hold the start when the server cannot be reached or falls
// silent: connecting, the greeting and the reply to the update command take this long
// at most together (an update the server then sends takes the time it needs).
inline constexpr int kStartUpCheckTime = 5000;
inline constexpr int kStartUpConnectTimeout = 3000;

struct TSelfUpdateOptions {
    std::string Host;
    int Port = kExchangePort;
    std::string Inn;
    std::string Version;
    // The program folder (PathProg) with its trailing "/".
    std::string Folder;
    // The payload key (RefDbPassword).
    std::string Key;
    // The maker's certificate, the one that must have signed every received file (DER or
    // PEM); empty means Folder + kUpdateSignerCertName.
    std::string SignerCertPath;
    int ConnectTimeout = 15000;
    int ReadTimeout = 120000;
    // Connecting, the greeting and the reply to the update command together take at most
    // this many ms (0: no bound beyond the time-outs above).
    int CheckTime = 0;
    // The user asked for the update: every outcome is told in a message. Otherwise (the
    // start-up check) only the exchange log shows it, except an updater that was received
    // and could not be started, which is always told.
    bool TellUser = false;
};

// The options of the start-up check: short connect time-out, kStartUpCheckTime in all,
// nothing told unless the updater cannot start.
void MakeStartUpCheck(TSelfUpdateOptions &options);

struct TProgramState;
// The options of the running program: ExchangeHost, the INN of CurOrg, ExeVersion,
// PathProg and RefDbPassword. False with `error` for an unusable ExchangeHost.
bool SelfUpdateOptionsFor(const TProgramState &st, TSelfUpdateOptions &options, std::string *error = nullptr);

// What the update needs from the screens; every member may be left empty.
struct TSelfUpdatePorts {
    std::function<void(const std::string &caption, int maximum)> ShowProgress;
    std::function<void()> StepProgress;
    // Lets the screens' events run while a file arrives.
    std::function<void()> KeepResponsive;
    std::function<void()> CloseProgress;
    std::function<void(bool enabled)> EnableMainWindow;
    // Closes the main window; the program ends after the current event.
    std::function<void()> CloseMainWindow;
    // Tells the user an outcome; `kind` is a MsgKind (mkError, mkInfo).
    std::function<void(const std::string &text, int kind)> Message;
    // Starts a program with its argument vector, never through a shell; false with the
    // system's reason in `error` when it could not be started. Empty: the platform's
    // SpawnProgram.
    std::function<bool(const std::string &program, const std::vector<std::string> &args, std::string &error)>
        StartProgram;
};

// -1, 0 or 1 as the dotted version `a` is older than, the same as or newer than `b`,
// number by number (missing numbers count 0: "3.2" is "3.2.0.0").
int CompareVersions(const std::string &a, const std::string &b);

// True when the updater was started; only then is the main window closed. Every failure
// (no connection, no update, a broken transfer, a file that does not unpack, is above its
// size cap, whose signature does not verify, that another certificate signed or that is
// no executable of this system, an update not newer than the running version, a missing
// or unfit maker certificate, an updater that cannot be started) leaves the program
// running and gives false. `log` (may be null) is cleared first.
bool SelfUpdate(const TSelfUpdateOptions &options, TSelfUpdatePorts &ports, TExchangeLog *log);

// True when the server greeted and took the update command. A failed connection raises
// TExchangeError to the caller.
bool CheckServerOnline(const TSelfUpdateOptions &options);

} // namespace dh
