#pragma once
// XSD schemas compiled into the program.
#include <string_view>

namespace dh::resources {

// Format 4.4 of the retail declarations: form 11 (number "37") and form 12 ("38").
// UTF-8 schema texts without a target namespace.
std::string_view XsdForm11_44();
std::string_view XsdForm12_44();

// The older formats 4.31 and 4.20 of the same forms (numbers "11" and "12", for 4.20
// "11-о" and "12-о"), the layout of merged declaration files.
std::string_view XsdForm11_431();
std::string_view XsdForm12_431();
std::string_view XsdForm11_420();
std::string_view XsdForm12_420();

}  // namespace dh::resources
