#pragma once
// Access to the current organisation's settings (its ini file, section "Parameters").
// Routines that read or write a setting take this interface, so tests hand them an
// in-memory store.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/Text.h"

namespace dh {

class OrgSettingsStore {
public:
    virtual ~OrgSettingsStore() = default;
    // The stored value, or `def` when the key is missing; reading writes nothing.
    virtual std::string ReadOrgSetting(const std::string& key, const std::string& def) = 0;
    // False when the value cannot be stored (a value with CR, LF or NUL is refused).
    virtual bool WriteOrgSetting(const std::string& key, const std::string& value) = 0;
    // Writes the keys one action changes together: all of them or, when one value cannot
    // be stored or the write fails, none (false). A store over a file rewrites it once.
    // This fallback checks every value first and then writes them one by one, which is
    // all-or-nothing only for a store whose single writes cannot fail.
    virtual bool WriteOrgSettings(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& kv : values)
            if (kv.second.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
        for (const auto& [key, value] : values)
            if (!WriteOrgSetting(key, value)) return false;
        return true;
    }
    // WriteOrgSettings in two steps, for keys that go with a database commit: Prepare
    // makes the new settings ready under `token` without changing the current ones (false
    // when a value cannot be stored or the write fails); Finish, after the commit, puts
    // them in place; Drop gives them up. A store over a file writes the new file aside
    // (SettingsSwapFile) and renames it over the old one, and the start-up finishes a
    // rename a killed run left (FinishSettingsSwap). This fallback keeps the values until
    // Finish writes them.
    virtual bool PrepareOrgSettings(const std::vector<std::pair<std::string, std::string>>& values,
                                    const std::string& token) {
        (void)token;
        for (const auto& kv : values)
            if (kv.second.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
        prepared_ = values;
        return true;
    }
    virtual bool FinishOrgSettings(const std::string& token) {
        (void)token;
        const auto values = std::move(prepared_);
        prepared_.clear();
        return WriteOrgSettings(values);
    }
    virtual void DropOrgSettings(const std::string& token) {
        (void)token;
        prepared_.clear();
    }

private:
    std::vector<std::pair<std::string, std::string>> prepared_;
};

// Keeps the settings in memory; keys compare without regard to letter case.
class MemoryOrgSettings : public OrgSettingsStore {
public:
    std::string ReadOrgSetting(const std::string& key, const std::string& def) override {
        auto it = values_.find(text::UpperCase(key));
        return it == values_.end() ? def : it->second;
    }
    bool WriteOrgSetting(const std::string& key, const std::string& value) override {
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
        values_[text::UpperCase(key)] = value;
        return true;
    }
    bool Has(const std::string& key) const { return values_.count(text::UpperCase(key)) > 0; }
    std::string Get(const std::string& key) const {
        auto it = values_.find(text::UpperCase(key));
        return it == values_.end() ? std::string() : it->second;
    }

private:
    std::map<std::string, std::string> values_;
};

} // namespace dh
