#pragma once
// The one set of formats used for every text the program stores or shows.
// The process locale is never consulted.
#include <string>

namespace dh {

struct TFormatSettings {
    char DecimalSeparator = ',';
    char DateSeparator = '.';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
};

// The program's settings: "," as decimal separator, dates dd.mm.yyyy.
const TFormatSettings& FormatSettings();

} // namespace dh
