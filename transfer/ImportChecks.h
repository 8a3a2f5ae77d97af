#pragma once
// Checks of producers, suppliers and delivery lines met while reading an imported XML
// file. Each fault becomes one line "строка <n> <text>" of the error list the import shows.
#include <string>
#include <string_view>
#include <vector>

#include "core/GlobalConst.h"
#include "core/KeyedList.h"

namespace dh {

inline constexpr const char* kXmlErrMissingKind = "Отсутствует обязательное поле КОД АЛКОГОЛЬНОЙ ПРОДУКЦИИ";
inline constexpr const char* kXmlErrZeroVolume = "Значение КОЛ-ВО ДЕКАЛИТРОВ не может быть пустым или равным 0";

// "строка ", the line number, " " and the text.
std::string XmlFaultLine(int line, std::string_view text);

// 1-based number of the first line whose text without leading blanks equals `text`; -1
// when none does.
int FindXmlLine(const std::vector<std::string>& lines, std::string_view text);

void CheckXmlProducer(TStringList& errors, const TProducer& producer, int line);
void CheckXmlSaler(TStringList& errors, const TSaler& saler, int line);
void CheckXmlRow(TStringList& errors, const TDeclaration& row, int line);

} // namespace dh
