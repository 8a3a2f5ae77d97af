#pragma once
// Answer records of the exchange server as it sends them (before packing), for tests.
#include <string>

#include "platform/text/Text.h"

namespace dh::test {

// `s` filled up with blanks to `width` characters (one byte each in windows-1251).
inline std::string Pad(const std::string &s, std::size_t width) {
    std::size_t n = text::Length(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

// One product answer.
struct ProductRecord {
    std::string ean = "4600000000017", fns = "200",
                name = "Водка \"Зимняя\" O'Neil; DROP TABLE Production;--";
    std::string alc = "40,0", cap = "0.5", prodkod = "5900000001", prodcod = "590001001";
    std::string fullName = "ООО \"Пермский ЛВЗ\"", pk = "77", inn = "5900000001", kpp = "590001001";
    std::string country = "643", region = "59", address = "г. Пермь, ул. Заводская, 1";

    std::string Text() const {
        return Pad(ean, 13) + Pad(fns, 3) + Pad(name, 180) + Pad(alc, 8) + Pad(cap, 8) + Pad(prodkod, 12) +
               Pad(prodcod, 9) + Pad(fullName, 180) + Pad(pk, 8) + Pad(inn, 12) + Pad(kpp, 9) +
               Pad(country, 3) + Pad(region, 2) + Pad(address, 180);
    }
};

// One organisation answer (a supplier with its licence unless `kind` says otherwise).
struct OrgRecord {
    std::string pk = "S100", name = "ООО \"Поставщик\"", inn = "7701234567", kpp = "770101001";
    std::string kind = "SALER", region = "77", address = "г. Москва, ул. Новая, 5";
    std::string licPk = "L900", salerPk = "7701234567", ser = "АБ", num = "0012345";
    std::string start = "01.02.2025", finish = "31.01.2030", regorg = "Росалкогольрегулирование";
    std::string salerKpp = "770101001";

    std::string Text() const {
        const std::size_t w = inn.size() == 12 ? 2 : 0;
        return Pad(pk, 8) + Pad(name, 180) + Pad(inn, 10 + w) + Pad(kpp, 9) + Pad(kind, 30) + Pad(region, 2) +
               Pad(address, 180) + Pad(licPk, 8) + Pad(salerPk, 12) + Pad(ser, 10) + Pad(num, 20) +
               Pad(start, 10) + Pad(finish, 10) + Pad(regorg, 250) + Pad(salerKpp, 9);
    }
};

} // namespace dh::test
