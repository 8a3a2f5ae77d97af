#pragma once
// Program-wide settings, kept in the program folder's "Dravenholt_inn.ini", section
// "Settings" (the same file holds section "LastInn"). Each key missing from the file is
// written back with its default when the settings are loaded; the file is private to the
// user (mode 0600) because it holds the database key and the mail password.
//
// The administrator password is never stored: the file keeps a salted PBKDF2 hash
// ("pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"), by default the hash of the
// factory password, and VerifyAdminPassword checks a typed text against it. The other
// secrets must be usable as keys and are kept as they are; none of them is ever logged.
#include <string>

namespace dh {

struct TProgramSettings {
    std::string RefDbPassword = "kopwasilmendrogh";  // reference database, backups, payloads
    std::string RefPackKey = "pogqi]";               // the packed reference file
    std::string AdminPassword;                        // the hash, see above
    std::string ExchangeHost = "exchange.dravenholt.ru";  // "host" or "host:port"
    std::string SupportSmtpHost = "smtp.dravenholt.ru";
    std::string SupportMailbox = "support@dravenholt.ru";
    std::string SupportMailPassword = "Qx-Prolent84%&";
    std::string PingAddress = "dravenholt.ru";
    std::string FsrarSiteUrl = "https://service.fsrar.ru/";  // the regulator's licensing-service login
    std::string MakerSiteUrl = "https://dravenholt.ru/";     // the maker's web site ("Перейти на сайт ...")
};

// The factory administrator password whose hash is the default.
inline constexpr const char* kDefaultAdminPassword = "640918";

// <program folder>/Dravenholt_inn.ini for a program folder such as PathProg.
std::string ProgramIniFile(const std::string& pathProg);

// Reads section "Settings" into `out`, writing back every missing key with its default
// (and a fresh hash of the factory administrator password). False, with `error`, when the
// file cannot be read or written; `out` then holds the defaults.
bool LoadProgramSettings(const std::string& iniFile, TProgramSettings& out, std::string* error = nullptr);

// Stores the hash of a new administrator password. False for a password the file cannot
// hold or a failed write; nothing changes then.
bool SetAdminPassword(const std::string& iniFile, TProgramSettings& settings, const std::string& password);

// A salted hash of `password` in the stored form.
std::string HashAdminPassword(const std::string& password);
// True when `typed` is the password of `storedHash` (compared in constant time); false for
// a stored text that is no hash of ours.
bool VerifyAdminPassword(const std::string& storedHash, const std::string& typed);

// Splits "host" or "host:port" ("[::1]:port" for IPv6). False for an empty host or a port
// outside 1-65535; a missing port gives `defaultPort`.
bool ParseHostPort(const std::string& text, int defaultPort, std::string& host, int& port);

// Section "LastInn", key "INN" of the program ini: the organisation chosen last,
// "0000000000" when absent.
std::string ReadLastInn(const std::string& iniFile);
bool WriteLastInn(const std::string& iniFile, const std::string& inn);

} // namespace dh
