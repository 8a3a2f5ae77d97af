/*
 * Fakes that replay queued answers and record what they were asked, plus temporary folders, byte
 * files and shell commands for tests. ShowMsg and ShowInputMsg take from the same Answers queue,
 * so a test queues answers in call order across both. TempDataRoot relies on its base having made
 * the folder first, and restores the variable before the base removes that folder.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace dh::test {

int FakeMessenger::ShowMsg(const std::string& text, int kind) {
    Log.push_back({text, kind, false});
    if (Answers.empty()) return DefaultAnswer;
    int a = Answers.front();
    Answers.pop_front();
    return a;
}

int FakeMessenger::ShowInputMsg(const std::string& text, int kind, std::string& value, bool masked) {
    Log.push_back({text, kind, masked});
    // Field outlives the call: with no queued input, the last text is handed out again.
    if (!Inputs.empty()) {
        Field = Inputs.front();
        Inputs.pop_front();
    }
    value = Field;
    if (Answers.empty()) return DefaultAnswer;
    int a = Answers.front();
    Answers.pop_front();
    return a;
}

bool FakeMessenger::Saw(const std::string& part) const {
    for (const auto& s : Log)
        if (s.Text.find(part) != std::string::npos) return true;
    return false;
}

// The title is logged even on a cancel, which is either an exhausted queue or an empty answer.
bool FakeFileDialogs::Next(const std::string& title, std::string& chosen) {
    Titles.push_back(title);
    if (Answers.empty()) return false;
    chosen = Answers.front();
    Answers.pop_front();
    return !chosen.empty();
}

bool FakeFileDialogs::OpenFiles(const std::string& title, const std::string&, const std::string&,
                                std::vector<std::string>& chosen) {
    std::string all;
    if (!Next(title, all)) return false;
    chosen.clear();
    std::size_t from = 0;
    while (from <= all.size()) {
        // One answer holds several paths: "a\n\nb" gives a and b. Without a further newline, min
        // turns npos into the size, so the tail is taken and the loop ends.
        const std::size_t end = std::min(all.find('\n', from), all.size());
        if (end > from) chosen.push_back(all.substr(from, end - from));
        from = end + 1;
    }
    return !chosen.empty();
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dh-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TempDataRoot::TempDataRoot() {
    if (const char* old = std::getenv("DRAVENHOLT_HOME")) {
        old_ = old;
        // Tells a variable set to empty text from one not set at all.
        hadOld_ = true;
    }
    setenv("DRAVENHOLT_HOME", Path().c_str(), 1);
}

TempDataRoot::~TempDataRoot() {
    if (hadOld_)
        setenv("DRAVENHOLT_HOME", old_.c_str(), 1);
    else
        unsetenv("DRAVENHOLT_HOME");
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int RunCommand(const std::string& command, std::string* output) {
    std::string cmd = command + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (output) *output = out;
    // pclose returns an encoded wait status: exit code 3 arrives as 768 on Linux. A shell ended by
    // a signal gives -1, as does a failed popen.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace dh::test
