/*
 * Converts reference values between records, display text and cache text; the functions keep no
 * state, and those reading cache text give 0 instead of failing.
 */
#include "references/RefRecords.h"

#include <cstdio>
#include <string_view>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"

namespace dh {

// The key is copied out before the whole record is reset and put back afterwards, so the row keeps
// its producer.
void NullProd(TProduction& product) {
    FixedText<10> key = product.prod.pId;
    product = TProduction{};
    product.prod.pId = key;
}

std::string ProductDescription(std::string_view name, long double strength, long double volume) {
    // Sized once for all its parts, instead of growing part by part.
    constexpr std::string_view kAfterName = ";  ", kAfterStrength = "%; объем ", kAfterVolume = "л.";
    const std::string s = FloatToStr5(strength), v = FloatToStr5(volume);
    std::string out;
    out.reserve(name.size() + kAfterName.size() + s.size() + kAfterStrength.size() + v.size() + kAfterVolume.size());
    out.append(name).append(kAfterName).append(s).append(kAfterStrength).append(v).append(kAfterVolume);
    return out;
}

long double CacheTextToFloat(std::string_view s) {
    long double v = 0;
    if (!TryStrToFloatAny(s, v)) return 0;
    return v;
}

std::string FloatToFixed3(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3Lf", v);
    std::string out(buf);
    for (char& c : out)
        if (c == '.') c = FormatSettings().DecimalSeparator;
    return out;
}

TDateTime CacheTextToDate(std::string_view s) {
    // The database's form is tried first; only a text it does not fit is read as the program's own
    // date format.
    if (auto d = SqlToDateTime(s)) return *d;
    if (auto d = TryStrToDateTime(s)) return *d;
    return 0;
}

// For example 5%_a becomes %5\%\_a%. An empty text gives %%, which matches every text that is not
// NULL.
std::string LikeContainsPattern(std::string_view userText) {
    std::string out = "%";
    for (char c : userText) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

} // namespace dh
