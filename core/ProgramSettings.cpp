/*
 * Loads program settings from an ini file, fills gaps with defaults and keeps the administrator
 * password as a salted PBKDF2 hash. Each function that touches the ini file opens it afresh, and
 * SetAdminPassword updates the caller's struct as well as the file. HashAdminPassword builds the
 * stored text and VerifyAdminPassword takes it apart again, both deriving bytes through Derive.
 * The last used INN lives in the same file under its own section, while ParseHostPort works on
 * text alone.
 */
#include "core/ProgramSettings.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/ini/IniFile.h"

namespace dh {

namespace {

const char* const kSection = "Settings";
const int kIterations = 100000;
const std::size_t kSaltBytes = 16, kHashBytes = 32;

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Two digits make one byte, so "0aff" gives 10 and 255. The end pointer is checked because
// from_chars stops without an error at a bad second digit: "1g" would otherwise pass as 1.
bool Unhex(const std::string& s, std::vector<unsigned char>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        auto r = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + i + 2) return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

bool Derive(const std::string& password, const unsigned char* salt, std::size_t saltLen, int iterations,
            unsigned char* out, std::size_t outLen) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltLen),
                             iterations, EVP_sha256(), static_cast<int>(outLen), out) == 1;
}

// With position 0, rfind tests the start of the text only, which makes this a prefix check.
bool LooksLikeHash(const std::string& s) { return s.rfind("pbkdf2-sha256$", 0) == 0; }

} // namespace

std::string ProgramIniFile(const std::string& pathProg) {
    std::string p = pathProg;
    if (!p.empty() && p.back() != '/') p += '/';
    return p + "Dravenholt_inn.ini";
}

// The random salt makes two hashes of one password differ, so stored texts cannot be compared with
// each other. The result is empty when the random bytes or the derivation fail.
std::string HashAdminPassword(const std::string& password) {
    unsigned char salt[kSaltBytes], hash[kHashBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return {};
    if (!Derive(password, salt, sizeof salt, kIterations, hash, sizeof hash)) return {};
    return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + Hex(salt, sizeof salt) + "$" + Hex(hash, sizeof hash);
}

// Iteration count, salt and hash length all come from the stored text, so hashes made with another
// kIterations still verify after the constant changes.
bool VerifyAdminPassword(const std::string& storedHash, const std::string& typed) {
    if (!LooksLikeHash(storedHash)) return false;
    // If the second '$' is missing, b + 1 wraps to 0 and c means nothing; the next line rejects
    // that case through b.
    std::size_t a = storedHash.find('$'), b = storedHash.find('$', a + 1), c = storedHash.find('$', b + 1);
    if (b == std::string::npos || c == std::string::npos) return false;
    int iterations = 0;
    std::string it = storedHash.substr(a + 1, b - a - 1);
    auto r = std::from_chars(it.data(), it.data() + it.size(), iterations);
    // The upper bound keeps a damaged count from stalling the check for a very long time.
    if (r.ec != std::errc() || r.ptr != it.data() + it.size() || iterations < 1 || iterations > 10000000) return false;
    std::vector<unsigned char> salt, expected;
    if (!Unhex(storedHash.substr(b + 1, c - b - 1), salt) || !Unhex(storedHash.substr(c + 1), expected) ||
        salt.empty() || expected.empty() || expected.size() > 64)
        return false;
    std::vector<unsigned char> got(expected.size());
    if (!Derive(typed, salt.data(), salt.size(), iterations, got.data(), got.size())) return false;
    // Compares without stopping at the first difference, so the time taken does not tell how many
    // bytes matched.
    return CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
}

bool LoadProgramSettings(const std::string& iniFile, TProgramSettings& out, std::string* error) {
    // The reset must come first: text() writes the field's current value to the ini when a key is
    // missing, and that has to be the default.
    out = TProgramSettings{};
    ini::IniFile ini(iniFile);
    ini.SetFileMode(0600);
    if (!ini.Load(error)) return false;
    auto text = [&](const char* key, std::string& field) {
        if (auto v = ini.Find(kSection, key)) field = *v;
        else ini.WriteString(kSection, key, field);
    };
    text("RefDbPassword", out.RefDbPassword);
    text("RefPackKey", out.RefPackKey);
    text("ExchangeHost", out.ExchangeHost);
    text("SupportSmtpHost", out.SupportSmtpHost);
    text("SupportMailbox", out.SupportMailbox);
    text("SupportMailPassword", out.SupportMailPassword);
    text("PingAddress", out.PingAddress);
    text("FsrarSiteUrl", out.FsrarSiteUrl);
    text("MakerSiteUrl", out.MakerSiteUrl);
    auto admin = ini.Find(kSection, "AdminPassword");
    // Only the prefix is tested here; a damaged hash is kept as it stands and then fails in
    // VerifyAdminPassword.
    if (admin && LooksLikeHash(*admin)) {
        out.AdminPassword = *admin;
    } else {
        // A missing value gets the factory password; a value left in clear by hand is
        // taken as the password and replaced by its hash, so it does not stay readable.
        out.AdminPassword = HashAdminPassword(admin && !admin->empty() ? *admin : kDefaultAdminPassword);
        ini.WriteString(kSection, "AdminPassword", out.AdminPassword);
    }
    // A file that already had every key is not rewritten.
    if (ini.Modified() || !ini.Existed()) return ini.Save(error);
    return true;
}

bool SetAdminPassword(const std::string& iniFile, TProgramSettings& settings, const std::string& password) {
    if (!ini::IniFile::ValidValue(password)) return false;
    std::string hash = HashAdminPassword(password);
    ini::IniFile ini(iniFile);
    ini.SetFileMode(0600);
    // The steps run left to right and stop at the first failure, so the caller's settings change
    // only after the save has succeeded.
    if (hash.empty() || !ini.Load() || !ini.WriteString(kSection, "AdminPassword", hash) || !ini.Save()) return false;
    settings.AdminPassword = hash;
    return true;
}

// "[::1]:8080" gives host "::1" and port 8080, and "host" alone gives defaultPort. The outputs are
// assigned at the very end, so a false return leaves them untouched.
bool ParseHostPort(const std::string& text, int defaultPort, std::string& host, int& port) {
    std::string h = text, p;
    if (!h.empty() && h.front() == '[') {
        std::size_t close = h.find(']');
        if (close == std::string::npos) return false;
        std::string rest = h.substr(close + 1);
        h = h.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            p = rest.substr(1);
            // A colon with nothing after it is an error, not a request for the default port.
            if (p.empty()) return false;
        }
    } else {
        std::size_t colon = h.find(':');
        if (colon != std::string::npos) {
            if (h.find(':', colon + 1) != std::string::npos) return false;  // bare IPv6 needs brackets
            p = h.substr(colon + 1);
            h = h.substr(0, colon);
            if (p.empty()) return false;
        }
    }
    if (h.empty() || h.find_first_of(" \t/") != std::string::npos) return false;
    int value = defaultPort;
    if (!p.empty()) {
        auto r = std::from_chars(p.data(), p.data() + p.size(), value);
        if (r.ec != std::errc() || r.ptr != p.data() + p.size()) return false;
    }
    // Checks defaultPort too: a default of 0 makes text without a port fail. Negative numbers
    // parse as int and are turned away here.
    if (value < 1 || value > 65535) return false;
    host = h;
    port = value;
    return true;
}

std::string ReadLastInn(const std::string& iniFile) {
    ini::IniFile ini(iniFile);
    // A file that cannot be loaded gives the same zeros as a missing key, so callers cannot tell
    // the two apart.
    if (!ini.Load()) return "0000000000";
    return ini.ReadString("LastInn", "INN", "0000000000");
}

bool WriteLastInn(const std::string& iniFile, const std::string& inn) {
    ini::IniFile ini(iniFile);
    ini.SetFileMode(0600);
    return ini.Load() && ini.WriteString("LastInn", "INN", inn) && ini.Save();
}

} // namespace dh
