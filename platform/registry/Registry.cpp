/*
 * Keeps settings keys as small ini files and edits one key at a time in memory. Opening a key
 * loads its section into values_; reads and writes then touch just that map, and Flush puts it
 * back into the file. The flags open_, writable_ and dirty_ steer this: Put demands an open,
 * writable key and sets dirty_, and Flush does nothing unless all three are set. Both open calls
 * begin with CloseKey, so pending changes of the previous key are flushed before its state is
 * dropped.
 */
#include "platform/registry/Registry.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"

namespace dh::reg {

namespace fs = std::filesystem;

namespace {
const char* const kSection = "Values";
}

RegistryKey::RegistryKey(std::string root) : root_(std::move(root)) {}

RegistryKey::~RegistryKey() { CloseKey(); }

std::string RegistryKey::DefaultRoot(const std::string& dataRoot) {
    return (fs::path(dataRoot) / "registry" / "HKEY_CURRENT_USER").string();
}

// Walks the path from backslash to backslash and checks each part before joining it, because a
// part holding "/" or ".." could lead out of the root. "A\B" and "A\B\" give the same file, while
// "\A", "A\\B" and an empty path give an empty result.
std::string RegistryKey::KeyFile(const std::string& keyPath) const {
    fs::path p(root_);
    std::size_t pos = 0;
    int parts = 0;
    while (pos <= keyPath.size()) {
        std::size_t end = keyPath.find('\\', pos);
        std::string part = keyPath.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? keyPath.size() + 1 : end + 1;
        if (part.empty() && end == std::string::npos && parts > 0) break;  // trailing backslash
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
            part.find('\0') != std::string::npos)
            return {};
        p /= part;
        ++parts;
    }
    if (parts == 0) return {};
    // The suffix is added as text, so a dot in the last part stays: "a.b" becomes "a.b.key".
    return p.string() + ".key";
}

bool RegistryKey::KeyExists(const std::string& keyPath) const {
    std::string f = KeyFile(keyPath);
    std::error_code ec;
    // The error_code form makes a file that cannot be examined count as absent instead of
    // throwing.
    return !f.empty() && fs::is_regular_file(f, ec);
}

bool RegistryKey::OpenKeyReadOnly(const std::string& keyPath) {
    CloseKey();
    if (!KeyExists(keyPath)) return false;
    ini::IniFile file(KeyFile(keyPath));
    if (!file.Load()) return false;
    for (const std::string& item : file.ReadSectionValues(kSection)) {
        // An entry reads "name=type:data" and is cut at its first "=" and then at the first ":"
        // after it, so the data may hold both signs: "Path=sz:C:\x=1" gives type "sz" and data
        // "C:\x=1".
        std::size_t eq = item.find('=');
        std::string name = item.substr(0, eq), rest = item.substr(eq + 1);
        std::size_t colon = rest.find(':');
        if (colon == std::string::npos) continue;
        values_[text::UpperCase(name)] = {name, rest.substr(0, colon), rest.substr(colon + 1)};
    }
    file_ = KeyFile(keyPath);
    open_ = true;
    writable_ = false;
    return true;
}

bool RegistryKey::OpenKey(const std::string& keyPath, bool canCreate) {
    CloseKey();
    std::string f = KeyFile(keyPath);
    if (f.empty()) return false;
    if (KeyExists(keyPath)) {
        if (!OpenKeyReadOnly(keyPath)) return false;
    } else {
        if (!canCreate) return false;
        std::error_code ec;
        fs::create_directories(fs::path(f).parent_path(), ec);
        // The test is on ec because create_directories also returns false when the folders are
        // already there.
        if (ec) return false;
        file_ = f;
        open_ = true;
        // Marks the new, still empty key as changed, so that the Flush below creates its file at
        // once rather than at the first written value.
        dirty_ = true;
    }
    writable_ = true;
    return Flush();
}

bool RegistryKey::Flush() {
    if (!open_ || !writable_ || !dirty_) return true;
    ini::IniFile file(file_);
    file.EraseSection(kSection);
    for (const auto& [key, v] : values_)
        if (!file.WriteString(kSection, v.Name, v.Type + ":" + v.Data)) return false;
    if (values_.empty()) file.WriteString(kSection, "@", "sz:");  // keeps the section, so the key exists
    if (!file.Save()) return false;
    // Cleared only after a successful save; after a failure the changes stay pending and the next
    // Flush tries again.
    dirty_ = false;
    return true;
}

// The result of Flush is dropped here, so a caller that must know whether its changes were stored
// calls Flush first.
void RegistryKey::CloseKey() {
    if (open_) Flush();
    open_ = writable_ = dirty_ = false;
    file_.clear();
    values_.clear();
}

const RegistryKey::Value* RegistryKey::Get(const std::string& name) const {
    auto it = values_.find(text::UpperCase(name));
    return it == values_.end() ? nullptr : &it->second;
}

bool RegistryKey::ValueExists(const std::string& name) const { return Get(name) != nullptr; }

std::string RegistryKey::ReadString(const std::string& name) const {
    const Value* v = Get(name);
    if (!v) return {};
    if (v->Type != "sz") throw RegistryError("Invalid data type for '" + name + "'");
    return v->Data;
}

int RegistryKey::ReadInteger(const std::string& name) const {
    const Value* v = Get(name);
    if (!v || v->Type != "dword") throw RegistryError("Invalid data type for '" + name + "'");
    int r = 0;
    auto res = std::from_chars(v->Data.data(), v->Data.data() + v->Data.size(), r);
    // The whole text must be one number in range: "12x", an empty text and "2147483648" (with a
    // 32-bit int) are refused like a wrong type.
    if (res.ec != std::errc() || res.ptr != v->Data.data() + v->Data.size())
        throw RegistryError("Invalid data type for '" + name + "'");
    return r;
}

double RegistryKey::ReadDate(const std::string& name) const {
    const Value* v = Get(name);
    if (!v || v->Type != "date") throw RegistryError("Invalid data type for '" + name + "'");
    double r = 0;
    auto res = std::from_chars(v->Data.data(), v->Data.data() + v->Data.size(), r);
    if (res.ec != std::errc() || res.ptr != v->Data.data() + v->Data.size())
        throw RegistryError("Invalid data type for '" + name + "'");
    return r;
}

void RegistryKey::Put(const std::string& name, const std::string& type, const std::string& data) {
    if (!open_ || !writable_) throw RegistryError("the key is not open for writing");
    if (!ini::IniFile::ValidValue(data) || name.empty() || name.find_first_of("[]=;") != std::string::npos)
        throw RegistryError("value not storable: '" + name + "'");
    auto& v = values_[text::UpperCase(name)];
    // A later write in another case changes type and data but keeps the first spelling of the
    // name.
    if (v.Name.empty()) v.Name = name;
    v.Type = type;
    v.Data = data;
    dirty_ = true;
}

void RegistryKey::WriteString(const std::string& name, const std::string& value) { Put(name, "sz", value); }
void RegistryKey::WriteInteger(const std::string& name, int value) { Put(name, "dword", std::to_string(value)); }
void RegistryKey::WriteDate(const std::string& name, double value) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that from_chars reads back to the
    // same double, whatever the locale: 45292.5 is stored as "45292.5".
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    Put(name, "date", std::string(buf, res.ptr));
}

} // namespace dh::reg
