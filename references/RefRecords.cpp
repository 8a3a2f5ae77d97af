#include "references/RefRecords.h"

#include <cstdio>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"

namespace dh {

void NullProd(TProduction& product) {
    FixedText<10> key = product.prod.pId;
    product = TProduction{};
    product.prod.pId = key;
}

std::string ProductDescription(std::string_view name, long double strength, long double volume) {
    return std::string(name) + ";  " + FloatToStr5(strength) + "%; объем " + FloatToStr5(volume) + "л.";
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
    if (auto d = SqlToDateTime(s)) return *d;
    if (auto d = TryStrToDateTime(s)) return *d;
    return 0;
}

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
