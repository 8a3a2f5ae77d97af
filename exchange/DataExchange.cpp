/*
 * Runs the exchange through the hook or, without one, through ExchangeQueries, and refreshes the
 * register only when the outcome is Done. The other outcomes return false before any register data
 * is touched.
 */
#include "exchange/DataExchange.h"

#include <exception>

#include "core/OrgDatabase.h"
#include "exchange/ExchangeClient.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"

namespace dh {

void SetupQueryGrid(TextGrid &grid) {
    // A grid that is already wider keeps its extra columns.
    if (grid.ColCount() < 3) grid.SetColCount(3);
    grid.SetFixedCols(1);
    grid.SetFixedRows(1);
    grid.SetFooter(true);
    grid.ClearRows();
    grid.SetHeaders({"", "Сообщение", "Статус"});
}

bool RunDataExchange(TProgramState &st, Messenger &msg, TExchangeLog &log, TextGrid &grid,
                     const TDataExchangeHooks &hooks) {
    // The try also covers the steps after the exchange: if resolving or recomputing throws, the
    // user sees the update error although the server did answer.
    try {
        TExchangeOutcome outcome;
        if (hooks.Exchange) {
            outcome = hooks.Exchange(grid);
        } else {
            const TExchangeIdentity me = ExchangeIdentity(st);
            outcome = ExchangeQueries(st, msg, log, grid, st.Settings.ExchangeHost, me.Inn, me.Version);
        }
        switch (outcome) {
        case TExchangeOutcome::Done:
            break;
        case TExchangeOutcome::NotConnected:
            // The exchange has shown its connection error already.
            return false;
        case TExchangeOutcome::Refused:
            msg.ShowMsg(kConnectError, mkError);
            return false;
        case TExchangeOutcome::Broken:
            msg.ShowMsg(kDataUpdateFailed, mkError);
            return false;
        }
        // Without a reference database only this step is skipped. It comes before the recompute,
        // so the movements are worked out after the references are filled in.
        if (db::Database *ref = RefConnection(st).Get()) ResolveUnknownReferences(st, *ref);
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
        // Every request was answered; what the register still lacks the editor asks again
        // when it shows the rows.
        grid.ClearRows();
        // The notices go out last, when movements and grid are already in their new state.
        st.Notice.Send(TChange::References);
        st.Notice.Send(TChange::RegisterRows);
    } catch (const std::exception &) {
        msg.ShowMsg(kDataUpdateFailed, mkError);
        return false;
    }
    msg.ShowMsg(kDataUpdated, mkInfo);
    return true;
}

} // namespace dh
