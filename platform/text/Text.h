#pragma once
// Text layer: the program keeps UTF-8 inside and speaks windows-1251 (and, for old
// DBF files, code page 866) at its file boundaries. Case folding and comparison know
// the Russian alphabet, which the C library's locale-free routines do not.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dh::text {

// windows-1251 <-> UTF-8. The strict form fails on a character the code page lacks;
// the lossy form writes '?' for it.
std::optional<std::string> Utf8ToCp1251Strict(std::string_view utf8);
std::string Utf8ToCp1251(std::string_view utf8);
std::string Cp1251ToUtf8(std::string_view cp1251);

// Code page 866 (DOS Cyrillic) <-> UTF-8, same conventions.
std::optional<std::string> Utf8ToCp866Strict(std::string_view utf8);
std::string Utf8ToCp866(std::string_view utf8);
std::string Cp866ToUtf8(std::string_view cp866);

bool IsValidUtf8(std::string_view s);

// Characters (code points) in a UTF-8 text.
std::size_t Length(std::string_view utf8);
// The first n characters of a UTF-8 text (a fixed capacity of n characters).
std::string Left(std::string_view utf8, std::size_t n);
// Characters [from, from+count) by character position, 0-based.
std::string Mid(std::string_view utf8, std::size_t from, std::size_t count = std::string_view::npos);

std::u32string ToU32(std::string_view utf8);
std::string FromU32(std::u32string_view u32);

// Upper/lower case of Latin and Cyrillic letters (Ё/ё included); other characters stay.
char32_t UpperChar(char32_t c);
char32_t LowerChar(char32_t c);
std::string UpperCase(std::string_view utf8);
std::string LowerCase(std::string_view utf8);

// Case-insensitive comparison in code point order after upper-casing: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Case-sensitive comparison in code point order (UTF-8 byte order is the same).
int CompareStr(std::string_view a, std::string_view b);
// Position of the first case-insensitive occurrence of needle in hay (byte offset), npos when absent.
std::size_t FindNoCase(std::string_view hay, std::string_view needle);

// Blanks only (the character ' '), as the program's own trimming routines count them.
std::string Trim(std::string_view s);
std::string TrimRight(std::string_view s);
std::string TrimLeft(std::string_view s);

} // namespace dh::text
