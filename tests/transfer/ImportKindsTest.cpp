#include "transfer/ImportKinds.h"

#include <gtest/gtest.h>

namespace dh {
namespace {

TEST(FilterFileKindTest, ExtensionPicksTheImport) {
    const struct {
        const char* ext;
        int kind;
    } cases[] = {{".XLS", 3}, {".XLSX", 3}, {".XML", 2}, {".DBF", 1}, {".TXT", 0}, {"", 0},
                 // Only capitals are looked at: the caller upper-cases the extension.
                 {".xml", 0}};
    for (const auto& c : cases) EXPECT_EQ(FilterFileKind(c.ext), c.kind) << c.ext;
}

} // namespace
} // namespace dh
