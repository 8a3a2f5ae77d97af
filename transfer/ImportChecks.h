#pragma once
// Checks of producers, suppliers and delivery lines met while reading an imported XML
// file. Each fault becomes one line "строка <n> <text>" of the error list the import shows.
#include <string>
#include <string_view>
#include <unordered_set>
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

// An error list with its lines known by text, for the checks that add a fault line only
// when the list does not hold it yet: a file of many blocks asks once per block. Lines
// added to the list by anyone since the last question are taken in at the next; a list
// emptied or changed under it is taken in afresh.
class TXmlFaults {
public:
    explicit TXmlFaults(TStringList& list) : list_(list) {}
    TStringList& List() { return list_; }
    bool Holds(const std::string& line);

private:
    TStringList& list_;
    std::unordered_set<std::string> lines_;
    int taken_ = 0;           // items of the list in lines_
    std::string lastTaken_;  // the text of the last of them
};

void CheckXmlProducer(TXmlFaults& errors, const TProducer& producer, int line);
void CheckXmlSaler(TXmlFaults& errors, const TSaler& saler, int line);
void CheckXmlProducer(TStringList& errors, const TProducer& producer, int line);
void CheckXmlSaler(TStringList& errors, const TSaler& saler, int line);
void CheckXmlRow(TStringList& errors, const TDeclaration& row, int line);

} // namespace dh
