/*
 * Turns an organisation's INN into its ini file and legacy registry key, and moves settings
 * between those stores and TProgramState. OrgIniSettings handles single keys and groups; LoadIni
 * and LoadReg fill the state in bulk, and SaveIniParams writes the run's own values back. Each ini
 * writer loads the file into a local IniFile, changes that and saves it only once the values are
 * accepted. Settings that must agree with a database commit go through PrepareOrgSettings,
 * StoreSettingsSwapToken inside the transaction, then FinishOrgSettings. FinishPendingOrgSettings
 * settles what an interrupted run left and has to come before LoadIni.
 */
#include "core/OrgSettings.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "core/OrgDatabase.h"
#include "core/ProgramSettings.h"
#include "core/WorkingPeriod.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"

namespace dh {

namespace fs = std::filesystem;

std::string OrgFolder(const std::string& inn) { return shell::PathProgramFiles() + "/Dravenholt/" + inn; }
std::string OrgIniFile(const std::string& inn) { return OrgFolder(inn) + "/Dravenholt.ini"; }
std::string LegacyRegistryKey(const std::string& inn) { return "SOFTWARE\\Dravenholt\\" + inn; }
std::string LegacyRegistryRoot() { return reg::RegistryKey::DefaultRoot(shell::PathProgramFiles()); }

// --- Single keys ----------------------------------------------------------------------

OrgIniSettings::OrgIniSettings(std::string inn)
    : inn_(inn), ini_(OrgIniFile(inn)), regRoot_(LegacyRegistryRoot()) {}

OrgIniSettings::OrgIniSettings(std::string inn, std::string iniFile, std::string registryRoot)
    : inn_(std::move(inn)), ini_(std::move(iniFile)), regRoot_(std::move(registryRoot)) {}

// The existence of the ini file picks the source for all keys: once the file is there, a key
// missing from it gives `def` even when the registry still holds a value.
std::string OrgIniSettings::ReadOrgSetting(const std::string& key, const std::string& def) {
    std::error_code ec;
    if (fs::exists(ini_, ec)) {
        ini::IniFile ini(ini_);
        // An ini that exists but cannot be loaded gives the default; the registry is not tried
        // instead.
        if (!ini.Load()) return def;
        return ini.ReadString(kParameters, key, def);
    }
    reg::RegistryKey rk(regRoot_);
    if (!rk.OpenKeyReadOnly(LegacyRegistryKey(inn_))) return def;
    try {
        std::string v = rk.ReadString(key);
        // An empty registry text counts as missing, so the caller gets `def`.
        return v.empty() ? def : v;
    } catch (const reg::RegistryError&) {
        return def;
    }
}

// The folder is created only after the value is accepted, so a refused value leaves no new folder
// behind.
bool OrgIniSettings::WriteOrgSetting(const std::string& key, const std::string& value) {
    ini::IniFile ini(ini_);
    if (!ini::IniFile::ValidValue(value) || !ini.Load() || !ini.WriteString(kParameters, key, value)) return false;
    std::error_code ec;
    // The error code is not examined: if the folder could not be made, the result of Save tells
    // the caller.
    fs::create_directories(fs::path(ini_).parent_path(), ec);
    return ini.Save();
}

// The values gather in the local IniFile and reach the disk in the one Save at the end, so a
// return on a refused value discards those set before it.
bool OrgIniSettings::WriteOrgSettings(const std::vector<std::pair<std::string, std::string>>& values) {
    ini::IniFile ini(ini_);
    if (!ini.Load()) return false;
    for (const auto& [key, value] : values)
        if (!ini::IniFile::ValidValue(value) || !ini.WriteString(kParameters, key, value)) return false;
    std::error_code ec;
    fs::create_directories(fs::path(ini_).parent_path(), ec);
    return ini.Save();
}

// First step of a swap: the ini itself stays as it is, and the full new content goes to the aside
// file. The caller then commits the token and calls FinishOrgSettings, or DropOrgSettings when the
// commit does not happen.
bool OrgIniSettings::PrepareOrgSettings(const std::vector<std::pair<std::string, std::string>>& values,
                                        const std::string& token) {
    // The rename after the commit must not be what fails: no folder holds the name.
    std::error_code ec;
    // symlink_status does not follow links: a link to a folder passes, since rename replaces the
    // link itself.
    if (fs::is_directory(fs::symlink_status(ini_, ec))) return false;
    ini::IniFile ini(ini_);
    // An empty token would name the file with the bare prefix, which FinishSettingsSwap passes
    // over at start-up.
    if (token.empty() || !ini.Load()) return false;
    for (const auto& [key, value] : values)
        if (!ini::IniFile::ValidValue(value) || !ini.WriteString(kParameters, key, value)) return false;
    fs::create_directories(fs::path(ini_).parent_path(), ec);
    return ini.SaveAs(SettingsSwapFile(ini_, token));
}

// To be called only after the commit. The rename replaces the ini in one step, and a second call
// with the same token gives false because the aside file is gone.
bool OrgIniSettings::FinishOrgSettings(const std::string& token) {
    return !token.empty() && std::rename(SettingsSwapFile(ini_, token).c_str(), ini_.c_str()) == 0;
}

// A missing aside file is ignored, so calling this when nothing was prepared does no harm.
void OrgIniSettings::DropOrgSettings(const std::string& token) {
    if (!token.empty()) ::unlink(SettingsSwapFile(ini_, token).c_str());
}

// --- Settings that go with a commit ---------------------------------------------------

namespace {
// Shared by the name builder and the start-up scan. Changing it would make the scan miss aside
// files left under the old mark.
constexpr const char* kSwapMark = ".swap-";
}

// Token "00000000000000ff" for "Dravenholt.ini" gives "Dravenholt.ini.swap-00000000000000ff".
// Appending to the full path keeps the file in the ini's folder, where a rename can replace the
// ini and the scan finds it.
std::string SettingsSwapFile(const std::string& iniFile, const std::string& token) {
    return iniFile + kSwapMark + token;
}

std::string NewSettingsSwapToken() {
    std::random_device rd;
    // One random draw is shifted into the upper 32 bits and a second is mixed into the lower ones;
    // the clock count is then mixed over the whole value.
    const std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Sixteen digits and the closing NUL. Zero padding keeps the length fixed, so 255 becomes
    // "00000000000000ff" and fits the VarChar(16) column.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Starts no transaction itself, so the caller must have one open. Deleting first keeps a single
// row. After a rollback the earlier token is back, and the new aside file no longer matches it.
void StoreSettingsSwapToken(db::Database& main, const std::string& token) {
    main.ExecOrThrow("CREATE TABLE IF NOT EXISTS SettingsSwap (Token VarChar(16))");
    main.ExecOrThrow("DELETE FROM SettingsSwap");
    db::Statement ins(main, "INSERT INTO SettingsSwap (Token) VALUES (:T)");
    ins.Bind(":T", token).Exec();
}

std::string CommittedSettingsSwapToken(db::Database& main) {
    // A database that never took part in a swap has no such table; the empty result means that no
    // token was committed.
    if (!main.TableExists("SettingsSwap")) return {};
    db::Statement q(main, "SELECT Token FROM SettingsSwap");
    return q.Step() ? q.Text(0) : std::string();
}

// Names are collected before the token is asked for, so `committedToken` is not called when
// nothing is pending, and no file is renamed or removed while the folder is being listed.
bool FinishSettingsSwap(const std::string& iniFile,
                        const std::function<std::optional<std::string>()>& committedToken) {
    const fs::path ini(iniFile);
    const std::string prefix = ini.filename().string() + kSwapMark;
    std::vector<fs::path> aside;
    std::error_code ec;
    // A folder that cannot be listed sets `ec` and ends the loop.
    for (fs::directory_iterator it(ini.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code fe;
        // The name must go on after the prefix, and the entry must be a regular file itself; links
        // and folders with such names are left alone.
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
            fs::is_regular_file(fs::symlink_status(it->path(), fe)))
            aside.push_back(it->path());
    }
    if (aside.empty()) return false;
    // nullopt means the token is unknown and the files must stay; an empty string means it is
    // known that none was committed, and the files are removed.
    std::optional<std::string> token;
    try {
        token = committedToken();
    } catch (const std::exception&) {
        token.reset();
    }
    if (!token) return false;
    bool placed = false;
    for (const fs::path& p : aside) {
        // Only one file name can equal prefix plus token, so at most one file is put in place.
        const bool committed = !token->empty() && p.filename().string() == prefix + *token;
        // If the rename fails the aside file remains, and the next start can try it again.
        if (committed) placed = std::rename(p.c_str(), iniFile.c_str()) == 0 || placed;
        else fs::remove(p, ec);
    }
    return placed;
}

bool FinishPendingOrgSettings(TProgramState& st) {
    const std::string inn = st.CurOrg.Inn;
    SetOrgPaths(st, inn);
    const std::string file = st.FileDataBase;
    return FinishSettingsSwap(OrgIniFile(inn), [&]() -> std::optional<std::string> {
        db::Database main;
        std::error_code ec;
        if (!fs::exists(file, ec)) return std::string();  // no database: nothing was committed
        // A database that does not open leaves the question undecided, so the aside files are
        // kept.
        if (!main.Open(file, inn)) return std::nullopt;
        return CommittedSettingsSwapToken(main);
    });
}

// Looks in the ini only. It can be false for a key whose value ReadOrgSetting still finds in the
// registry.
bool OrgIniSettings::HasOrgSetting(const std::string& key) {
    ini::IniFile ini(ini_);
    return ini.Load() && ini.ValueExists(kParameters, key);
}

// --- LoadIni --------------------------------------------------------------------------

namespace {

// The working date for the licence defaults, also when the working year is not set yet.
TDateTime WorkingDate(const TProgramState& st, const Clock& clock) {
    try {
        return GetCurDate(st, clock, st.CurKvart);
    } catch (const std::exception&) {
        return clock.Now();
    }
}

// The paths must be set first, because both connections take their file names from the state.
void SetConnections(TProgramState& st) {
    SetOrgPaths(st, st.CurOrg.Inn);
    MainConnection(st).Set(st.FileDataBase, st.CurOrg.Inn);
    RefConnection(st).Set(st.FileRefBase, st.Settings.RefDbPassword);
}

} // namespace

// Defaults for missing keys are added to the local IniFile and saved at two points. A failed save
// still gives true, so callers that care have to look at `error`.
bool LoadIni(TProgramState& st, const Clock& clock, const TOrgSettingsHooks& hooks, std::string* error) {
    const std::string file = OrgIniFile(st.CurOrg.Inn);
    ini::IniFile ini(file);
    if (!ini.Load(error) || !ini.SectionExists(kParameters)) return false;

    auto text = [&](const char* key, const std::string& def) {
        // A key that is present keeps its value even when empty; the default is only for a missing
        // key.
        if (auto v = ini.Find(kParameters, key)) return *v;
        ini.WriteString(kParameters, key, def);
        return def;
    };
    auto integer = [&](const char* key, int def) {
        if (ini.ValueExists(kParameters, key)) return ini.ReadInteger(kParameters, key, def);
        ini.WriteInteger(kParameters, key, def);
        return def;
    };
    auto date = [&](const char* key, TDateTime def) {
        if (auto v = ini.Find(kParameters, key)) {
            if (auto d = TryStrToDate(*v)) return *d;
            return def;  // an unreadable date is kept in the file and the default used
        }
        ini.WriteString(kParameters, key, DateToStr(def));
        return def;
    };
    bool saved = true;
    std::string err;
    // `saved` never returns to true, so a failure of the first save is reported even when the
    // second succeeds.
    auto save = [&] {
        if (ini.Modified() && !ini.Save(&err)) saved = false;
    };

    SetConnections(st);

    st.ExeVersion = shell::ProgramVersion();
    // Called only to add the key when missing; an older version already in the file stays until
    // SaveIniParams writes the current one.
    text("VersionInfo", st.ExeVersion);

    st.TypeOst = integer("TypeOst", 1);
    // The single older value is the default for both newer keys: with ProcOst at 20 and only
    // ProcOst_11 stored as 15, the results are 15 and 20, and ProcOst_12=20 is written. ProcOst
    // itself is not created.
    const int older = ini.ReadInteger(kParameters, "ProcOst", 0);
    st.ProcOst11 = integer("ProcOst_11", older);
    st.ProcOst12 = integer("ProcOst_12", older);

    if (!st.SLProcOst) st.SLProcOst = std::make_unique<TStringList>();
    if (st.TypeOst == 2) {
        st.SLProcOst->Clear();
        for (const std::string& item : ini.ReadSectionValues("ProcOst")) st.SLProcOst->Add(item);
    }
    // Type 2 falls back to the hook when its section gave no items. With a type other than 1 or 2
    // the list is left as it was.
    if ((st.TypeOst == 1 || (st.TypeOst == 2 && st.SLProcOst->Empty())) && hooks.FillProcOstList)
        hooks.FillProcOstList();

    integer("Sv", -1);

    // The working-quarter reader opens the file itself: let it see what is written so far.
    save();
    if (hooks.ReadWorkingQuarter) hooks.ReadWorkingQuarter(st.NowYear);
    st.CurOrg.Kvart = st.CurKvart;
    // A NowYear of 0 means no working year is known, and CurYear keeps its value.
    if (st.NowYear != 0) st.CurYear = st.NowYear;
    st.CurOrg.Year = st.CurYear;

    TOrganization& org = st.CurOrg;
    org.Ruk.RukF = text("RukF", "");
    org.Ruk.RukI = text("RukI", "");
    org.Ruk.RukO = text("RukO", "");
    org.Buh.BuhF = text("BuhF", "");
    org.Buh.BuhI = text("BuhI", "");
    org.Buh.BuhO = text("BuhO", "");

    // SLKpp has to be loaded before this. With several divisions there is no single choice, and a
    // missing KPP0 is stored empty.
    const bool oneKpp = st.SLKpp && st.SLKpp->Count() == 1;
    if (auto v = ini.Find(kParameters, "KPP0")) {
        org.Kpp0 = *v;
    } else {
        org.Kpp0 = oneKpp ? st.SLKpp->Strings(0) : std::string();
        ini.WriteString(kParameters, "KPP0", org.Kpp0.str());
    }
    // Covers a key that is present but empty: the only division's KPP is used in memory, while the
    // file is not changed here.
    if (org.Kpp0.empty() && oneKpp) {
        org.Kpp0 = st.SLKpp->Strings(0);
        st.SelKpp = st.SLKpp->Strings(0);
    }

    org.NPhone = text("NPhone", "(342) 000-00-00");
    org.SelfName = text("SelfName", "ООО \"Розница\"");
    org.Email = text("Address", "");
    org.Address = text("AddressOrg", "");
    org.Lic.SerLic = text("SerLic", "");
    org.Lic.NumLic = text("NumLic", "");
    // Taken after the quarter hook has run, because the date depends on the state's working
    // quarter and year.
    const TDateTime work = WorkingDate(st, clock);
    org.Lic.BegLic = date("BegLic", Kvart_Start(work));
    org.Lic.EndLic = date("EndLic", Kvart_Finish(work));
    org.Lic.OrgLic = text("OrgLic", "ФСРАР");

    save();
    if (!saved && error) *error = err;
    return true;
}

// --- LoadReg --------------------------------------------------------------------------

bool LoadReg(TProgramState& st, const Clock& clock, Messenger& msg) {
    reg::RegistryKey rk(LegacyRegistryRoot());
    const std::string key = LegacyRegistryKey(st.CurOrg.Inn);
    // A missing key is an ordinary case and gives false without a message; a key that exists but
    // does not open is reported.
    if (!rk.KeyExists(key)) return false;
    if (!rk.OpenKeyReadOnly(key)) {
        msg.ShowMsg("Ошибка чтения реестра", mkError);
        return false;
    }
    // Everything is read into copies first, so a value of the wrong type leaves the state
    // as it was.
    TOrganization org = st.CurOrg;
    int kvart = st.CurKvart, year = st.CurYear, proc11 = 0, proc12 = 0;
    try {
        auto text = [&](const char* name, const std::string& def) {
            // A missing value gives the default, while one of the wrong type throws and abandons
            // the whole load.
            return rk.ValueExists(name) ? rk.ReadString(name) : def;
        };
        auto integer = [&](const char* name, int def) { return rk.ValueExists(name) ? rk.ReadInteger(name) : def; };
        auto date = [&](const char* name, TDateTime def) { return rk.ValueExists(name) ? rk.ReadDate(name) : def; };

        const TDateTime work = WorkingDate(st, clock);
        const TDateTime d = date("Date", work);
        // The stored working date is reduced to its quarter and year: a date in May 2020 gives 2
        // and 2020.
        kvart = KvartOfMonth(MonthOf(d));
        year = YearOf(d);
        org.Kvart = kvart;
        org.Year = year;

        proc11 = integer("ProcOst_11", 0);
        proc12 = integer("ProcOst_12", 0);
        // The result is not used, but a value of the wrong type still makes the load fail.
        integer("Sv", -1);
        org.Ruk.RukF = text("RukF", "");
        org.Ruk.RukI = text("RukI", "");
        org.Ruk.RukO = text("RukO", "");
        org.Buh.BuhF = text("BuhF", "");
        org.Buh.BuhI = text("BuhI", "");
        org.Buh.BuhO = text("BuhO", "");
        org.Kpp0 = text("KPP0", "");
        org.NPhone = text("NPhone", "(342)000-00-00");
        org.SelfName = text("SelfName", "ООО \"Розница\"");
        org.Email = text("Address", "");
        org.Address = text("AddressOrg", "");
        org.Kvart = integer("NKvart", 1);
        org.Year = integer("God", YearOf(clock.Now()));
        org.Lic.SerLic = text("SerLic", "");
        org.Lic.NumLic = text("NumLic", "");
        org.Lic.BegLic = date("BegLic", Kvart_Start(work));
        org.Lic.EndLic = date("EndLic", Kvart_Finish(work));
        org.Lic.OrgLic = text("OrgLic", "ФСРАР");
    } catch (const std::exception&) {
        msg.ShowMsg("Ошибка чтения реестра", mkError);
        return false;
    }
    // All reads have succeeded by now, so the state changes from here on and no failure return
    // follows.
    SetConnections(st);
    st.ExeVersion = shell::ProgramVersion();
    st.CurOrg = org;
    st.CurKvart = static_cast<std::uint16_t>(kvart);
    st.CurYear = static_cast<std::uint16_t>(year);
    st.ProcOst11 = proc11;
    st.ProcOst12 = proc12;
    return true;
}

// --- SaveIniParams --------------------------------------------------------------------

bool SaveIniParams(TProgramState& st, std::string* error) {
    const std::string& inn = st.CurOrg.Inn;
    // Without a real organisation there is nothing to save, which counts as success.
    if (inn == kNoOrganisation || inn.empty()) return true;
    std::error_code ec;
    fs::create_directories(OrgFolder(inn), ec);
    ini::IniFile ini(OrgIniFile(inn));
    if (!ini.Load(error)) return false;
    // The first refused value stops the chain before Save, so the file on disk keeps its old
    // content.
    if (!ini.WriteString(kParameters, "VersionInfo", st.ExeVersion) || !ini.WriteString(kParameters, "INN", inn) ||
        !ini.WriteString(kParameters, "KPP0", st.CurOrg.Kpp0.str()) ||
        !ini.WriteInteger(kParameters, "Year", st.CurYear)) {
        if (error) *error = "a value cannot be stored in " + ini.Path();
        return false;
    }
    // The organisation's ini is saved before the program's. When the later step fails the result
    // is false, yet these values are already stored.
    if (!ini.Save(error)) return false;
    fs::create_directories(shell::PathProg(), ec);
    if (!WriteLastInn(ProgramIniFile(shell::PathProg()), inn)) {
        if (error) *error = "cannot write " + ProgramIniFile(shell::PathProg());
        return false;
    }
    return true;
}

} // namespace dh
