/*
 * Maps container names to paths inside one folder and leaves the parsing and writing of the files
 * to Certificate and PrivateKey. The object keeps nothing but the folder path, so results follow
 * the disk at the time of the call. Names pass ValidName before a path to a single container is
 * built from them, which keeps access inside the folder.
 */
#include "platform/crypto/KeyStore.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace dh::crypto {

// Trailing slashes go, so "keys//" becomes "keys"; a lone "/" stays.
KeyStore::KeyStore(std::string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

bool KeyStore::Exists() const {
    std::error_code ec;
    return fs::is_directory(folder_, ec);
}

// A name such as ".x" passes here, though Containers does not list it.
bool KeyStore::ValidName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string KeyStore::ContainerPath(const std::string& name) const {
    return folder_ + "/" + name;
}

std::vector<std::string> KeyStore::Containers() const {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    // A missing or unreadable folder counts as an empty store.
    if (ec) return names;
    for (const auto& entry : it) {
        std::error_code e2;
        if (!entry.is_directory(e2)) continue;
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // temporary folders of an import
        if (fs::is_regular_file(entry.path() / CertificateFile, e2)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Certificate> KeyStore::ReadCertificate(const std::string& name, std::string* error) const {
    if (!ValidName(name)) {
        if (error) *error = "invalid container name";
        return std::nullopt;
    }
    return Certificate::FromFile(ContainerPath(name) + "/" + CertificateFile, error);
}

bool KeyStore::HasKey(const std::string& name) const {
    std::error_code ec;
    return ValidName(name) && fs::is_regular_file(ContainerPath(name) + "/" + KeyFile, ec);
}

KeyLoadStatus KeyStore::OpenKey(const std::string& name, const PinPrompt& prompt, PrivateKey& key,
                                std::string* error) const {
    // A bad name gives Missing, the same status as an absent key file.
    if (!ValidName(name)) {
        if (error) *error = "invalid container name";
        return KeyLoadStatus::Missing;
    }
    return PrivateKey::Load(ContainerPath(name) + "/" + KeyFile, prompt, key, error);
}

bool KeyStore::AddContainer(const std::string& name, const Certificate& cert, const PrivateKey& key,
                            const std::string& pin, std::string* error) const {
    if (!ValidName(name)) {
        if (error) *error = "invalid container name";
        return false;
    }
    std::error_code ec;
    // An existing folder is no error here, which is what lets a container be replaced.
    fs::create_directories(ContainerPath(name), ec);
    if (ec) {
        if (error) *error = "cannot create " + ContainerPath(name) + ": " + ec.message();
        return false;
    }
    fs::permissions(ContainerPath(name), fs::perms::owner_all, ec);
    // The certificate goes last: Containers lists a folder by its certificate, so a new container
    // shows up only once its key is stored.
    return key.SaveEncrypted(ContainerPath(name) + "/" + KeyFile, pin, false, error) &&
           cert.SaveDer(ContainerPath(name) + "/" + CertificateFile, error);
}

} // namespace dh::crypto
