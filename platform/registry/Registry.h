#pragma once
// A file-backed stand-in for the current user's registry, so that the legacy settings
// paths of the Windows program (HKEY_CURRENT_USER\SOFTWARE\Dravenholt\<INN>) still run and
// can be tested. It is empty on a new machine.
//
// Layout: below a root folder, each key is one file whose path follows the key path
// ("SOFTWARE\Dravenholt\7701234567" -> <root>/SOFTWARE/Dravenholt/7701234567.key).
// The file is an ini file (windows-1251) with one section "Values"; each value is stored as
// its type and its data: "sz:<text>", "dword:<integer>" or "date:<day count>" (the binary
// date value the Windows program wrote). Value names compare without regard to case.
//
// A key opened read-only is never created or changed. Reading a value of another type
// throws RegistryError, as the registry class of the Windows program did.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace dh::reg {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RegistryKey {
public:
    // `root` is the folder that stands for HKEY_CURRENT_USER.
    explicit RegistryKey(std::string root);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The root used by the program: <data root>/registry/HKEY_CURRENT_USER.
    static std::string DefaultRoot(const std::string& dataRoot);

    // The key's file; empty for a key path that is not a plain path ("..", "/", empty parts).
    std::string KeyFile(const std::string& keyPath) const;
    bool KeyExists(const std::string& keyPath) const;
    // Opens an existing key for reading only; false when it does not exist or cannot be read.
    bool OpenKeyReadOnly(const std::string& keyPath);
    // Opens a key for reading and writing, creating it when `canCreate`. Changes are
    // written when the key is closed (or by Flush); false when that fails.
    bool OpenKey(const std::string& keyPath, bool canCreate);
    bool Flush();
    void CloseKey();
    bool IsOpen() const { return open_; }

    bool ValueExists(const std::string& name) const;
    // Missing value: "" for ReadString; RegistryError for the others and for a wrong type.
    std::string ReadString(const std::string& name) const;
    int ReadInteger(const std::string& name) const;
    double ReadDate(const std::string& name) const;

    // RegistryError on a key opened read-only, or on a text with CR, LF or NUL.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);
    void WriteDate(const std::string& name, double value);

private:
    struct Value {
        std::string Name;  // as first written
        std::string Type;
        std::string Data;
    };
    const Value* Get(const std::string& name) const;
    void Put(const std::string& name, const std::string& type, const std::string& data);

    std::string root_;
    std::string file_;
    bool open_ = false;
    bool writable_ = false;
    bool dirty_ = false;
    std::map<std::string, Value> values_;  // by upper-cased name
};

} // namespace dh::reg
