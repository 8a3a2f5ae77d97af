#pragma once
// The schema check of a declaration file against the embedded format 4.4 schema of
// its form.
#include <string>

namespace dh {

// The text FindErrXSD leaves in `sErr` for a file that passed.
inline constexpr const char* kXsdPassed = "XML прошла проверку на соответствие";

// True when the file `fXML` is well-formed and valid against the schema of form 11
// (`f11`) or form 12. `sErr` gets kXsdPassed or the first error's text; on an
// unexpected failure the result is false and `sErr` keeps what it had.
bool FindErrXSD(const std::string& fXML, bool f11, std::string& sErr);

}  // namespace dh
