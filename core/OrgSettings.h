#pragma once
// The organisation's settings: "<data root>/Dravenholt/<INN>/Dravenholt.ini", section
// "Parameters" (sections "ProcOst", "Cena" and "CenaImp" live in the same file), and the
// legacy store of older installations, the registry key SOFTWARE\Dravenholt\<INN> of the
// current user (platform/registry), which is only ever read.
//
// Every call opens and closes the files; nothing is cached between calls.
#include <functional>
#include <optional>
#include <string>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

inline constexpr const char* kNoOrganisation = "0000000000";
inline constexpr const char* kParameters = "Parameters";

// "<data root>/Dravenholt/<INN>" and its "Dravenholt.ini".
std::string OrgFolder(const std::string& inn);
std::string OrgIniFile(const std::string& inn);
// "SOFTWARE\Dravenholt\<INN>" and the folder standing for HKEY_CURRENT_USER.
std::string LegacyRegistryKey(const std::string& inn);
std::string LegacyRegistryRoot();

// ReadOrgSetting / WriteOrgSetting on one organisation's ini file.
class OrgIniSettings : public OrgSettingsStore {
public:
    explicit OrgIniSettings(std::string inn);
    // For tests and tools: explicit files.
    OrgIniSettings(std::string inn, std::string iniFile, std::string registryRoot);

    // The value of the key in section "Parameters", or `def` when missing. Without an ini
    // file: the legacy registry value of that name when the key exists and the value is a
    // non-empty text; else `def`. Nothing is written back.
    std::string ReadOrgSetting(const std::string& key, const std::string& def) override;
    // Writes one key of section "Parameters". False for a value the file cannot hold
    // (CR, LF, NUL, a character outside windows-1251) or a failed write; nothing changes then.
    bool WriteOrgSetting(const std::string& key, const std::string& value) override;
    // All the keys in one atomic rewrite of the file; nothing changes when one value is
    // refused or the write fails.
    bool WriteOrgSettings(const std::vector<std::pair<std::string, std::string>>& values) override;
    // The new file is written aside as SettingsSwapFile(IniFile(), token).
    bool PrepareOrgSettings(const std::vector<std::pair<std::string, std::string>>& values,
                            const std::string& token) override;
    bool FinishOrgSettings(const std::string& token) override;
    void DropOrgSettings(const std::string& token) override;
    // True when the key is present in section "Parameters".
    bool HasOrgSetting(const std::string& key);

    const std::string& IniFile() const { return ini_; }

private:
    std::string inn_, ini_, regRoot_;
};

// Settings rewritten together with a database commit. The new file is written aside as
// "<ini>.swap-<token>" before the commit, the commit stores the token in the declaration
// database (StoreSettingsSwapToken, within the commit's transaction), and the aside file is
// renamed over the ini after it. A run killed in between leaves the aside file, which the
// next start puts in place when the database holds its token and removes when not.
std::string SettingsSwapFile(const std::string& iniFile, const std::string& token);
// A fresh token (sixteen hexadecimal digits).
std::string NewSettingsSwapToken();
// Records `token` as the one the transaction open on `main` commits with (table SettingsSwap,
// made when missing). Throws db::DbError.
void StoreSettingsSwapToken(db::Database& main, const std::string& token);
// The token the declaration database holds; empty when none. Throws db::DbError.
std::string CommittedSettingsSwapToken(db::Database& main);
// The start-up's part: every aside file of `iniFile` is renamed over it when its token is
// the one `committedToken` gives, else removed. When the token cannot be read (nullopt) the
// files stay for a later start. True when new settings were put in place.
bool FinishSettingsSwap(const std::string& iniFile,
                        const std::function<std::optional<std::string>()>& committedToken);

// FinishSettingsSwap for the current organisation's ini file, with the token its
// declaration database holds (opened on its own for this, only when an aside file is
// there). Sets the organisation's paths. Run at the start before the ini is read.
bool FinishPendingOrgSettings(TProgramState& st);

// Routines of the register that the settings readers run; the program wires
// ReadWorkingQuarter and FillProcOstList of register/ in (core does not link the register).
struct TOrgSettingsHooks {
    std::function<void(int year)> ReadWorkingQuarter;
    std::function<void()> FillProcOstList;
};

// Reads the organisation ini of CurOrg.Inn into CurOrg and the settings variables, writing
// every missing key back with its default. False, changing nothing, when the file or its
// section "Parameters" is missing. `error` receives a failed write-back (the values read
// are kept in memory then).
bool LoadIni(TProgramState& st, const Clock& clock, const TOrgSettingsHooks& hooks, std::string* error = nullptr);

// Reads the legacy registry key of CurOrg.Inn into CurOrg and the settings variables.
// The key is opened read-only: when it does not exist, false and nothing is changed or
// created. A key that cannot be read shows "Ошибка чтения реестра" (error), changes
// nothing and gives false.
bool LoadReg(TProgramState& st, const Clock& clock, Messenger& msg);

// Writes the values of the run: "VersionInfo", "INN", "KPP0", "Year" of the organisation
// ini and "LastInn"/"INN" of the program ini. Nothing for the INN "0000000000". False on a
// failed write.
bool SaveIniParams(TProgramState& st, std::string* error = nullptr);
// Said when SaveIniParams failed, followed by what failed.
inline constexpr const char* kOrgSettingsNotSaved = "Не удалось сохранить настройки организации.\n\r";

} // namespace dh
