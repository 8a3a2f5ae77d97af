#pragma once
// A private temporary folder removed with the object; TempDataRoot also points
// DRAVENHOLT_HOME at it for the life of the object.
#include <string>

namespace dh::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path of a name inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class TempDataRoot : public TempDir {
public:
    TempDataRoot();
    ~TempDataRoot();

private:
    std::string old_;
    bool hadOld_ = false;
};

// Whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Runs a command through /bin/sh, returns its exit status and fills `output` with stdout+stderr.
int RunCommand(const std::string& command, std::string* output = nullptr);

} // namespace dh::test
