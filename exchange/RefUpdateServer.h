#pragma once
// The full reference update through the exchange server: the maker's packed reference
// file is fetched in one conversation, kept as the local pack "RefrRefs.kvq" in PathRef
// (the previous pack becomes a dated copy) and put through the file update of
// references/RefUpdate.h, which carries the user's own rows into the new release.
#include <functional>
#include <string>

#include "core/Clock.h"
#include "core/ProgramState.h"
#include "exchange/ExchangeLog.h"
#include "references/RefUpdate.h"

namespace dh {

inline constexpr const char *kServerLinkFailed =
    "Ошибка связи с сервером\n\r1. Убедитесь, что соединение с Интернет активно, и проверьте, работают ли другие "
    "приложения, использующие это соединение.\n\r2. Если соединение с Интернет активно, обратитесь к службе "
    "поддержки Dravenholt.";
inline constexpr const char *kLogFullRefRequest = "Клиент : Запрос полного обновления справочников";
inline constexpr const char *kLoadingRefs = "Выполняется загрузка справочников... ";
inline constexpr const char *kUnpackingRefs = "Выполняется распаковка справочников... ";
inline constexpr const char *kRefsUpdated = "Справочники успешно обновлены";
inline constexpr const char *kOutcomeFileDecompress = "Ошибка декомпрессии файла";
inline constexpr const char *kRefServerDecompressError =
    "Подключение прервано сервером обновлений:\r\nОшибка декомпрессии файла ";
inline constexpr const char *kLogRefServerFault = "Подключение прервано сервером обновлений: Неисправность на сервере";
inline constexpr const char *kRefServerFault = "Подключение прервано сервером обновлений:\r\nНеисправность на сервере";
inline constexpr const char *kRefServerNotDone = "Обновление справочников не выполнено: \r\nОшибка подключения к серверу";
inline constexpr const char *kLogRefServerNotDone = "Обновление справочников не выполнено: Ошибка подключения к серверу";

// "RefrRefs_" + year + month + day + ".kvq" of `day`, the numbers without leading zeros.
std::string DatedRefPackName(TDateTime day);

struct TRefServerPorts {
    Messenger *Msg = nullptr;
    Progress *Bar = nullptr;     // the progress window's bar
    Progress *MainBar = nullptr; // the main window's bar
    std::function<void(bool)> EnableMainWindow;
    std::function<void(bool)> EnableSettingsScreen;
    std::function<void()> CloseProgressWindow;
    const Clock *Today = nullptr; // the system clock when not set
    // Each wait for bytes gives up after this many ms (0: never).
    int ReadTimeout = 120000;
};

// Fetches the pack from `host` ("host" or "host:port") for the organisation `inn` and
// updates the reference database from it. True when the pack was received and the
// conversation ended in order, also when the file update then failed (it reports itself).
bool UpdateReferencesFromServer(TProgramState &st, TRefServerPorts &ports, TExchangeLog &log,
                                const std::string &host, const std::string &inn);

} // namespace dh
