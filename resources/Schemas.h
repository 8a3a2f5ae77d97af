#pragma once
// XSD schemas compiled into the program.
#include <string_view>

namespace dh::resources {

// Format 4.4 of the retail declarations: form 11 (number "37") and form 12 ("38").
// UTF-8 schema texts without a target namespace.
std::string_view XsdForm11_44();
std::string_view XsdForm12_44();

}  // namespace dh::resources
