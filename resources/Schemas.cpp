#include "resources/Schemas.h"

extern "C" {
extern const unsigned char dh_xsd_form11_44[];
extern const unsigned long dh_xsd_form11_44_size;
extern const unsigned char dh_xsd_form12_44[];
extern const unsigned long dh_xsd_form12_44_size;
}

namespace dh::resources {

std::string_view XsdForm11_44() {
    return {reinterpret_cast<const char*>(dh_xsd_form11_44), dh_xsd_form11_44_size};
}

std::string_view XsdForm12_44() {
    return {reinterpret_cast<const char*>(dh_xsd_form12_44), dh_xsd_form12_44_size};
}

}  // namespace dh::resources
