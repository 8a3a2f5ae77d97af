#pragma once
// The quarter chosen on the declaration screen and its movements, computed into lists of
// its own: the program-wide movement, balance and tab lists keep the working quarter for
// the dashboard and the register editor. Also the screen's checks before a run.
#include <array>
#include <string>
#include <vector>

#include "core/ProgramState.h"
#include "register/Movements.h"

namespace dh {

class TDeclPeriod {
public:
    int Kvart = 0, Year = 0;
    TDateTime DBeg = 0, DEnd = 0;

    TMoveList Moves{true};     // movement records per division and product (owned)
    TMoveList Balances{false};  // the records with a non-zero closing balance
    TRowList Prih{false}, Rash{false}, VPost{false}, VPok{false}, Brak{false};  // the period's rows per tab
    std::array<int, 8> CountErr{};  // as the program-wide counters: 0..4 rows in error, 5 and 6 negatives

    // Takes the quarter of a caption "<q> квартал <yyyy> года"; false (nothing changes)
    // for another text. The next Recompute computes.
    bool SetCaption(const std::string& caption);
    // The lists and counters of the period from the program's register rows. The views
    // point at those rows: recompute before every use, the rows may have changed since.
    // When nothing changed since the last computation (MovementsStamp), its lists stay; the
    // working quarter's movements handed over and unchanged since are copied, not computed.
    void Recompute(TProgramState& st);
    // Recompute without the rows per tab where they would cost a pass over the rows: for
    // the working quarter handed over and unchanged since, the movements are copied and the
    // counters of the rows in error (0..4) are the program-wide ones, which the split of the
    // same rows against the same movements counted; the tab lists stay empty (TabsMade
    // false) until the next Recompute makes them. Otherwise as Recompute.
    void RecomputeMovements(TProgramState& st);
    // Whether the tab lists hold the period's rows, as Recompute leaves them.
    bool TabsMade() const { return computed_ && tabsMade_; }

private:
    void Compute(TProgramState& st, bool withTabs);

    bool computed_ = false;
    bool tabsMade_ = false;
    TMovementsStamp computedFrom_;
};

// The requisites the declaration needs. `orgMissing`: some requisite of the organisation
// is empty (head and chief accountant names, telephone, name, address, e-mail, licence
// series, number and issuing body); `kppMissing`: some division lacks its name, postcode
// or region code. True when either is missing or the main KPP is empty.
bool IsOrgDataIncomplete(const TProgramState& st, bool& orgMissing, bool& kppMissing);

inline constexpr const char* kDeclNoMainKpp = "Для заполнения декларации необходимо выбрать основное КПП организации";
inline constexpr const char* kDeclNoOrgData = "Для заполнения декларации необходимо заполнить данные организации";
inline constexpr const char* kDeclNoKppData =
    "Для заполнения декларации необходимо заполнить данные КПП (наименование, код региона, индекс)";
inline constexpr const char* kDeclNoOrgAndKppData =
    "Для заполнения декларации необходимо заполнить данные организации и данные КПП (наименование, код "
    "региона, индекс)";

// The messages of the requisites check, in the order shown; empty when nothing is missing.
std::vector<std::string> DeclRequisitesMessages(const TProgramState& st);

// Any of the seven counters (rows in error per tab, negative openings, negative closings)
// above zero.
bool HasMoveErrors(const std::array<int, 8>& counters);

// What HasMoveErrors counted, for the screen's error tab: per tab the rows in error (key,
// document date, division, EAN13, product and the first fault found), then the divisions
// and products whose balance is below zero at the start or at the end of the period. The
// period must be recomputed first.
std::vector<std::string> MoveErrorLines(TProgramState& st, const TDeclPeriod& period);

} // namespace dh
