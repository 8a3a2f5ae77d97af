#pragma once
// Checks of taxpayer numbers (INN) and product bar codes (EAN13). They never raise: any
// failure inside gives false.
#include <string>
#include <string_view>

namespace dh {

// A ten-digit INN: at least ten characters, not "0000000000", all digits, and the tenth
// digit the check digit of the first nine. Characters after the tenth are not weighed but
// must be digits. `digits` tells whether every character is a digit (false for a text
// shorter than ten characters or of ten zeros).
bool CheckInn10(std::string_view inn, bool &digits);
bool CheckInn10(std::string_view inn);

// A twelve-digit INN: the eleventh digit checks digits 1-10, the twelfth digits 1-11.
bool CheckInn12(std::string_view inn, bool &digits);
bool CheckInn12(std::string_view inn);

// Tells an organisation folder name: exactly ten characters of any kind, or exactly twelve
// digits.
bool CheckInnLen(std::string_view inn);

// "500" and "520" (blanks after them allowed) stand in for a missing bar code and pass
// without touching `digits`. Otherwise exactly thirteen digits, not all zeros; the check
// digit itself is not verified.
bool CheckEan13(std::string_view ean, bool &digits);
bool CheckEan13(std::string_view ean);
// A code the user types: CheckEan13, and for thirteen digits outside the
// restricted-circulation prefix "2" (where the program makes its own codes) the
// standard EAN-13 check digit as well.
bool CheckTypedEan13(std::string_view ean);
// What the product card and the register editor say of a code CheckTypedEan13 refuses.
inline constexpr const char* kEan13CheckDigitWrong = "Неверная контрольная цифра кода EAN13";

// Not empty and every character 0-9.
bool IsDigits(std::string_view s);

// Puts back the leading zeros an INN lost in a supplier's file: an eight-character text
// gets "0" in front, then the first digit 0-9 that makes a valid ten-digit INN in front of
// it gives the result. Any other text, or one no digit repairs, comes back unchanged.
std::string RestoreInn(std::string_view inn);

} // namespace dh
