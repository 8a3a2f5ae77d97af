#pragma once
// Helpers shared by every subsystem: the checks, conversions and comparers (in their own
// headers, included here), text helpers, list and folder helpers, GUIDs, colours, and a
// few file services.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Checks.h"
#include "core/Comparers.h"
#include "core/Conversions.h"
#include "core/GridColors.h"
#include "core/KeyedList.h"

namespace dh {

// --- Texts (only the character blank counts as a blank) ---------------------------------

// Blanks removed at both ends and every inner run of blanks collapsed to one.
std::string ATrim(std::string_view s);
// ATrim of the text is empty.
bool Empty(std::string_view s);
// Empty, or "NULL" in any letter case (compared without trimming).
bool EmptyOrNull(std::string_view s);
// Trailing blanks removed.
std::string RTrimSpaces(std::string_view s);
// Every occurrence of one character replaced or removed (characters, not bytes).
std::string ReplaceChar(std::string_view s, char32_t oldChar, char32_t newChar);
std::string RemoveChar(char32_t ch, std::string_view s);
// The first occurrence of `oldPart`, found without regard to letter case, replaced.
std::string ReplaceFirstNoCase(std::string_view s, std::string_view oldPart, std::string_view newPart);
// Tidies a text that came from the exchange server before it is stored: the first "`"
// becomes an apostrophe, and an odd number of double quotes is evened by one at the end.
// The result still goes into SQL only as a bound parameter.
std::string SqlTextClean(std::string_view s);
// A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; empty on failure.
std::string CreateGuid();

// --- Lists ------------------------------------------------------------------------------

// From a table of "NNN - name" entries: the list is emptied, then per entry the name (from
// the seventh character on), or for the Full form the whole entry, with the code as Tag.
template <class Range> void FillGroupList(TStringList &list, const Range &table);
template <class Range> void FillGroupListFull(TStringList &list, const Range &table);
// The code of one entry (its first three characters); 0 when they are no number.
int GroupCode(std::string_view entry);

// What a combo box shows after it was filled from a list: the items, the entry selected
// (0 when there are items, -1 otherwise) and the drop-down count (the item count below
// 20 items; 0, leaving the box's own count, from 20 on). Nothing for a null list.
struct TComboFill {
    bool Filled = false;
    std::vector<std::string> Items;
    int ItemIndex = -1;
    int DropDownCount = 0;
};
template <class T> TComboFill FillComboBox(const KeyedList<T> *list);

// A file mask with "*" and "?", matched against a name without regard to letter case.
bool MatchesMask(std::string_view name, std::string_view mask);

// `mask` is a folder and a file mask ("/path/BackUp/Refs_BackUp_7701234567_*.rbk"). The
// items become one per matching file, in ascending name order: the stamp after inn + "_"
// (BackupStampText), " - " and the file name. False when the folder cannot be read.
bool ListBackupFiles(const std::string &mask, const std::string &inn, TStringList &items);

// Names of every entry of a folder (files and folders), sorted; empty when unreadable.
std::vector<std::string> GetFolderItems(const std::string &folder);

// --- Colours ----------------------------------------------------------------------------

// A colour as 0x00BBGGRR (TColor, from core/GridColors.h).
inline constexpr TColor RGBColor(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
// Each channel c moves towards white: c + (255 - c) * percent / 100, rounded to nearest.
TColor LightenColor(TColor color, int percent);

// --- Files ------------------------------------------------------------------------------

// True when the XML file's root has a child "Документ" with a child "Оборот" (the simplified
// supplier file). The parse loads nothing from the network, no DTD and expands no entities.
bool IsOborotXML(const std::string &path);

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string &content);
// Writes through a temporary file in the same folder, then renames it over `path`, so a
// reader never sees half a file. The file gets mode 0600.
bool WriteFileAtomic(const std::string &path, std::string_view content);

// The run's private temporary folder, with a trailing "/".
std::string WinTemp();

// --- Template definitions ---------------------------------------------------------------

template <class Range> void FillGroupList(TStringList &list, const Range &table) {
    list.Clear();
    for (const auto &e : table) {
        std::string_view entry(e);
        list.AddTag(text::Mid(entry, 6), GroupCode(entry));
    }
}

template <class T> TComboFill FillComboBox(const KeyedList<T> *list) {
    TComboFill out;
    if (!list) return out;
    out.Filled = true;
    for (int i = 0; i < list->Count(); ++i) out.Items.push_back(list->Strings(i));
    out.ItemIndex = out.Items.empty() ? -1 : 0;
    const int n = static_cast<int>(out.Items.size());
    out.DropDownCount = n < 20 ? n : 0;
    return out;
}

template <class Range> void FillGroupListFull(TStringList &list, const Range &table) {
    list.Clear();
    for (const auto &e : table) {
        std::string_view entry(e);
        list.AddTag(std::string(entry), GroupCode(entry));
    }
}

} // namespace dh
