#pragma once
// What the reference choosers list and search: suppliers one per INN, their KPPs, a
// producer's address, the divisions offered for a purpose, and the look-up of products or
// suppliers by name whose result the register editor copies into a row.
#include <string>
#include <vector>

#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

namespace dh {

// "INN - name" of one Saler row per INN: the one with the largest key of that INN.
std::vector<std::string> LoadSalerTexts(db::Database& ref);
// The OrgKPP values of the supplier's rows, ascending.
std::vector<std::string> SalerKpps(db::Database& ref, const std::string& inn);
// The Address of the producer row with the INN and KPP; empty when none.
std::string ProducerAddress(db::Database& ref, const std::string& inn, const std::string& kpp);

// Why a division is being chosen.
enum TTypeSelKPP { fKppXML, fKppCorrectEan };
struct TKppChoice {
    std::vector<std::string> Items;  // the KPPs offered
    int Selected = -1;               // position in Items
};
// SLKpp, the first item selected; for fKppXML the main KPP selected when listed; for
// fKppCorrectEan the main KPP left out, so that another division is chosen.
TKppChoice KppChoices(const TProgramState& st, TTypeSelKPP purpose);
// Position of a KPP in SLKpp; -1 when absent.
int KppIndex(const TProgramState& st, const std::string& kpp);

// The look-up of the reference books: 0 products (name and kind code, each when not
// empty), 1 suppliers (name when not empty); "contains" is literal, "%" and "_" included.
// Fills `grid` with "№" and the result columns; products without a producer row are left
// out.
void FillReferenceSearchGrid(TextGrid& grid, db::Database& ref, int kind, const std::string& name,
                             const std::string& kindCode);

} // namespace dh
