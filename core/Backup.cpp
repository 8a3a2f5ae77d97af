/*
 * Names, lists, makes and takes apart packed copies of an organisation's two databases, with the
 * backup kind choosing prefix, connection and file. BackupName, BackupMask and ParseBackupName
 * share one name layout, so they must change together. MakeDbBackup keeps a fixed order: close the
 * connection, make the folder, then pack the file under a stamped name. MakeDbBackupReported turns
 * its result into a message.
 */
#include "core/Backup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/Conversions.h"
#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"
#include "core/PackedFile.h"

namespace dh {

namespace fs = std::filesystem;

namespace {

bool StartsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    // The casts keep bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool AllDigits(std::string_view s) {
    // all_of is true for an empty range, so empty text is refused separately; ParseBackupName
    // relies on this to reject a name without an INN.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ListBackups(const TProgramState& st, TBackupKind kind, TStringList& items, int& selected) {
    const bool ok = ListBackupFiles(BackupMask(st, kind), st.CurOrg.Inn, items);
    selected = items.Count() - 1;
    return ok;
}

} // namespace

const char* BackupPrefix(TBackupKind kind) {
    return kind == TBackupKind::Register ? kRegisterBackupPrefix : kReferenceBackupPrefix;
}

std::string BackupName(TBackupKind kind, const std::string& inn, const std::string& stamp) {
    return std::string(BackupPrefix(kind)) + inn + "_" + stamp + ".rbk";
}

std::string BackupFilePath(const TProgramState& st, TBackupKind kind, const std::string& stamp) {
    return st.PathBackUp + "/" + BackupName(kind, st.CurOrg.Inn, stamp);
}

std::string BackupMask(const TProgramState& st, TBackupKind kind) {
    return st.PathBackUp + "/" + BackupPrefix(kind) + st.CurOrg.Inn + "_*.rbk";
}

bool ParseBackupName(std::string_view name, TBackupKind kind, std::string* inn, std::string* stamp) {
    const std::string_view prefix = BackupPrefix(kind);
    if (!StartsNoCase(name, prefix)) return false;
    std::string_view rest = name.substr(prefix.size());
    // The length is tested first: below 4 the subtraction would wrap and substr would throw.
    if (rest.size() < 4 || !StartsNoCase(rest.substr(rest.size() - 4), ".rbk")) return false;
    rest.remove_suffix(4);
    // Splitting at the last underscore turns "77_" plus 14 digits into "77" and the stamp; an
    // earlier underscore stays in the INN part and fails its digit test.
    const auto sep = rest.rfind('_');
    if (sep == std::string_view::npos) return false;
    const std::string_view innPart = rest.substr(0, sep), stampPart = rest.substr(sep + 1);
    if (!AllDigits(innPart) || stampPart.size() != 14 || !AllDigits(stampPart)) return false;
    // Both outputs are written only after the whole name has passed, so a refused name leaves them
    // untouched.
    if (inn) *inn = std::string(innPart);
    if (stamp) *stamp = std::string(stampPart);
    return true;
}

bool ListReferenceBackups(const TProgramState& st, TStringList& items, int& selected) {
    return ListBackups(st, TBackupKind::Reference, items, selected);
}

bool ListRegisterBackups(const TProgramState& st, TStringList& items, int& selected) {
    return ListBackups(st, TBackupKind::Register, items, selected);
}

bool SplitBackupItem(std::string_view item, bool datePart, std::string& part) {
    part.clear();
    const auto at = item.find(" - ");
    // The date part must not be empty: a separator at the very start is no item of ours.
    if (at == std::string_view::npos || at < 1) return false;
    // The separator is three characters long: in "a - b" it starts at 1, so the file name starts
    // at 4.
    part = std::string(datePart ? item.substr(0, at) : item.substr(at + 3));
    return !Empty(part);
}

std::string BackupItemFileName(std::string_view item) {
    const auto at = item.find(" - ");
    return at == std::string_view::npos ? std::string() : std::string(item.substr(at + 3));
}

const std::string& DbFileOf(const TProgramState& st, TBackupKind kind) {
    return kind == TBackupKind::Register ? st.FileDataBase : st.FileRefBase;
}

std::string DbKeyOf(const TProgramState& st, TBackupKind kind) {
    return kind == TBackupKind::Register ? st.CurOrg.Inn : st.Settings.RefDbPassword;
}

bool MakeDbBackup(TProgramState& st, TBackupKind kind, const Clock& clock, std::string* made) {
    (kind == TBackupKind::Register ? MainConnection(st) : RefConnection(st)).Close();
    std::error_code ec;
    // The error-code form does not throw when the folder cannot be made; the result rests on
    // PackFileCopy.
    fs::create_directories(st.PathBackUp, ec);
    const std::string target = BackupFilePath(st, kind, GetTimeStamp(clock));
    // Both kinds are packed with RefDbPassword; DbKeyOf, which gives the INN for Register, plays
    // no part here.
    if (!PackFileCopy(DbFileOf(st, kind), target, st.Settings.RefDbPassword)) return false;
    if (made) *made = target;
    return true;
}

bool MakeDbBackupReported(TProgramState& st, TBackupKind kind, const Clock& clock, Messenger& msg) {
    const bool reg = kind == TBackupKind::Register;
    if (MakeDbBackup(st, kind, clock)) {
        msg.ShowMsg(reg ? "Создание резервной копии декларации завершено."
                        : "Создание резервной копии справочников завершено.",
                    mkInfo);
        return true;
    }
    msg.ShowMsg(reg ? "Ошибка при создании резервной копии декларации."
                    : "Ошибка при создании резервной копии справочников.",
                mkError);
    return false;
}

bool DeleteFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    // Made absolute so that a relative name can be compared with the root below.
    const fs::path p = fs::absolute(folder, ec);
    if (ec || p == p.root_path()) return false;
    // A link named as the folder is removed itself; remove_all never follows links inside.
    fs::remove_all(p, ec);
    if (ec) return false;
    // symlink_status looks at the name itself, so a link whose target is missing still counts as
    // present.
    return !fs::exists(fs::symlink_status(p, ec));
}

} // namespace dh
