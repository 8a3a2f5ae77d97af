#pragma once
// The product and organisation card without its widgets: the field checks (each field
// keeps its own outcome), the key filter of the number edits, the producer filter, the
// save button's rule, the request a save builds and the three ways a save is carried out.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"
#include "references/RefBooks.h"

namespace dh {

inline constexpr const char* kRefUpdated = "Справочник обновлен";
inline constexpr const char* kRefRecordUpdateFailed = "Ошибка обновления справочника";
// Said when the card is asked for while the reference database is not open.
inline constexpr const char* kRefDbNotOpen = "Нет соединения с базой данных справочников";
inline constexpr const char* kDefaultLicenceOrg = "Федеральная служба по регулированию алкогольного рынка";
inline constexpr const char* kNoLicence = "нет";

// Page 0 of the card.
struct TRefCardProduct {
    std::string Name, Kind, Ean, AlcVol, Capacity, Producer, Inn, Kpp, Address;  // Kind "": none chosen
};
// Page 1 of the card.
struct TRefCardOrg {
    std::string Name, Inn, Kpp, Address, Ser, Num, RegOrg;
    TDateTime Beg = 0, End = 0;
    // The licence row a licence edit writes (empty: the supplier's first, or a new one).
    std::string LicenceKey = {};
};

// The beer licence defaults a new organisation starts with ("нет", 01.01.2010-31.12.2016).
void SetBeerLicenceDefaults(TRefCardOrg& org);

// The box codes "500", "510" and "520": kind code and a volume of 1 of their own.
bool IsBoxCode(const std::string& ean);

// The fields the card checks as they change.
enum TRefCardField { rfEan, rfProducerInn, rfAlcVol, rfCapacity, rfOrgInn, rfOrgKpp };
// Whether a field's text passes its check (the volume's depends on the EAN13).
bool RefCardFieldValid(TRefCardField field, const std::string& text, const std::string& ean = {});

// The outcome of each checked field; a field never checked counts as valid.
class TRefCardChecks {
public:
    // Records and returns the field's outcome.
    bool Check(TRefCardField field, const std::string& text, const std::string& ean = {});
    bool Invalid(TRefCardField field) const;
    // Every field of the page (0 product, 1 organisation) is valid.
    bool PageValid(int page) const;
    void Reset() { invalid_.clear(); }

private:
    std::map<TRefCardField, bool> invalid_;
};

// Whether a typed character may enter a strength or volume edit whose text is `text` with
// `selLength` characters selected from `selStart` (characters, not bytes): digits pass,
// "." and "," pass unless the text left after the selection holds one already.
bool NumberKeyAccepted(const std::string& text, int selStart, int selLength, char32_t key);

// Producers as "INN - name" (distinct, INN and KPP not empty).
std::vector<std::string> LoadProducerTexts(db::Database& ref);
// The texts containing `filter`, compared in upper case; all of them for an empty filter.
std::vector<std::string> FilterTexts(const std::vector<std::string>& texts, const std::string& filter);
// "INN - name" split at its first "-": the INN before the blank in front of it, the name
// after the blank behind it.
std::pair<std::string, std::string> SplitInnName(const std::string& text);
// The KPPs of the producer's rows, ascending, each with its address.
std::vector<std::pair<std::string, std::string>> ProducerKpps(db::Database& ref, const std::string& inn);

// The save button's rule for the page.
bool RefCardSaveEnabled(int page, const TRefCardProduct& p, const TRefCardOrg& o, const TRefCardChecks& checks);

// Makes the request grid ready: one row below the fixed rows, "Сообщение" and "Статус"
// after the fixed columns.
void PrepareQueryGrid(TextGrid& grid);

// Adds the request row to `grid` and the request to MasQueryProd or MasQuerySal (reset
// first). The row's index; the product page without a kind adds the empty row only and
// sets `hasRequest` false (nothing is to be saved then).
int AddCardRequest(TProgramState& st, TextGrid& grid, int page, const TRefCardProduct& p, const TRefCardOrg& o,
                   bool& hasRequest);

// What a save needs from outside the reference books.
struct TRefCardSaveHooks {
    // The new entry sent to the maker's server through the request grid row; true when it
    // went, false when the server does not answer. May raise: the entry is then stored here.
    std::function<bool(int requestRow)> SendNew;
    // After a successful save: recompute the working quarter and redisplay what shows it.
    std::function<void()> Saved;
};

// Saves the card's request by the mode the reference books screen set; shows
// "Справочник обновлен" or "Ошибка обновления справочника". True on success.
bool SaveRefCard(TProgramState& st, db::Database& ref, Messenger& msg, TextGrid& grid, TTypeRef mode, int page,
                 const TRefCardProduct& p, const TRefCardOrg& o, const TRefCardSaveHooks& hooks);

} // namespace dh
