#pragma once
// Merging declaration files of the older formats 4.31 and 4.20 of one form, quarter and
// year into one file: the union of their producers and suppliers, the organisation of the
// first file and the turnover parts of all files. The input files are only read.
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "platform/xml/Xml.h"

namespace dh {

inline constexpr const char* kMergeMsgFormat = "Выбранные файлы XML должны быть одной формы отчетности (4.31 или 4.20)";
inline constexpr const char* kMergeMsgType = "Выбранные файлы XML должны иметь один тип отчетности (11 или 12)";
inline constexpr const char* kMergeMsgQuarter = "Выбранные файлы XML должны иметь один квартал отчетности";
inline constexpr const char* kMergeMsgYear = "Выбранные файлы XML должны иметь один год отчетности";
inline constexpr const char* kMergeXsdPassed = "Декларация прошла проверку по схеме";
inline constexpr const char* kMergeXsdFailed = "Декларация НЕ прошла проверку по схеме";

// The merged document and what its name is made of.
struct TMergedDecl {
    xml::Document Doc;
    bool f11 = true;     // form 11, else 12
    bool f43 = true;     // format 4.31, else 4.20
    int Kvart = 0;       // quarter 1..4 (0 when the first file names none)
    std::string Year;    // as the files write it
    bool Kor = false;
    int NKor = 0;
};

// Builds the merged document from the files in order. On the first file that fails a
// test, false with the message in `error` (the four refusals, or a file that cannot be
// read). Suppliers are united by INN and KPP, producers by INN, KPP and name; the first
// file keeps its keys that are plain numbers of up to ten digits, any other entry new to
// the merge gets the next number above the highest key, and the copied turnover parts are made to name the new keys.
bool MergeDeclFiles(const std::vector<std::string>& files, const std::string& exeVersion, TDateTime today,
                    TMergedDecl& out, std::string& error);

// <folder of the first file>/R1_ (form 11) or R2_, the INN, "_0", the period code, the
// last digit of the year, "_", DDMMYYYY, "_", the GUID without braces, ".xml".
std::string MergedFileName(const std::string& firstFile, bool f11, const std::string& inn, int kvart,
                           const std::string& year, TDateTime date, const std::string& guid);

// The merge as the dialog runs it: builds, saves under a new name in the first file's
// folder, checks against the schema of the file's own format, signs with the current
// certificate when there is one, and shows the outcome (refusals as errors, the result as
// information). True when the merged file was written; `written` gets its name.
bool CombineDeclFiles(TProgramState& st, Messenger& msg, const Clock& clock, const std::vector<std::string>& files,
                      std::string* written = nullptr);

}  // namespace dh
