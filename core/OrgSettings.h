#pragma once
// The organisation's settings: "<data root>/Dravenholt/<INN>/Dravenholt.ini", section
// "Parameters" (sections "ProcOst", "Cena" and "CenaImp" live in the same file), and the
// legacy store of older installations, the registry key SOFTWARE\Dravenholt\<INN> of the
// current user (platform/registry), which is only ever read.
//
// Every call opens and closes the files; nothing is cached between calls.
#include <functional>
#include <string>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"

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
    // True when the key is present in section "Parameters".
    bool HasOrgSetting(const std::string& key);

    const std::string& IniFile() const { return ini_; }

private:
    std::string inn_, ini_, regRoot_;
};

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
