#include <gtest/gtest.h>

#include <regex>

#include "core/FileDialogs.h"

using namespace dh;

namespace {

// How the file dialog reads one filter: a caption, then the masks in the last brackets.
const std::regex kQtFilter(R"(^(.*)\(([a-zA-Z0-9_.,*? +;#\-\[\]@\{\}/!<>\$%&=^~:\|]*)\)$)");

// The masks of every filter of a translated text, "|" between filters.
std::string MasksAsTheDialogReadsThem(const std::string& qt) {
    std::string out, rest = qt;
    for (;;) {
        const auto at = rest.find(";;");
        const std::string one = rest.substr(0, at);
        std::smatch m;
        if (!std::regex_match(one, m, kQtFilter)) return "unreadable: " + one;
        if (!out.empty()) out += "|";
        out += m[2].str();
        if (at == std::string::npos) return out;
        rest = rest.substr(at + 2);
    }
}

} // namespace

TEST(FileFilter, EveryFilterOfTheProgramReachesTheDialogReadable) {
    struct Case {
        const char *given, *qt, *masks;
    } cases[] = {
        // The organisation archive of the new-organisation dialog, in the program's notation.
        {"Файлы архива|*.zip", "Файлы архива (*.zip)", "*.zip"},
        // The rest are written for the dialog already and pass unchanged.
        {"Файлы архива (*.zip)", "Файлы архива (*.zip)", "*.zip"},
        {"Файлы базы (*.dat *.rbk)", "Файлы базы (*.dat *.rbk)", "*.dat *.rbk"},
        {"Файлы базы (*.dat *.ref *.rbk)", "Файлы базы (*.dat *.ref *.rbk)", "*.dat *.ref *.rbk"},
        {"Книга Excel (*.xlsx);;Все файлы (*)", "Книга Excel (*.xlsx);;Все файлы (*)", "*.xlsx|*"},
        {"Экспорт в TXT (*.txt);;Экспорт в XLS (*.xlsx *.xls)", "Экспорт в TXT (*.txt);;Экспорт в XLS (*.xlsx *.xls)",
         "*.txt|*.xlsx *.xls"},
        {"Экспорт в TXT (*.txt);;Экспорт в XLS (*.xlsx *.xls);;Экспорт в DBF (*.dbf)",
         "Экспорт в TXT (*.txt);;Экспорт в XLS (*.xlsx *.xls);;Экспорт в DBF (*.dbf)", "*.txt|*.xlsx *.xls|*.dbf"},
        {"Экспорт в XLS (*.xlsx *.xls)", "Экспорт в XLS (*.xlsx *.xls)", "*.xlsx *.xls"},
        // The notation in general.
        {"Caption|*.a;*.b|Caption2|*.c", "Caption (*.a *.b);;Caption2 (*.c)", "*.a *.b|*.c"},
        {"Документы XML|*.xml|Все файлы|*.*", "Документы XML (*.xml);;Все файлы (*)", "*.xml|*"},
        {" Таблицы | *.xls ; *.xlsx |", "Таблицы (*.xls *.xlsx)", "*.xls *.xlsx"},
        {"Пусто||Архивы|*.zip;;*.7z", "Архивы (*.zip *.7z)", "*.zip *.7z"},
        {"|*.dbf", "*.dbf (*.dbf)", "*.dbf"},
        // A caption naming its masks shows them once, and the pair's masks are the ones offered.
        {"Файл декларации (*.xml)|*.xml", "Файл декларации (*.xml)", "*.xml"},
        {"Файл dBase (*.xls)|*.xls;*.xlsx", "Файл dBase (*.xls *.xlsx)", "*.xls *.xlsx"},
        {"Отчёт (квартальный)|*.txt", "Отчёт (квартальный) (*.txt)", "*.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string qt = QtFileFilter(c.given);
        EXPECT_EQ(qt, c.qt);
        EXPECT_EQ(MasksAsTheDialogReadsThem(qt), c.masks);
    }
    EXPECT_EQ(QtFileFilter(""), "");
}
