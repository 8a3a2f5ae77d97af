#pragma once
// The exchange window's one command without the widget: the request exchange over the
// request grid, then the register reloaded from the answers. Also the set-up of the
// request grid that every caller queues into.
#include <functional>

#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "exchange/ExchangeLog.h"
#include "exchange/RefExchange.h"

namespace dh {

inline constexpr const char *kDataExchangeCaption = "Обмен данными с сервером обновлений";
inline constexpr const char *kDataUpdated = "Данные успешно обновлены";
inline constexpr const char *kDataUpdateFailed = "Ошибка обновления";

// One fixed header row ("Сообщение", "Статус" after the narrow fixed column), one footer
// row and no data row.
void SetupQueryGrid(TextGrid &grid);

struct TDataExchangeHooks {
    // Runs the exchange; empty: ExchangeQueries with ExchangeHost, the INN and ExeVersion.
    std::function<TExchangeOutcome(TextGrid &grid)> Exchange;
};

// Runs the request exchange over `grid`. Only when the exchange ran through are the
// register rows still lacking a reference resolved again, the working quarter recomputed,
// the answered grid emptied, TChange::References and TChange::RegisterRows told and
// "Данные успешно обновлены" shown. A
// failed connection leaves its own error alone on the screen and the grid as it was (its
// requests wait for the next try); a refused or broken exchange shows
// "Ошибка подключения к серверу" or "Ошибка обновления". True on success.
bool RunDataExchange(TProgramState &st, Messenger &msg, TExchangeLog &log, TextGrid &grid,
                     const TDataExchangeHooks &hooks);

} // namespace dh
