/*
 * Decodes the exchange server's fixed-width answers and writes the producer half of a product
 * answer to the reference database. The two readers take the fields in the order the record lays
 * them out; no field carries a tag or a length, so a changed width or a swapped line shifts
 * everything after it. WriteAnswerProducer works on such a decoded answer and converts PK without
 * testing it, so callers check it with AllDigits first.
 */
#include "exchange/RefAnswers.h"

namespace dh {

TProductAnswer ReadProductAnswer(TPayloadStream &s) {
    TProductAnswer a;
    a.EAN13 = ReadFixedField(s, 13);
    a.FNSCode = ReadFixedField(s, 3);
    a.Productname = ReadFixedField(s, 180);
    a.AlcVol = ReadFixedField(s, 8);
    a.Capacity = ReadFixedField(s, 8);
    a.Prodkod = ReadFixedField(s, 12);
    a.Prodcod = ReadFixedField(s, 9);
    a.FullName = ReadFixedField(s, 180);
    a.PK = ReadFixedField(s, 8);
    a.INN = ReadFixedField(s, 12);
    a.KPP = ReadFixedField(s, 9);
    a.countrycode = ReadFixedField(s, 3);
    a.RegionCode = ReadFixedField(s, 2);
    a.Address = ReadFixedField(s, 180);
    return a;
}

TOrganisationAnswer ReadOrganisationAnswer(TPayloadStream &s, int innExtra) {
    TOrganisationAnswer a;
    a.PK = ReadFixedField(s, 8);
    a.name = ReadFixedField(s, 180);
    // 10 characters, or 12 when innExtra is 2; a wrong value would shift KPP and every later
    // field.
    a.INN = ReadFixedField(s, 10 + static_cast<std::size_t>(innExtra));
    a.KPP = ReadFixedField(s, 9);
    a.kind = ReadFixedField(s, 30);
    a.RegionCode = ReadFixedField(s, 2);
    a.Address = ReadFixedField(s, 180);
    a.LicensePK = ReadFixedField(s, 8);
    a.saler_pk = ReadFixedField(s, 12);
    a.ser = ReadFixedField(s, 10);
    a.num = ReadFixedField(s, 20);
    a.date_start = ReadFixedField(s, 10);
    a.date_finish = ReadFixedField(s, 10);
    a.regorg = ReadFixedField(s, 250);
    a.saler_kpp = ReadFixedField(s, 9);
    return a;
}

bool AllDigits(const std::string &s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::int64_t WriteAnswerProducer(db::Database &ref, const TProductAnswer &a) {
    std::int64_t found = 0;
    {
        db::Statement c(ref, "SELECT COUNT(*) FROM Producer WHERE INN = :I AND KPP = :K");
        c.Bind(":I", a.Prodkod).Bind(":K", a.Prodcod);
        if (c.Step())
            found = c.Int(0);
    }
    db::Statement q(
        ref, found == 0 ? "INSERT INTO Producer (PK, FullName, INN, KPP, countrycode, RegionCode, Address) "
                          "VALUES (:PK, :N, :AI, :AK, :C, :R, :A)"
                        : "UPDATE Producer SET PK = :PK, FullName = :N, INN = :AI, KPP = :AK, "
                          "countrycode = :C, RegionCode = :R, Address = :A WHERE INN = :I AND KPP = :K");
    q.Bind(":PK", static_cast<std::int64_t>(std::stoll(a.PK))).Bind(":N", a.FullName);
    q.Bind(":AI", a.INN).Bind(":AK", a.KPP).Bind(":C", a.countrycode).Bind(":R", a.RegionCode);
    q.Bind(":A", a.Address);
    if (found != 0)
        q.Bind(":I", a.Prodkod).Bind(":K", a.Prodcod);
    q.Exec();
    return found;
}

} // namespace dh
