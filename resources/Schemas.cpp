/*
 * Gives access to the XML schemas linked into the program as byte arrays, one function per form
 * and format version. Each returns a view of the linked bytes without copying them.
 */
#include "resources/Schemas.h"

extern "C" {
// C linkage keeps the symbol names unmangled, so they must match the linked data exactly. The
// arrays have no known bound here, so sizeof cannot be used and each needs its size symbol.
extern const unsigned char dh_xsd_form11_44[];
extern const unsigned long dh_xsd_form11_44_size;
extern const unsigned char dh_xsd_form12_44[];
extern const unsigned long dh_xsd_form12_44_size;
extern const unsigned char dh_xsd_form11_431[];
extern const unsigned long dh_xsd_form11_431_size;
extern const unsigned char dh_xsd_form12_431[];
extern const unsigned long dh_xsd_form12_431_size;
extern const unsigned char dh_xsd_form11_420[];
extern const unsigned long dh_xsd_form11_420_size;
extern const unsigned char dh_xsd_form12_420[];
extern const unsigned long dh_xsd_form12_420_size;
}

namespace dh::resources {

std::string_view XsdForm11_44() {
    return {reinterpret_cast<const char*>(dh_xsd_form11_44), dh_xsd_form11_44_size};
}

std::string_view XsdForm12_44() {
    return {reinterpret_cast<const char*>(dh_xsd_form12_44), dh_xsd_form12_44_size};
}

namespace {
// The length comes from the size symbol, so callers must not expect a terminating zero.
std::string_view View(const unsigned char* bytes, unsigned long size) {
    return {reinterpret_cast<const char*>(bytes), size};
}
}  // namespace

std::string_view XsdForm11_431() { return View(dh_xsd_form11_431, dh_xsd_form11_431_size); }
std::string_view XsdForm12_431() { return View(dh_xsd_form12_431, dh_xsd_form12_431_size); }
std::string_view XsdForm11_420() { return View(dh_xsd_form11_420, dh_xsd_form11_420_size); }
std::string_view XsdForm12_420() { return View(dh_xsd_form12_420, dh_xsd_form12_420_size); }

}  // namespace dh::resources
