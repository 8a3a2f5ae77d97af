#pragma once
// The full reference update: a new release of the maker's reference books arrives as the
// packed file "RefrRefs.kvq". It is unpacked into a separate database ("DH_Spr.dat" in
// PathRef), the user's own products, producers and suppliers are carried into it, and the
// result then takes the place of the reference database, whose previous file is kept
// beside it with the extension ".old".
//
// The current reference database is only read until the swap, and the swap replaces it in
// one rename, so any failure before or during it leaves the current file in place and in
// use. A failed update removes "DH_Spr.dat" again.
#include <cstddef>
#include <functional>
#include <string>

#include "core/FileDialogs.h"
#include "core/PackedFile.h"
#include "core/Messenger.h"
#include "core/Progress.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

inline constexpr const char* kRefPackFileName = "RefrRefs.kvq";
inline constexpr const char* kRefUpdateDbName = "DH_Spr.dat";

inline constexpr const char* kChooseRefUpdateFolder = "Выберите папку с файлом обновления справочников";
inline constexpr const char* kRefPackMissing = "В указанном каталоге отсутствует \r\nфайл обновления справочников";
inline constexpr const char* kRefUpdateFailed = "Ошибка обновления справочников";
inline constexpr const char* kProducerCarryFailed = "Ошибка пополнения справочника производителей";
inline constexpr const char* kOldRefNotRenamed = "Файл не переименован";

inline constexpr const char* kLogFullRefUpdate = "Выполняется полное обновление справочников из файла... ";
inline constexpr const char* kLogUnpackingRefs = "Выполняется распаковка справочной информации... ";
inline constexpr const char* kLogCarryProducts = "Выполняется обработка справочника продукции... ";
inline constexpr const char* kLogCarryProducers = "Выполняется обработка справочника производителей... ";
inline constexpr const char* kLogCarrySalers = "Выполняется обработка справочника поставщиков... ";
inline constexpr const char* kLogSavingRefs = "Выполняется сохранение справочной информации... ";
inline constexpr const char* kRefLogDone = "Выполнено";
inline constexpr const char* kRefLogError = "Ошибка";

// What the update talks to. Every member may be left empty (nullptr / no function).
struct TRefUpdatePorts {
    Messenger* Msg = nullptr;
    FileDialogs* Dialogs = nullptr;
    Progress* Bar = nullptr;
    // The exchange log: a new line, and a text appended to the last line.
    std::function<void(const std::string&)> Log;
    std::function<void(const std::string&)> AppendLog;
    // Enables (true) or disables (false) the main window.
    std::function<void(bool)> EnableMainWindow;
};

// Unpacks "RefrRefs.kvq" (from a folder the user picks when `askFolder`, else from
// PathRef) into "DH_Spr.dat" in PathRef and carries the user's rows into it. True when
// that worked; then `folder`, when it came in empty, is PathRef. On false there is no
// "DH_Spr.dat" and the reference database is untouched.
bool UpdateReferencesFromFile(TProgramState& st, TRefUpdatePorts& ports, bool askFolder, std::string& folder);

// True when `packed` (the bytes of a "RefrRefs.kvq") unpacks with RefPackKey, to at most
// `limit` bytes, into a sound database that holds the reference tables. Nothing of the
// program's files is touched.
bool IsReferencePack(const TProgramState& st, const std::string& packed, std::size_t limit = kMaxUnpackedSize);

// Carries the user's rows of the current reference database (FileRefBase) into the update
// database `updateFile` (keyed with RefPackKey), all in one transaction, after checking
// that the update database is sound and holds the reference tables. True when every carry
// step worked; otherwise the update database is as it was unpacked.
bool MergeReferenceUpdate(TProgramState& st, TRefUpdatePorts& ports, const std::string& updateFile);

// The carry steps, on the update database with the current reference database attached
// as schema "cur". Each raises db::DbError on a database error.
//   Products: an own product is carried unless the release's first row of its EAN13 has
//   the same FNSCode and Capacity (as texts); a carried EAN13 replaces every release row
//   of that code.
void CarrySelfMadeProducts(db::Database& update, Progress* bar);
//   Producers (by INN and KPP) and suppliers (by OrgINN and OrgKPP): an own row that the
//   release has is dropped in favour of the release row; the others are carried with their
//   keys. Supplier licences are never carried. The carried own products follow their
//   producer: to the release's producer that replaced it, or to the free key a carried
//   producer gets when the release uses its key for another producer.
void CarrySelfMadeProducers(db::Database& update, Progress* bar);
void CarrySelfMadeSalers(db::Database& update, Progress* bar);

// Puts "DH_Spr.dat" of `folder` in place of `refFile`, re-keyed with RefDbPassword; the
// previous file becomes the ".old" file beside it (an older one is replaced). The
// reference connection is pointed at FileRefBase again and opens on its next use. On
// false the reference file is the one that was there before and "DH_Spr.dat" is gone.
bool SwapInNewReferenceDb(TProgramState& st, TRefUpdatePorts& ports, const std::string& folder,
                          const std::string& refFile);

// `file` with the extension ".old" in place of its own.
std::string OldReferenceFileName(const std::string& file);

// The follow-up after a swap: usage marks and reference caches rebuilt from the new
// database (RefreshReferenceUsage). False when a database cannot be opened or a marking
// failed. Re-resolving the register rows is the caller's (it owns the register).
bool RefreshAfterReferenceUpdate(TProgramState& st, Progress* bar);

} // namespace dh
