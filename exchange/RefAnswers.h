#pragma once
// The records the exchange server sends in answer to a reference query: the product answer
// to an "EAN" query and the organisation answer to an "INN" query. Fixed-width texts in
// windows-1251, each field stripped of its trailing blanks on reading.
#include <cstdint>
#include <string>

#include "exchange/PayloadStream.h"
#include "platform/db/Database.h"

namespace dh {

struct TProductAnswer {
    std::string EAN13, FNSCode, Productname, AlcVol, Capacity, Prodkod, Prodcod;
    // The product's producer.
    std::string FullName, PK, INN, KPP, countrycode, RegionCode, Address;
};

struct TOrganisationAnswer {
    std::string PK, name, INN, KPP;
    std::string kind; // beginning "SALER" for a supplier, else the producer's country code
    std::string RegionCode, Address;
    // The supplier's licence.
    std::string LicensePK, saler_pk, ser, num, date_start, date_finish, regorg, saler_kpp;

    bool IsSaler() const { return kind.compare(0, 5, "SALER") == 0; }
};

inline constexpr std::size_t kProductAnswerSize = 627;
// 748 bytes for a 10-digit INN; a 12-digit one widens the INN field by 2.
inline constexpr std::size_t kOrganisationAnswerSize = 748;

// Read from the stream's current position; raise TPayloadReadError when it ends early.
TProductAnswer ReadProductAnswer(TPayloadStream &stream);
// `innExtra` is 0 for a query with a 10-digit INN, 2 for a 12-digit one.
TOrganisationAnswer ReadOrganisationAnswer(TPayloadStream &stream, int innExtra);

// True for a non-empty text of ASCII digits only.
bool AllDigits(const std::string &s);

// Writes the producer of a product answer whose producer key is all digits: a new
// `Producer` row when none has INN = Prodkod and KPP = Prodcod, else those rows updated
// with the answer's seven values. Returns how many rows were there before (0: inserted).
// Values are bound, never spliced into the SQL. Raises on a database error.
std::int64_t WriteAnswerProducer(db::Database &ref, const TProductAnswer &a);

} // namespace dh
