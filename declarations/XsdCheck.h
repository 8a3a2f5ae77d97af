#pragma once
// The schema check of a declaration file against the embedded schema of its form and
// format (4.4 for the program's own declarations, 4.31 or 4.20 for merged files).
#include <string>
#include <string_view>

namespace dh {

// The text FindErrXSD leaves in `sErr` for a file that passed.
inline constexpr const char* kXsdPassed = "XML прошла проверку на соответствие";

// True when the file `fXML` is well-formed and valid against the schema of form 11
// (`f11`) or form 12. `sErr` gets kXsdPassed or the first error's text; on an
// unexpected failure the result is false and `sErr` keeps what it had.
bool FindErrXSD(const std::string& fXML, bool f11, std::string& sErr);

// Declaration file formats with an embedded schema.
enum class TDeclFormat { v44, v431, v420 };

// The same against the schema of the given format.
bool FindErrXSD(const std::string& fXML, bool f11, TDeclFormat format, std::string& sErr);

// The same for a file just written with `bytes`: the check reads them rather than the
// file again; a file that does not pass is checked as above, for the error's text.
bool FindErrXSD(const std::string& fXML, std::string_view bytes, bool f11, TDeclFormat format, std::string& sErr);

// The first step of the check above: true when `bytes` pass, and the check above of a file
// written with them then passes too (saying kXsdPassed) without looking at the file; false
// when they do not, or the check could not be made. Needs nothing but the bytes, so it can
// be made before the file is written, or beside the writing.
bool XsdPasses(std::string_view bytes, bool f11, TDeclFormat format);

}  // namespace dh
