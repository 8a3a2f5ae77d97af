/*
 * Holds one constant settings object, built on the first call and shared by reference.
 */
#include "core/FormatSettings.h"

namespace dh {

const TFormatSettings& FormatSettings() {
    static const TFormatSettings settings;
    return settings;
}

} // namespace dh
