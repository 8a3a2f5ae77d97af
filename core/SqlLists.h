#pragma once
// Filling string lists from a query. The statement text is the caller's own (never built
// from data); failures give false and leave what was read so far.
#include <memory>
#include <string>

#include "core/GlobalConst.h"
#include "core/KeyedList.h"
#include "platform/db/Database.h"

namespace dh {

// The list is emptied; per row: with two columns the text of the second with the integer
// of the first as its Tag; with one column its text.
bool SqlToList(db::Database& db, const std::string& sql, TStringList& list);

// The list is freed with its objects and made anew; per row the text of the first column
// with a TStrObj holding the text of the second.
bool SqlToStrObjList(db::Database& db, const std::string& sql, std::unique_ptr<KeyedList<TStrObj>>& list);

} // namespace dh
