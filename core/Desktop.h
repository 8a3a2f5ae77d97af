#pragma once
// Opening a file, folder or URL with the user's program.
#include <string>

namespace dh {

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual bool OpenPath(const std::string& path) = 0;
    virtual bool OpenUrl(const std::string& url) = 0;
    // Starts a program (no shell) with arguments; false when it cannot be started.
    virtual bool StartProgram(const std::string& program, const std::string& arguments) = 0;
};

} // namespace dh
