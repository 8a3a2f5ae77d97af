#pragma once
// The program's self-update from the maker's exchange server: asks whether a newer
// program exists for this version, receives the maker's updater and the update, keeps
// them in the program folder and starts the updater, after which the program ends.
// Downloaded code is never run unchecked: each received file must be a CMS SignedData
// (content attached) that verifies against the maker's certificate, and only the
// verified content is stored. The screens are reached through TSelfUpdatePorts.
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
inline constexpr const char *kUpdateBadSignature =
    "Обновление программы отклонено: подпись полученного файла не прошла проверку";

// The steps the update writes to the exchange log.
inline constexpr const char *kLogUpdateCheck = "Проверка обновления программы, версия ";
inline constexpr const char *kLogConnectFailedTo = "Не удалось подключиться к серверу: ";
inline constexpr const char *kLogNoUpdate = "Сервер не предложил обновление программы";
inline constexpr const char *kLogUpdateOffered = "Получено обновление программы";
inline constexpr const char *kLogReceivingFile = "Прием файла ";
inline constexpr const char *kLogStartingUpdater = "Запуск программы обновления ";
// A start-up check must not hold the start when the server cannot be reached.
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
    // The maker's certificate every received file must verify against (DER or PEM);
    // empty means Folder + kUpdateSignerCertName.
    std::string SignerCertPath;
    int ConnectTimeout = 15000;
    int ReadTimeout = 120000;
};

struct TProgramState;
// The options of the running program: ExchangeHost, the INN of CurOrg, ExeVersion,
// PathProg and RefDbPassword. False with `error` for an unusable ExchangeHost.
bool SelfUpdateOptionsFor(const TProgramState &st, TSelfUpdateOptions &options, std::string *error = nullptr);

// What the update needs from the screens; every member may be left empty.
struct TSelfUpdatePorts {
    std::function<void(const std::string &caption, int maximum)> ShowProgress;
    std::function<void()> StepProgress;
    std::function<void()> CloseProgress;
    std::function<void(bool enabled)> EnableMainWindow;
    // Closes the main window; the program ends after the current event.
    std::function<void()> CloseMainWindow;
    // Tells the user why an offered update was refused.
    std::function<void(const std::string &text)> Message;
    // Starts a program with its argument vector, never through a shell; empty: the
    // platform's SpawnProgram.
    std::function<bool(const std::string &program, const std::vector<std::string> &args)> StartProgram;
};

// True when the updater was started (the main window is then already closing). Every
// failure — no connection, no update, a broken transfer, a file that does not unpack or
// whose signature does not verify, a missing maker certificate — leaves the program
// running and gives false. `log` (may be null) is cleared first.
bool SelfUpdate(const TSelfUpdateOptions &options, TSelfUpdatePorts &ports, TExchangeLog *log);

// True when the server greeted and took the update command. A failed connection raises
// TExchangeError to the caller.
bool CheckServerOnline(const TSelfUpdateOptions &options);

} // namespace dh
