#pragma once
// Product-kind codes: the 59-entry kind table, the pairs of codes valid before
// 1 July 2012 and their newer counterparts, the generated bar codes and the placeholder
// product a declaration import makes for a product reported only by its kind.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/GlobalConst.h"
#include "core/KeyedList.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

// Each entry: the three-digit code, " - " and the kind's name (texts kept exactly).
extern const std::array<const char*, 59> ArrFNS;
// Old code first, new code second, pair by pair.
extern const std::array<const char*, 12> ArrFNSOld;
extern const std::array<const char*, 12> ArrFNSNew;

// SLFNSCode: the kind names with their codes as tags (created when missing).
void FillFNSCodeList(TProgramState& st);

// The items of a kind combo box: per entry of the table in order (with all false, the
// entries containing "01.07.2012" are left out) the whole entry and its code as integer.
std::vector<std::pair<std::string, int>> FillGroupCombo(std::span<const char* const> table, bool all);

// Position (from 0) of the code's entry; with all false the entries of the pre-2012
// classification are skipped and not counted. -1 when absent.
int FindKindIndex(std::span<const char* const> table, std::string_view code, bool all);
// The paired code towards the old (toOld) or the new classification; unchanged when the
// code is in no pair.
std::string MapKindCode(std::string_view code, bool toOld);

// Thirteen digits: the prefix, ten digits folded from INN characters 3-10, the KPP and the
// kind code, and this program's own check digit (not the EAN-13 one: stored codes depend
// on it). Throws std::invalid_argument when the folded source is not 20 digits.
std::string GenEan13(std::string_view prefix, std::string_view inn, std::string_view kpp, std::string_view kindCode);

// Names the row's product after its kind, gives it the "27" generated EAN13 and makes
// sure its producer and the product are in the reference tables. `handled` lists the
// EAN13 codes this import run has already dealt with (the caller's list). GenEan13's
// error and a failed insert (DbError) are not caught: the import's transaction is rolled
// back then.
void CreatePlaceholderProduct(TProgramState& st, TStringList& handled, db::Database& ref, TDeclaration& row);

} // namespace dh
