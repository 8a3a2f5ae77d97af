#pragma once
// Keeps the reference caches in step with what the request exchange has just written into
// the reference database, so that register rows resolved afterwards find the new records
// without a reload. Each routine adds or replaces one cache entry; an add does nothing when
// the key is cached, an update nothing when it is not. A replaced entry keeps its position.
#include "core/ProgramState.h"
#include "exchange/RefAnswers.h"
#include "platform/db/Database.h"

namespace dh {

// Adds the product entry when its EAN13 is not cached, then gives every loaded register
// row (SLAllDecl) of that EAN13 the product, its producer looked up by INN and KPP (and
// inserted when missing). Raises std::invalid_argument when AlcVol or Capacity is no number.
void CacheAddProduct(TProgramState &st, db::Database &ref, const TProductAnswer &answer);
void CacheUpdateProduct(TProgramState &st, const TProductAnswer &answer);
void CacheAddProducer(TProgramState &st, const TProductAnswer &answer);
void CacheUpdateProducer(TProgramState &st, const TProductAnswer &answer);
void CacheAddSaler(TProgramState &st, const TOrganisationAnswer &answer);
void CacheUpdateSaler(TProgramState &st, const TOrganisationAnswer &answer);
void CacheAddLicense(TProgramState &st, const TOrganisationAnswer &answer);
void CacheUpdateLicense(TProgramState &st, const TOrganisationAnswer &answer);

} // namespace dh
