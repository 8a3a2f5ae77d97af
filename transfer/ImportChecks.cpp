/*
 * Turns faults in producers, suppliers and delivery rows into lines of the import's error list. An
 * INN and a KPP are judged apart, so one call can add a fault for each. Checksum faults pass
 * through TXmlFaults::Holds first, which keeps a repeated one out; the other faults are added
 * without that question. The overloads taking a bare list wrap it in a TXmlFaults for a single
 * call.
 */
#include "transfer/ImportChecks.h"

#include "core/Checks.h"
#include "platform/text/Text.h"

namespace dh {

namespace {

void AppendAll(TStringList& errors, const std::vector<std::string>& found) {
    for (const auto& s : found) errors.Add(s);
}

std::size_t Len(std::string_view s) { return text::Length(s); }

} // namespace

bool TXmlFaults::Holds(const std::string& line) {
    // The set is dropped when the list has shrunk or the last item taken in reads differently;
    // otherwise only the new tail is added. With 5 items taken and 7 in the list, items 5 and 6
    // are inserted.
    const int n = list_.Count();
    if (n < taken_ || (taken_ > 0 && list_.Strings(taken_ - 1) != lastTaken_)) {
        lines_.clear();
        taken_ = 0;
    }
    if (taken_ < n) {
        for (; taken_ < n; ++taken_) lines_.insert(list_.Strings(taken_));
        lastTaken_ = list_.Strings(n - 1);
    }
    return lines_.count(line) > 0;
}

std::string XmlFaultLine(int line, std::string_view text) {
    return "строка " + std::to_string(line) + " " + std::string(text);
}

int FindXmlLine(const std::vector<std::string>& lines, std::string_view text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only blanks and tabs in front are skipped; a trailing blank still prevents a match. A
        // match at index 0 returns 1.
        std::string_view l = lines[i];
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (l == text) return static_cast<int>(i) + 1;
    }
    return -1;
}

void CheckXmlProducer(TXmlFaults& faults, const TProducer& producer, int line) {
    TStringList& errors = faults.List();
    std::vector<std::string> found;
    const std::string& inn = producer.pInn.str();
    const std::string& kpp = producer.pKpp.str();
    if (inn.empty()) {
        found.push_back(XmlFaultLine(line, "ИНН ПРОИЗВОДИТЕЛЯ не может быть пустым"));
    } else if (Len(inn) != 10 && Len(inn) != 12) {
        // The length is tested before the checksum, since the checksum routine is picked by it: 10
        // or 12 characters.
        found.push_back(XmlFaultLine(line, "ИНН ПРОИЗВОДИТЕЛЯ не равно 10 или 12символов"));
    } else if (kpp != "888888888" && kpp != "999999999") {
        const bool ok = Len(inn) == 10 ? CheckInn10(inn) : CheckInn12(inn);
        const std::string s = XmlFaultLine(line, "Не правильный ИНН ПРОИЗВОДИТЕЛЯ (чек-сумма)");
        // The line number is part of the compared text, so the same fault at another line is still
        // reported.
        if (!ok && !faults.Holds(s)) found.push_back(s);
    }
    if (kpp.empty())
        found.push_back(XmlFaultLine(line, "КПП ПРОИЗВОДИТЕЛЯ не может быть пустым"));
    else if (Len(kpp) != 9)
        found.push_back(XmlFaultLine(line, "КПП ПРОИЗВОДИТЕЛЯ не равно 9 символов"));
    AppendAll(errors, found);
}

void CheckXmlSaler(TXmlFaults& faults, const TSaler& saler, int line) {
    TStringList& errors = faults.List();
    std::vector<std::string> found;
    const std::string& inn = saler.sInn.str();
    const std::string& kpp = saler.sKpp.str();
    if (inn.empty()) {
        found.push_back(XmlFaultLine(line, "ИНН ПОСТАВЩИКА не может быть пустым"));
    } else if (Len(inn) != 10) {
        // Unlike a producer, a supplier may not have a 12-character INN, and no KPP value exempts
        // it from the checksum.
        found.push_back(XmlFaultLine(line, "ИНН ПОСТАВЩИКА не равно 10 символов"));
    } else {
        const std::string s = XmlFaultLine(line, "Не правильный ИНН ПОСТАВЩИКА (чек-сумма)");
        if (!CheckInn10(inn) && !faults.Holds(s)) found.push_back(s);
    }
    if (kpp.empty())
        found.push_back(XmlFaultLine(line, "КПП ПОСТАВЩИКА не может быть пустым"));
    else if (Len(kpp) != 9)
        found.push_back(XmlFaultLine(line, "КПП ПОСТАВЩИКА не равно 9 символов"));
    AppendAll(errors, found);
}

void CheckXmlProducer(TStringList& errors, const TProducer& producer, int line) {
    // This fresh TXmlFaults knows nothing of the list yet, so its first question reads the whole
    // list; over many blocks, keep one object instead.
    TXmlFaults faults(errors);
    CheckXmlProducer(faults, producer, line);
}

void CheckXmlSaler(TStringList& errors, const TSaler& saler, int line) {
    TXmlFaults faults(errors);
    CheckXmlSaler(faults, saler, line);
}

void CheckXmlRow(TStringList& errors, const TDeclaration& row, int line) {
    // The three tests are independent: a row lacking number, volume and date adds three lines.
    if (row.DeclNum.empty()) errors.Add(XmlFaultLine(line, "Отсутствует обязательное поле НОМЕР НАКЛАДНОЙ"));
    if (row.Amount == 0) errors.Add(XmlFaultLine(line, kXmlErrZeroVolume));
    if (row.DeclDate == 0) errors.Add(XmlFaultLine(line, "Неверный формат ДАТЫ НАКЛАДНОЙ"));
}

} // namespace dh
