/*
 * Holds the table of product kinds and the code pairs of the two classifications, and turns them
 * into combo box items, list positions, translated codes and generated bar codes. FillGroupCombo
 * and FindKindIndex belong together: an index fits the combo only when both got the same table and
 * the same `all`. CreatePlaceholderProduct ties the rest together. It names a product through
 * SLFNSCode, which FillFNSCodeList fills beforehand, gets its bar code from GenEan13, then adds
 * the producer and product the database lacks. The caller's `handled` list carries state from one
 * row to the next.
 */
#include "references/ProductKinds.h"

#include <stdexcept>

#include "core/GlobalUtils.h"
#include "references/RefLookups.h"
#include "references/RefRecords.h"
#include "references/RefWrites.h"

namespace dh {

// The code has to stay the first three characters, because FindKindIndex compares just those. The
// text "01.07.2012" inside an entry is what hides it when `all` is false, so rewording an entry
// can shift positions.
const std::array<const char*, 59> ArrFNS = {
    "200 - Водка",
    "211 - Ликеро-водочные изделия с содержанием этилового спирта до 25% включительно",
    "212 - Ликеро-водочные изделия с содержанием этилового спирта свыше 25%",
    "229 - Коньяк и арманьяк, реализуемые в бутылках ",
    "230 - Коньяки, реализуемые в бутылках (до 01.07.2012)",
    "231 - Коньяки обработанные, предназначенные для отгрузки с целью розлива на других предприятиях или промпереработки",
    "232 - Бренди",
    "233 - Коньяк с защищенным географическим указанием;",
    "234 - Коньяк с защищенным наименованием места происхождения;",
    "235 - Коньяк коллекционный;                                   ",
    "236 - Ромы;",
    "237 - Виски;",
    "238 - Напитки коньячные до 25%",
    "239 - Напитки коньячные свыше 25%",
    "241 - Напитки коньячные, бренди с содержанием этилового спирта до 25% включительно (до 01.07.2012)",
    "242 - Напитки коньячные, бренди с содержанием этилового спирта свыше 25% (до 01.07.2012)",
    "250 - Напитки винные с содержанием этилового спирта до 25% включительно (до 01.07.2012)",
    "251 - Напитки винные с содержанием этилового спирта свыше 25% (до 01.07.2012)",
    "252 - Кальвадос",
    "260 - Слабоалкогольная продукция",
    "261 - Сидр",
    "262 - Пуарэ",
    "263 - Медовуха",
    "270 - Другие спиртные напитки с содержанием этилового спирта до 25% включительно",
    "280 - Другие спиртные напитки с содержанием этилового спирта свыше 25%",
    "400 - Вина натуральные (до 01.07.2012)",
    "401 - Вино (виноградное)",
    "402 - Вино с защищенным географическим указанием или с защищенным наименованием места происхождения",
    "403 - Вино (виноградное столовое)",
    "404 - Вино с защищенным географическим указанием;",
    "405 - Вино с защищенным наименованием места происхождения;",
    "406 - Вино коллекционное виноградное;",
    "410 - Вина (за исключением натуральных, игристых и шампанских (до 01.07.2012)",
    "411 - Ликерное вино",
    "412 - Ликерное вино с защищенным географическим указанием;",
    "413 - Ликерное вино с защищенным наименованием места происхождения;",
    "414 - Вино (столовое) с защищенным географическим указанием;",
    "415 - Вино (столовое) с защищенным наименованием места происхождения;",
    "416 - Вино (столовое) коллекционное;",
    "420 - Вина плодовые (до 01.07.2012)",
    "421 - Фруктовое (плодовое) вино",
    "422 - Вино коллекционное фруктовое;",
    "430 - Вино специальное с защищенным географическим указанием;",
    "431 - Вино специальное с защищенным наименованием места происхождения;",
    "432 - Вино ароматизированное виноградное;",
    "440 - Вина игристые",
    "441 - Вина игристые с защищенным географическим указанием;",
    "442 - Вина игристые с защищенным наименованием места происхождения;",
    "443 - Вина игристые коллекционные;",
    "450 - Вина шампанские",
    "451 - Вина шампанские с защищенным гографическим указанием;",
    "452 - Вина шампанские с защищенным наименованием места происхождения;",
    "453 - Вина шампанские коллекционные;",
    "460 - Другие вина (до 01.07.2012)",
    "461 - Винный напиток с объемной долей этилового спирта от 1,5% до 22%, произведенный без добавления этилового спирта",
    "462 - Винный напиток с объемной долей этилового спирта от 1,5% до 22%, произведенный с добавлением этилового спирта",
    "500 - Пиво с  содержанием объемной  доли этилового спирта  свыше 0,5 %  и до 8,6%  включительно",
    "510 - Пиво с содержанием объемной  доли этилового спирта  свыше 8,6 %",
    "520 - Напитки,  изготавливаемые на  основе пива",
};

// Index i here pairs with index i of ArrFNSNew. Old codes repeat ("242" stands at 1, 3 and 4)
// while new codes do not, so the order of the pairs decides the result of a lookup by old code.
const std::array<const char*, 12> ArrFNSOld = {"230", "242", "241", "242", "242", "400",
                                               "400", "400", "460", "420", "250", "250"};
const std::array<const char*, 12> ArrFNSNew = {"229", "232", "238", "239", "252", "401",
                                               "402", "403", "411", "421", "461", "462"};

namespace {

constexpr std::string_view kOldClassMark = "01.07.2012";

int Digit(char c) {
    if (c < '0' || c > '9') throw std::invalid_argument(std::string("'") + c + "' is not a digit");
    return c - '0';
}

// a + b, brought back into one digit the way stored codes were made: 10 -> 1 ... 18 -> 9.
int FoldDigits(int a, int b) {
    // Two digits add up to at most 18, so the result stays one digit, and 0 comes only from 0 + 0.
    int s = a + b;
    return s <= 9 ? s : s % 10 + 1;
}

} // namespace

std::vector<std::pair<std::string, int>> FillGroupCombo(std::span<const char* const> table, bool all) {
    std::vector<std::pair<std::string, int>> out;
    for (const char* e : table) {
        const std::string_view entry(e);
        if (!all && entry.find("01.07.2012") != std::string_view::npos) continue;
        out.emplace_back(std::string(entry), GroupCode(entry));
    }
    return out;
}

void FillFNSCodeList(TProgramState& st) {
    if (!st.SLFNSCode) st.SLFNSCode = std::make_unique<TStringList>();
    FillGroupList(*st.SLFNSCode, ArrFNS);
}

int FindKindIndex(std::span<const char* const> table, std::string_view code, bool all) {
    int pos = 0;
    for (const char* e : table) {
        std::string_view entry(e);
        // Skipped entries do not advance `pos`: in ArrFNS "231" is at 5 with `all` true, but at 4
        // with it false, since "230" is passed over.
        if (!all && entry.find(kOldClassMark) != std::string_view::npos) continue;
        if (entry.substr(0, 3) == code) return pos;
        ++pos;
    }
    return -1;
}

// The first matching pair wins, so a round trip may not return to its start: "239" becomes "242"
// towards the old codes, and "242" becomes "232" towards the new ones.
std::string MapKindCode(std::string_view code, bool toOld) {
    const auto& from = toOld ? ArrFNSNew : ArrFNSOld;
    const auto& to = toOld ? ArrFNSOld : ArrFNSNew;
    for (std::size_t i = 0; i < from.size(); ++i)
        if (code == from[i]) return to[i];
    return std::string(code);
}

// Example: prefix "27" and source "01234567770101001200" fold to 0224457977. The check sums are
// then odd = 7 + 22 = 29 and even = 0 + 34 = 34; 3 * 34 + 29 = 131 leaves 1, so the check digit is
// 9 and the code is 2702244579779.
std::string GenEan13(std::string_view prefix, std::string_view inn, std::string_view kpp, std::string_view kindCode) {
    std::string s = text::Mid(inn, 2, 8) + std::string(kpp) + std::string(kindCode);
    // Eight INN characters, nine of the KPP and three of the kind make 20. Only the total is
    // checked here; a character that is no digit is caught later by Digit.
    if (s.size() != 20) throw std::invalid_argument("'" + s + "' is not a valid source of a generated EAN13");
    std::string out(prefix);
    for (std::size_t i = 0; i < 10; ++i) out += static_cast<char>('0' + FoldDigits(Digit(s[i]), Digit(s[i + 10])));
    if (out.size() != 12) throw std::invalid_argument("'" + std::string(prefix) + "' is not a two-digit prefix");
    // The sums start from the last folded pair, not from zero.
    int odd = Digit(s[9]);
    int even = Digit(s[19]);
    // Digit also checks the prefix here, as its characters have not been looked at before.
    for (std::size_t i = 0; i < 12; ++i) (i % 2 == 0 ? odd : even) += Digit(out[i]);
    // The outer % 10 turns the 10 that a remainder of 0 gives into 0.
    out += static_cast<char>('0' + (10 - (3 * even + odd) % 10) % 10);
    return out;
}

namespace {

// The name is saved before the lookup and put back when nothing is found, so the inserted row
// carries the caller's name whatever the lookup left in the record.
void EnsureProducer(TProgramState& st, db::Database& ref, TProducer& producer) {
    FixedText<180> name = producer.pName;
    if (!FindProducerByInnKpp(st, ref, producer, true, false)) {
        producer.pName = name;
        InsertProducer(ref, producer);
    }
}

} // namespace

void CreatePlaceholderProduct(TProgramState& st, TStringList& handled, db::Database& ref, TDeclaration& row) {
    TProduction& p = row.product.Edit();
    const std::string code = p.FNSCode.str();
    int kind = 0;
    int at = -1;
    // `at` stays -1 when the list was not created, the code is no number or no entry has that tag;
    // the name then carries the code alone.
    if (st.SLFNSCode && TryValInt(code, kind)) at = st.SLFNSCode->IndexOfTag(kind);
    if (at < 0)
        p.Productname = "Продукция группы " + code + ". ";
    else
        p.Productname = "Продукция группы " + code + ". '" + st.SLFNSCode->Strings(at) + "'";
    p.ProductNameF = ProductDescription(p.Productname, p.AlcVol, p.Capacity);
    // GenEan13 may throw here, before `handled` or the database is touched, though the row's
    // product has already been renamed.
    p.EAN13 = GenEan13("27", p.prod.pInn, p.prod.pKpp, code);

    // Folding loses information (1 + 2 and 2 + 1 both give 3), so two producers can share a code.
    // The producer is therefore ensured even when the product was dealt with earlier in the run.
    if (handled.IndexOf(p.EAN13) >= 0) {
        EnsureProducer(st, ref, p.prod);
        return;
    }
    handled.Add(p.EAN13);
    if (ProductExists(ref, p.EAN13)) {
        EnsureProducer(st, ref, p.prod);
    } else {
        EnsureProducer(st, ref, p.prod);
        InsertProduct(ref, p);
    }
}

} // namespace dh
