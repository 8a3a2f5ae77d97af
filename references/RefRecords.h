#pragma once
// Routines of the reference records: the not-found texts the row checks recognise, the
// display text of a product, and the conversions between cache texts and record values.
#include <string>
#include <string_view>

#include "core/GlobalConst.h"

namespace dh {

inline constexpr const char* kProductNotFound = "Продукция не найдена";
inline constexpr const char* kProducerNotFound = "Производитель не найден";
inline constexpr const char* kSalerNotFound = "Поставщик не найден";
inline constexpr const char* kLicenseNotFound = "Лицензия не найдена";
// A producer-INN placeholder that maker's rows may carry in `prodkod`.
inline constexpr const char* kProdkodPlaceholder = "Укажите";

// Every text empty and both numbers 0; the producer's key is left as it was.
void NullProd(TProduction& product);

// "name;  strength%; объем volumeл.", the numbers with five decimals when they have a
// fraction and none otherwise, in the program's format settings.
std::string ProductDescription(std::string_view name, long double strength, long double volume);

// A number kept in a cache entry: the database's text ("40.0") or the program's ("40,000");
// 0 for an empty or unreadable text.
long double CacheTextToFloat(std::string_view s);
// Three decimals with the program's separator, as the product lookup caches numbers.
std::string FloatToFixed3(long double v);
// A date kept in a cache entry: the database's "YYYY-MM-DD HH:MM:SS" or the program's
// "dd.mm.yyyy"; 0 when neither.
TDateTime CacheTextToDate(std::string_view s);

// A user's search text as a LIKE pattern matching it anywhere, with '%', '_' and the
// backslash escaped by a backslash: bind it as a parameter and write `LIKE :P ESCAPE '\'`.
std::string LikeContainsPattern(std::string_view userText);

} // namespace dh
