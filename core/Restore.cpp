/*
 * Puts saved database files back in place of the live ones, and packs an organisation's two
 * databases and its ini into one zip. The sources differ (a restore point, a picked file, a
 * folder, a zip), but every replacement ends in InstallDbContent, which proves the new content
 * before it touches the current file. A zip is first unpacked into a temporary folder and then
 * treated like a chosen folder. The state's connection to a database is closed before its file is
 * replaced, and MainDbRestored or RefDbRestored is set only after success; RestoreDbFromBackup
 * leaves both to its caller. A replaced database is reported as RestartRequired rather than
 * reopened here.
 */
#include "core/Restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/PackedFile.h"
#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/Shell.h"
#include "platform/zip/Zip.h"

namespace dh {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMsgBackupMissing = "Ошибка открытия файла резервной копии декларации!\r\nФайл не найден!";
constexpr const char* kMsgSafetyCopyFailed =
    "Ошибка сохранения копии текущей базы данных!\r\nПроцесс восстановления базы из копии прерван.";
constexpr const char* kMsgUnpackFailed =
    "Ошибка распаковки файла резервной копии декларации!\r\nНевозможно восстановить базу данных из указанной копии!";
constexpr const char* kMsgRestored = "Файл базы данных успешно восстановлен.\r\nТребуется перезапуск программы.";
constexpr const char* kMsgRestoreError = "Ошибка восстановления базы декларации из резервной копии!";
constexpr const char* kMsgCopied = "Файл базы данных декларации успешно скопирован.\r\nТребуется перезапуск программы.";
constexpr const char* kMsgBadArchive =
    "Неправильная структура файла архива.\n\rПопробуйте указать другой архив или распаковать самомстоятельно\n\rи "
    "сделать восстановление из папки";
constexpr const char* kMsgOtherOrg =
    "Файлы для восстановления относятся к другой организации (ИНН %s).\n\rВосстановление отменено.";
constexpr const char* kMsgNoBackups = "В указанном месте не найдены резервные копии этой организации.";
constexpr const char* kMsgBadIniInn = "В файле настроек указан неверный ИНН организации.";
constexpr const char* kMsgArchiveFailed = "Ошибка при создании архива файлов организации.";
constexpr const char* kQuestionMain =
    "Восстановление базы данных декларации может привести к потере важной информации о продукции, ее "
    "производителях и поставщиках.\n\rПродолжить восстановление?";
constexpr const char* kQuestionRef =
    "Восстановление базы данных справочников может привести к потере важной информации о продукции, ее "
    "производителях и поставщиках.\n\rПродолжить восстановление?";

// Result of InstallDbContent. With every value but Ok the target still has its old content,
// because the rename is the last step that can fail.
enum class Step { Ok, TargetMissing, SafetyCopyFailed, BadContent, ReplaceFailed };

// The template must contain "%s": without it find gives npos and replace throws std::out_of_range.
std::string OtherOrgText(const std::string& inn) {
    std::string t = kMsgOtherOrg;
    t.replace(t.find("%s"), 2, inn);
    return t;
}

// Looks at the path itself and does not follow a symbolic link, so a dangling link counts as
// existing. A path that cannot be examined counts as absent, with no exception.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// As in Exists, links are not followed: a symbolic link to a regular file gives false.
bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

TDbConnection& ConnectionOf(TProgramState& st, TBackupKind kind) {
    return kind == TBackupKind::Register ? MainConnection(st) : RefConnection(st);
}

// The conditional yields a reference to one of the two flags, and the assignment goes to that
// flag. Call it only once the file has really been replaced.
void SetRestored(TProgramState& st, TBackupKind kind) {
    (kind == TBackupKind::Register ? st.MainDbRestored : st.RefDbRestored) = true;
}

// A name in the backup folder no other copy has: the stamp, and a counter when two
// replacements fall into the same second.
std::string SafetyCopyPath(const std::string& backupFolder, TBackupKind kind, const std::string& inn,
                           const Clock& clock) {
    const std::string base = backupFolder + "/" + (kind == TBackupKind::Register ? "Decl_Replaced_" : "Refs_Replaced_") +
                             inn + "_" + GetTimeStamp(clock);
    std::string path = base + ".rbk";
    // The counter starts at 2: if base.rbk exists the next copy is base_2.rbk, then base_3.rbk.
    // Earlier copies are thus kept, however fast the replacements follow each other.
    for (int n = 2; Exists(path); ++n) path = base + "_" + std::to_string(n) + ".rbk";
    return path;
}

// Writes bytes to a new file (mode 0600) and flushes them to disk.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
    // O_EXCL makes the call fail on a name that already exists, a link included, so the bytes only
    // ever go to a file created here. The caller must therefore remove leftovers first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than asked: if 6 of 10 go out, done becomes 6 and the next round
    // offers the other 4. Empty content skips the loop and gives an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data has to be on disk before the caller renames the file over the database. close is
    // called after a failure too, so the descriptor is not leaked, and its own result counts
    // because a write error may surface only there.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// These are the files SQLite keeps next to a database: the rollback journal, the write-ahead log
// and its shared memory. One that does not exist is no error, and other failures are ignored.
void RemoveSidecars(const std::string& file) {
    std::error_code ec;
    for (const char* s : {"-journal", "-wal", "-shm"}) fs::remove(file + s, ec);
}

// Puts `content` (a whole database file) in place of `target`. The content must open with
// `password` and pass the integrity check. When `target` exists a packed raw copy of it
// goes to `safetyPath` first; with `requireTarget` a missing target is an error.
Step InstallDbContent(const std::string& target, const std::string& content, const std::string& password,
                      const std::string& codecKey, const std::string& safetyPath, bool requireTarget,
                      std::string* safetyMade) {
    // Taken once at the start, since it decides two things: whether a required target is missing,
    // and whether there is a current file to save before the rename.
    const bool hadTarget = Exists(target);
    if (requireTarget && !hadTarget) return Step::TargetMissing;
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path(), ec);

    // The temporary file lies beside the target, hence on the same file system, which rename needs
    // to swap the files in one step.
    const std::string tmp = target + ".restoring";
    // Leftovers of an interrupted restore would make WriteNewFile fail on its O_EXCL, and an old
    // journal could be applied to the new content when it is opened for the check.
    fs::remove(tmp, ec);
    RemoveSidecars(tmp);
    if (!WriteNewFile(tmp, content)) {
        fs::remove(tmp, ec);
        return Step::ReplaceFailed;
    }
    bool good = false;
    {
        // The check runs on the temporary file, so bad content is found while the current database
        // is untouched. The inner block ends the life of this object before the file is cleaned up
        // and renamed.
        db::Database check;
        good = check.Open(tmp, password) && check.IntegrityCheck();
    }
    // The check may have created sidecars under the temporary name. The rename moves only the
    // database file, so they would stay behind.
    RemoveSidecars(tmp);
    if (!good) {
        fs::remove(tmp, ec);
        return Step::BadContent;
    }

    // Reached only with content that opened and passed the check, so a bad backup never adds a
    // safety copy. If the copy cannot be made, the replacement is called off.
    if (hadTarget) {
        fs::create_directories(fs::path(safetyPath).parent_path(), ec);
        if (!PackFileCopy(target, safetyPath, codecKey)) {
            fs::remove(tmp, ec);
            return Step::SafetyCopyFailed;
        }
        // Set as soon as the copy exists, so a caller can receive the path together with
        // ReplaceFailed.
        if (safetyMade) *safetyMade = safetyPath;
        // A read-only database must still be replaceable.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    }
    // Until this call the old database is in place, and after it the new one is. There is no
    // moment with a half-written target.
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return Step::ReplaceFailed;
    }
    // A journal left by the replaced file would be played into the new one at next open.
    RemoveSidecars(target);
    return Step::Ok;
}

// Both kind and INN must agree, so a copy of the other database, or of another organisation, is
// not accepted as a restore point.
bool IsBackupOf(const std::string& name, TBackupKind kind, const std::string& inn) {
    std::string nameInn;
    return ParseBackupName(name, kind, &nameInn) && nameInn == inn;
}

// Copies a file into a folder under its own name, through a temporary file.
bool CopyIntoFolder(const std::string& file, const std::string& folder) {
    std::error_code ec;
    const fs::path target = fs::path(folder) / fs::path(file).filename();
    // True when the source already is the file in that folder, as when restoring straight from the
    // backup folder; there is nothing to copy then. If the target does not exist yet the result is
    // false and the copy is made.
    if (fs::equivalent(file, target, ec)) return true;
    std::string bytes;
    return ReadWholeFile(file, bytes) && WriteFileAtomic(target.string(), bytes);
}

// Installs the organisation ini from a restore source. The current one is kept as
// "Dravenholt_.ini" when no such file exists yet.
bool InstallOrgIni(const std::string& sourceIni, const std::string& orgIni) {
    std::string bytes;
    if (!ReadWholeFile(sourceIni, bytes)) return false;
    const std::string aside = fs::path(orgIni).parent_path().string() + "/Dravenholt_.ini";
    // Only the first replacement sets a file aside. After three restores in a row
    // "Dravenholt_.ini" still holds the settings from before the first one.
    if (IsRegularFile(orgIni) && !Exists(aside)) {
        // If the current ini cannot be read or saved aside, the function stops before it is
        // overwritten.
        std::string old;
        if (!ReadWholeFile(orgIni, old) || !WriteFileAtomic(aside, old)) return false;
    }
    return WriteFileAtomic(orgIni, bytes);
}

// Silent worker of the two folder restores: it reports failure only by its result, and the caller
// shows one message for both databases. A missing target is an error only with requireTarget.
bool RestoreKind(TProgramState& st, TBackupKind kind, const std::string& backup, const Clock& clock,
                 bool requireTarget) {
    // The file is about to be replaced by a rename, and a handle still open would go on using the
    // old file.
    ConnectionOf(st, kind).Close();
    std::string content;
    // RefDbPassword is the codec key for packed files of both kinds, also for the safety copy. The
    // key that opens the database itself comes from DbKeyOf.
    if (!UnpackFile(backup, content, st.Settings.RefDbPassword)) return false;
    const Step r = InstallDbContent(DbFileOf(st, kind), content, DbKeyOf(st, kind), st.Settings.RefDbPassword,
                                    SafetyCopyPath(st.PathBackUp, kind, st.CurOrg.Inn, clock), requireTarget,
                                    nullptr);
    if (r != Step::Ok) return false;
    SetRestored(st, kind);
    return true;
}

// The newest backups of the organisation in a folder, with the checks of INN.
struct FolderBackups {
    // Full paths; empty when the folder has no such backup.
    std::string Decl, Refs;
    std::string OtherInn;  // an INN of another organisation found there
};

// One flag serves both searches, as FindNewestBackup only ever raises it. The folder is listed
// again only when the flag is up, to fetch the INN for the message. OtherInn can be filled
// although backups of the wanted organisation were found too; it matters only when there are none.
FolderBackups ScanFolder(const std::string& folder, const std::string& inn) {
    FolderBackups out;
    bool other = false;
    out.Decl = FindNewestBackup(folder, TBackupKind::Register, inn, &other);
    out.Refs = FindNewestBackup(folder, TBackupKind::Reference, inn, &other);
    if (other) {
        for (const auto& name : GetFolderItems(folder)) {
            std::string nameInn;
            if ((ParseBackupName(name, TBackupKind::Register, &nameInn) ||
                 ParseBackupName(name, TBackupKind::Reference, &nameInn)) &&
                nameInn != inn) {
                out.OtherInn = nameInn;
                break;
            }
        }
    }
    return out;
}

// Nothing of this organisation in the folder: say whether another one's backups are there.
TRestoreOutcome ReportNoBackups(const FolderBackups& found, Messenger& msg) {
    if (!found.OtherInn.empty()) {
        msg.ShowMsg(OtherOrgText(found.OtherInn), mkError);
        return TRestoreOutcome::Refused;
    }
    msg.ShowMsg(kMsgNoBackups, mkError);
    return TRestoreOutcome::Failed;
}

// Common body of the two "from file" commands. Unlike the folder restores it takes a single file,
// packed or raw, and does not look at the INN in its name.
TRestoreOutcome RestoreFromFile(TProgramState& st, TBackupKind kind, FileDialogs& dialogs, Messenger& msg,
                                const Clock& clock) {
    const bool reg = kind == TBackupKind::Register;
    if (msg.ShowMsg(reg ? kQuestionMain : kQuestionRef, mkConfirm) != 1) return TRestoreOutcome::Cancelled;
    ConnectionOf(st, kind).Close();
    const std::string& target = DbFileOf(st, kind);
    try {
        if (!Exists(target)) return TRestoreOutcome::Failed;
        std::string chosen;
        const bool picked = reg ? dialogs.OpenFile("Выберите файл базы данных:", "Файлы базы (*.dat *.rbk)",
                                                   st.PathBackUp, chosen)
                                : dialogs.OpenFile("Выберите файл базы справочников:",
                                                   "Файлы базы (*.dat *.ref *.rbk)", st.PathBackUp, chosen);
        if (!picked || chosen.empty() || !IsRegularFile(chosen)) {
            msg.ShowMsg(kMsgBackupMissing, mkError);
            return TRestoreOutcome::Failed;
        }
        std::string ext = fs::path(chosen).extension().string();
        // The lambda takes unsigned char because tolower is undefined for negative values. The
        // comparison below then accepts ".RBK" like ".rbk".
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string content;
        // The extension decides how the file is read: ".rbk" is unpacked, ".dat" is taken as it
        // stands, and ".ref" likewise but only for the reference database. Anything else ends in
        // Failed.
        if (ext == ".rbk") {
            if (!UnpackFile(chosen, content, st.Settings.RefDbPassword)) return TRestoreOutcome::Failed;
        } else if (ext == ".dat" || (!reg && ext == ".ref")) {
            if (!ReadWholeFile(chosen, content)) return TRestoreOutcome::Failed;
        } else {
            return TRestoreOutcome::Failed;
        }
        // The target is required once more, although tested above, since it could have gone while
        // the dialog was open.
        const Step r = InstallDbContent(target, content, DbKeyOf(st, kind), st.Settings.RefDbPassword,
                                        SafetyCopyPath(st.PathBackUp, kind, st.CurOrg.Inn, clock), true, nullptr);
        if (r == Step::SafetyCopyFailed) msg.ShowMsg(kMsgSafetyCopyFailed, mkError);
        if (r == Step::ReplaceFailed) msg.ShowMsg(kMsgRestoreError, mkError);
        if (r != Step::Ok) return TRestoreOutcome::Failed;
        SetRestored(st, kind);
        msg.ShowMsg(kMsgCopied, reg ? mkInfo : mkWarning);
        return TRestoreOutcome::RestartRequired;
    } catch (const std::exception&) {
        msg.ShowMsg(kMsgRestoreError, mkError);
        return TRestoreOutcome::Failed;
    }
}

// Accepts just the three kinds of file MakeOrgArchive puts into a zip. The plain-name test comes
// first because a mask fixes only the start and end of a name, not what stands between.
bool MatchesExpectedEntry(const std::string& name) {
    if (!zip::IsPlainEntryName(name)) return false;
    return MatchesMask(name, "Decl_*.rbk") || MatchesMask(name, "Refs_*.rbk") || name == kOrgIniName;
}

} // namespace

// Works on a const state: the caller closes the connection beforehand and records the success
// afterwards. `password` opens the database, while the packed files use RefDbPassword.
bool RestoreDbFromBackup(const TProgramState& st, TBackupKind kind, const std::string& target,
                         const std::string& backup, const std::string& password, bool showMessages, Messenger& msg,
                         const Clock& clock, std::string* safetyCopy) {
    auto say = [&](const char* text, int kindOfMsg) {
        if (showMessages) msg.ShowMsg(text, kindOfMsg);
    };
    try {
        if (!IsRegularFile(backup)) {
            say(kMsgBackupMissing, mkError);
            return false;
        }
        if (!Exists(target)) return false;
        std::string content;
        if (!UnpackFile(backup, content, st.Settings.RefDbPassword)) {
            say(kMsgUnpackFailed, mkError);
            return false;
        }
        switch (InstallDbContent(target, content, password, st.Settings.RefDbPassword,
                                 SafetyCopyPath(st.PathBackUp, kind, st.CurOrg.Inn, clock), true, safetyCopy)) {
        case Step::Ok:
            say(kMsgRestored, mkWarning);
            return true;
        case Step::TargetMissing:
            return false;
        case Step::BadContent:
            // A copy that unpacks but does not open, or fails the integrity check, is told to the
            // user like one that cannot be unpacked.
            say(kMsgUnpackFailed, mkError);
            return false;
        case Step::SafetyCopyFailed:
            say(kMsgSafetyCopyFailed, mkError);
            return false;
        case Step::ReplaceFailed:
            break;
        }
    } catch (const std::exception&) {
    }
    // Reached after ReplaceFailed and after an exception. This message does not go through `say`,
    // so it appears even with showMessages off.
    msg.ShowMsg(kMsgRestoreError, mkError);
    return false;
}

TRestoreOutcome RestoreFromRestorePoint(TProgramState& st, TBackupKind kind, const std::string& item,
                                        Messenger& msg, const Clock& clock) {
    const bool reg = kind == TBackupKind::Register;
    if (msg.ShowMsg(reg ? kQuestionMain : kQuestionRef, mkConfirm) != 1) return TRestoreOutcome::Cancelled;
    // The item names a file of the backup folder; a name with a path in it is no item of ours.
    const std::string name = BackupItemFileName(item);
    // Tested before the connection is closed, so a wrong item leaves the open database alone.
    if (!IsBackupOf(name, kind, st.CurOrg.Inn)) {
        msg.ShowMsg(kMsgBackupMissing, mkError);
        return TRestoreOutcome::Failed;
    }
    ConnectionOf(st, kind).Close();
    // Called with messages on, so a failure has already been told and needs no second message
    // here.
    if (!RestoreDbFromBackup(st, kind, DbFileOf(st, kind), st.PathBackUp + "/" + name, DbKeyOf(st, kind), true, msg,
                             clock))
        return TRestoreOutcome::Failed;
    SetRestored(st, kind);
    return TRestoreOutcome::RestartRequired;
}

TRestoreOutcome RestoreMainDbFromFile(TProgramState& st, FileDialogs& dialogs, Messenger& msg, const Clock& clock) {
    return RestoreFromFile(st, TBackupKind::Register, dialogs, msg, clock);
}

TRestoreOutcome RestoreReferenceDbFromFile(TProgramState& st, FileDialogs& dialogs, Messenger& msg,
                                           const Clock& clock) {
    return RestoreFromFile(st, TBackupKind::Reference, dialogs, msg, clock);
}

// Each failure inside the try block is thrown to the one handler at the end. The exception texts
// are not shown; the user gets kMsgArchiveFailed whatever the cause.
bool MakeOrgArchive(TProgramState& st, const std::string& folder, Messenger& msg, const Clock& clock,
                    std::string* archive) {
    try {
        // The backups go into a private folder of their own rather than the backup folder,
        // so an archive never replaces or deletes a restore point of the same second.
        shell::TempFolder work("dravenholt-arh-");
        const std::string inn = st.CurOrg.Inn;
        const std::string orgIni = OrgIniFile(inn);
        if (work.Path().empty() || !IsRegularFile(orgIni)) throw std::runtime_error("no ini");
        // Each database is closed before its file is copied, so that this connection cannot write
        // to it during the copy.
        MainConnection(st).Close();
        const std::string decl = BackupName(TBackupKind::Register, inn, GetTimeStamp(clock));
        if (!PackFileCopy(st.FileDataBase, work.Path() + "/" + decl, st.Settings.RefDbPassword))
            throw std::runtime_error("decl");
        RefConnection(st).Close();
        const std::string refs = BackupName(TBackupKind::Reference, inn, GetTimeStamp(clock));
        if (!PackFileCopy(st.FileRefBase, work.Path() + "/" + refs, st.Settings.RefDbPassword))
            throw std::runtime_error("refs");
        const std::string path = folder + "/Arh_" + inn + "_" + GetTimeStamp(clock) + ".zip";
        std::string error;
        // The entries keep their backup names, and the ini gets kOrgIniName, because a restore
        // from the zip finds its files by name alone.
        if (!zip::CreateArchive(path,
                                {zip::ZipSource::File(decl, work.Path() + "/" + decl),
                                 zip::ZipSource::File(refs, work.Path() + "/" + refs),
                                 zip::ZipSource::File(kOrgIniName, orgIni)},
                                &error))
            throw std::runtime_error(error);
        if (archive) *archive = path;
        msg.ShowMsg("Данные успешно сохранены в " + path, mkInfo);
        return true;
    } catch (const std::exception&) {
        msg.ShowMsg(kMsgArchiveFailed, mkError);
        return false;
    }
}

bool ArchiveOrganisation(TProgramState& st, FileDialogs& dialogs, Messenger& msg, const Clock& clock) {
    std::string folder;
    // A dismissed dialog gives false without a message, while a failure in MakeOrgArchive is told
    // to the user.
    if (!dialogs.ChooseFolder("Выберите папку для сохранения архива", "", folder) || folder.empty()) return false;
    return MakeOrgArchive(st, folder, msg, clock);
}

// `msg` may be null; failures are then reported by the result only.
bool ExtractBackupZip(const std::string& archive, const std::string& outFolder, Messenger* msg) {
    std::vector<std::string> names, wanted;
    // A file that is no archive at all (a renamed file, a cut download) is told the same
    // way as one whose entries do not come out.
    if (!zip::ListEntries(archive, names)) {
        if (msg) msg->ShowMsg(kMsgBadArchive, mkError);
        return false;
    }
    // Each name is wanted once, even if the archive lists it twice. Unexpected entries are passed
    // over and do not make the archive bad.
    for (const auto& n : names)
        if (MatchesExpectedEntry(n) && std::find(wanted.begin(), wanted.end(), n) == wanted.end()) wanted.push_back(n);
    std::vector<std::string> extracted;
    // At least one expected file has to come out. Success does not promise both databases, or the
    // ini; the folder restore checks what is there.
    if (wanted.empty() || !zip::ExtractExpected(archive, outFolder, wanted, &extracted) || extracted.empty()) {
        if (msg) msg->ShowMsg(kMsgBadArchive, mkError);
        return false;
    }
    return true;
}

// Takes the first match in the order GetFolderItems lists the names; empty when nothing matches.
std::string FindFileByMask(const std::string& folder, const std::string& mask) {
    for (const auto& name : GetFolderItems(folder))
        if (MatchesMask(name, mask)) return folder + "/" + name;
    return {};
}

// `otherInn` is raised but never cleared, so the caller must start it at false. It may be null.
std::string FindNewestBackup(const std::string& folder, TBackupKind kind, const std::string& inn, bool* otherInn) {
    std::string best, bestStamp;
    for (const auto& name : GetFolderItems(folder)) {
        std::string nameInn, stamp;
        // Names that are not backups of this kind, and items that are not regular files, are
        // dropped before the INN is compared, so they never count as another organisation's.
        if (!ParseBackupName(name, kind, &nameInn, &stamp) || !IsRegularFile(folder + "/" + name)) continue;
        if (nameInn != inn) {
            if (otherInn) *otherInn = true;
            continue;
        }
        // Stamps are compared as text, so they must sort as text in order of time. Of two equal
        // stamps the one listed later wins.
        if (best.empty() || stamp >= bestStamp) {
            best = folder + "/" + name;
            bestStamp = stamp;
        }
    }
    return best;
}

std::string ReadValidIniInn(const std::string& iniFile) {
    ini::IniFile ini(iniFile);
    if (!IsRegularFile(iniFile) || !ini.Load()) return {};
    const std::string inn = ATrim(ini.ReadString(kParameters, "INN", ""));
    if (!IsDigits(inn)) return {};
    // Digits alone are not enough: 10 digits must pass CheckInn10 and 12 must pass CheckInn12. A
    // number of 11 digits gives an empty result.
    if ((inn.size() == 10 && CheckInn10(inn)) || (inn.size() == 12 && CheckInn12(inn))) return inn;
    return {};
}

TRestoreOutcome RestoreOpenOrgFromFolder(TProgramState& st, const std::string& folder, Messenger& msg,
                                         const Clock& clock) {
    try {
        const std::string inn = st.CurOrg.Inn;
        const std::string ini = folder + "/" + kOrgIniName;
        // The ini is optional here, as the organisation is already open. If there is one, it must
        // carry the same INN, or nothing is restored.
        const bool hasIni = IsRegularFile(ini);
        if (hasIni) {
            ini::IniFile f(ini);
            // An ini that does not load yields an empty INN, which is reported as a bad settings
            // file rather than as another organisation's.
            const std::string iniInn = f.Load() ? ATrim(f.ReadString(kParameters, "INN", "")) : std::string();
            if (iniInn != inn) {
                msg.ShowMsg(iniInn.empty() ? std::string(kMsgBadIniInn) : OtherOrgText(iniInn), mkError);
                return TRestoreOutcome::Refused;
            }
        }
        const FolderBackups found = ScanFolder(folder, inn);
        if (found.Decl.empty() && found.Refs.empty()) return ReportNoBackups(found, msg);
        std::error_code ec;
        fs::create_directories(st.PathBackUp, ec);
        // The copies only add the backups to the restore points. Their result is not used, since
        // the restore below reads from the source folder.
        for (const auto* f : {&found.Decl, &found.Refs})
            if (!f->empty()) CopyIntoFolder(*f, st.PathBackUp);

        // Both flags can end up true. If the declaration database is restored and the reference
        // one fails, the error is shown, the ini stays as it was, and the outcome is still
        // RestartRequired because one file has changed.
        bool any = false, failed = false;
        if (!found.Decl.empty()) (RestoreKind(st, TBackupKind::Register, found.Decl, clock, true) ? any : failed) = true;
        if (!found.Refs.empty()) (RestoreKind(st, TBackupKind::Reference, found.Refs, clock, true) ? any : failed) = true;
        // The settings follow the databases only when every restore that ran worked.
        if (hasIni && !failed) InstallOrgIni(ini, OrgIniFile(inn));
        if (failed) msg.ShowMsg(kMsgRestoreError, mkError);
        return any ? TRestoreOutcome::RestartRequired : TRestoreOutcome::Failed;
    } catch (const std::exception&) {
        msg.ShowMsg(kMsgRestoreError, mkError);
        return TRestoreOutcome::Failed;
    }
}

TRestoreOutcome RestoreOpenOrgFromArchive(TProgramState& st, const std::string& archive, Messenger& msg,
                                          const Clock& clock) {
    shell::TempFolder work("dravenholt-restore-");
    if (work.Path().empty()) {
        msg.ShowMsg(kMsgRestoreError, mkError);
        return TRestoreOutcome::Failed;
    }
    if (!ExtractBackupZip(archive, work.Path(), &msg)) return TRestoreOutcome::Failed;
    // `work` lives until this call has returned, so the extracted files are there for the whole
    // restore.
    return RestoreOpenOrgFromFolder(st, work.Path(), msg, clock);
}

TRestoreOutcome RestoreOrgFromChosenFolder(TProgramState& st, FileDialogs& dialogs, Messenger& msg,
                                           const Clock& clock) {
    std::string folder;
    if (!dialogs.ChooseFolder("Выберите папку с файлами для восстановления", "", folder) || folder.empty())
        return TRestoreOutcome::Cancelled;
    return RestoreOpenOrgFromFolder(st, folder, msg, clock);
}

TRestoreOutcome RestoreOrgFromChosenArchive(TProgramState& st, FileDialogs& dialogs, Messenger& msg,
                                            const Clock& clock) {
    std::string archive;
    if (!dialogs.OpenFile("Выбор архива для восстановления: ", "Файлы архива (*.zip)", "", archive) ||
        archive.empty())
        return TRestoreOutcome::Cancelled;
    return RestoreOpenOrgFromArchive(st, archive, msg, clock);
}

// Unlike RestoreOpenOrgFromFolder this takes the organisation from the folder's ini, so an ini
// with a valid INN is a must.
TRestoreOutcome RestoreOrgFromFolder(TProgramState& st, const std::string& folder, Messenger& msg,
                                     const Clock& clock) {
    try {
        std::string ini = folder + "/" + kOrgIniName;
        // The ini under its usual name is preferred; any other "*.ini" is only a fallback.
        if (!IsRegularFile(ini)) ini = FindFileByMask(folder, "*.ini");
        if (ini.empty()) return TRestoreOutcome::Failed;
        const std::string inn = ReadValidIniInn(ini);
        if (inn.empty()) {
            msg.ShowMsg(kMsgBadIniInn, mkError);
            return TRestoreOutcome::Refused;
        }
        const FolderBackups found = ScanFolder(folder, inn);
        if (found.Decl.empty() && found.Refs.empty()) return ReportNoBackups(found, msg);
        // The refusals all lie above this line, so a refused folder leaves the state with the
        // organisation it had. SetOrgPaths has to run before the lines below, which work with the
        // paths in the state.
        st.CurOrg.Inn = inn;
        SetOrgPaths(st, inn);
        std::error_code ec;
        fs::create_directories(st.PathDataBase, ec);
        fs::create_directories(st.PathBackUp, ec);
        // Here the ini goes in before the databases, and a failure stops the restore before either
        // of them is touched.
        if (!InstallOrgIni(ini, OrgIniFile(inn))) {
            msg.ShowMsg(kMsgRestoreError, mkError);
            return TRestoreOutcome::Failed;
        }
        for (const auto* f : {&found.Decl, &found.Refs})
            if (!f->empty()) CopyIntoFolder(*f, st.PathBackUp);
        bool failed = false;
        // The targets are not required, because this organisation may have no databases here yet.
        // Where one exists, it still gets its safety copy.
        if (!found.Refs.empty() && !RestoreKind(st, TBackupKind::Reference, found.Refs, clock, false)) failed = true;
        if (!found.Decl.empty() && !RestoreKind(st, TBackupKind::Register, found.Decl, clock, false)) failed = true;
        if (failed) msg.ShowMsg(kMsgRestoreError, mkError);
        // The outcome goes by whether a database file is present, not by `failed`: after a partial
        // failure the user sees the error and the result is still RestartRequired.
        return Exists(st.FileDataBase) || Exists(st.FileRefBase) ? TRestoreOutcome::RestartRequired
                                                                  : TRestoreOutcome::Failed;
    } catch (const std::exception&) {
        msg.ShowMsg(kMsgRestoreError, mkError);
        return TRestoreOutcome::Failed;
    }
}

} // namespace dh
