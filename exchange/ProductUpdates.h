#pragma once
// Refreshing products the reference database already holds from the maker's server: one
// product, every product received from one supplier, or a list of EAN13 codes. Each
// received product overwrites its Production row and its producer's row (one transaction
// per product; these updates never add a product), and after the commit reaches the
// reference screen's product grid, the loaded register rows and the product cache.
// All work runs on the user-interface thread; nothing is raised to the caller.
#include <functional>
#include <string>
#include <vector>

#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/TextGrid.h"
#include "exchange/ExchangeLog.h"
#include "exchange/RefAnswers.h"
#include "platform/db/Database.h"

namespace dh {

// Columns of the reference screen's product grid SG_Product.
inline constexpr int kProdGridEanCol = 2;
inline constexpr int kProdGridFnsCol = 3;
inline constexpr int kProdGridNameCol = 4;
inline constexpr int kProdGridAlcCol = 5;
inline constexpr int kProdGridCapCol = 6;
inline constexpr int kProdGridProducerNameCol = 7;
inline constexpr int kProdGridProducerInnCol = 8;
inline constexpr int kProdGridProducerKppCol = 9;

// What the operations work with besides the reference database.
struct TProductUpdateContext {
    TProductUpdateContext(TProgramState &state, Messenger &messenger, TExchangeLog &exchangeLog)
        : st(state), msg(messenger), log(exchangeLog) {}

    TProgramState &st;
    Messenger &msg;
    TExchangeLog &log;
    // The reference screen's product grid (SG_Product); none when the screen is closed.
    TextGrid *SG_Product = nullptr;
    // The progress window of the batch operations; may be none.
    Progress *bar = nullptr;
    // Enables (true) or disables (false) the main window; may be empty.
    std::function<void(bool)> EnableMainWindow;
    // Each wait for bytes gives up after this many ms (0: never).
    int ReadTimeout = 120000;
};

// Puts one received product into the views: the product grid, the loaded register rows
// (SLAllDecl, and the remembered product look-ups), the product cache entry; with
// `reload` the working quarter is computed again and TChange::References told. Raises std::invalid_argument,
// changing nothing, when AlcVol or Capacity is no number.
void ApplyProductToViews(TProductUpdateContext &ctx, const TProductAnswer &answer, bool reload);

// How writing one received product went.
enum class TProductWrite {
    Unknown,        // no Production row has the EAN13: nothing written
    Written,        // product and producer written
    ProducerFailed, // the product written, its producer left as it was
};

// Writes one received product into `query` (the reference database) and, after the
// commit, into the views. Raises (writing nothing) when the product's write fails.
TProductWrite WriteUpdatedProduct(TProductUpdateContext &ctx, db::Database &query,
                                  const TProductAnswer &answer, bool reload);

// How a refresh of one picked record ended.
enum class TRecordRefresh {
    Declined, // the user answered anything but "Да": nothing asked
    Failed,   // no connection, refused, or nothing received was written
    Done,     // the record was refreshed
};

// The product picked on the reference screen; `row` holds the grid row's cells (cell 4
// the product name). Done when a received product was written with its producer.
TRecordRefresh UpdateProductFromServer(TProductUpdateContext &ctx, const std::string &ean, db::Database &query,
                                       const std::vector<std::string> &row);
// Every EAN13 the receipts (SLPrih) hold from `supplier` (name, INN, KPP), placeholder
// products ("27...") left out.
void UpdateSalerProductsFromServer(TProductUpdateContext &ctx, db::Database &query,
                                   const std::vector<std::string> &supplier);
// The given EAN13 list.
void UpdateProductsFromServer(TProductUpdateContext &ctx, db::Database &query,
                              const std::vector<std::string> &eans);
// The supplier picked on the reference screen (`row` cells 2..4 name, INN, KPP): opens the
// conversation, identifies and closes it again; nothing is asked or written. Done when the
// server took the identification.
TRecordRefresh UpdateSalerFromServer(TProductUpdateContext &ctx, const std::vector<std::string> &row);

// The distinct EAN13 codes of the receipts from the supplier with `inn` and `kpp`, in the
// order met, placeholder products left out.
std::vector<std::string> SalerProductEans(const TProgramState &st, const std::string &inn,
                                          const std::string &kpp);

} // namespace dh
