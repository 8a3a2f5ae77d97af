/*
 * Keeps a name-to-entry map of test classes and runs the one named by the first argument,
 * returning its result as the exit code.
 */
#include "tests/support/QtTestMain.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace dh::test {
namespace {

std::map<std::string, QtTestEntry>& Entries() {
    // Built on first call, so registering also works during another source file's static
    // initialisation.
    static std::map<std::string, QtTestEntry> entries;
    return entries;
}

}  // namespace

bool RegisterQtTest(const char* name, QtTestEntry entry) {
    // A repeated name replaces the earlier entry.
    Entries()[name] = entry;
    return true;
}

}  // namespace dh::test

int main(int argc, char** argv) {
    const auto& entries = dh::test::Entries();
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s <test class> [QTest arguments]\ntest classes:\n", argv[0]);
        for (const auto& [name, entry] : entries) std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    auto it = entries.find(argv[1]);
    if (it == entries.end()) {
        std::fprintf(stderr, "%s: no test class %s\n", argv[0], argv[1]);
        return 2;
    }
    // The class's own arguments follow its name; argv[0] stays the program.
    argv[1] = argv[0];
    // With "prog Foo -v", argc 3 becomes 2 and the entry sees "prog -v".
    return it->second(argc - 1, argv + 1);
}
