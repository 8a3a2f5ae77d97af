#pragma once
// The declaration file written straight into its bytes: the same windows-1251 text, the
// same escaping and indentation as the document tree of BuildDeclXml gives when it is
// saved, without building the tree.
#include <string>

#include "declarations/DeclXmlWriter.h"

namespace dh {

// The bytes of BuildDeclXml(in) as saved. A text the direct writer does not handle
// itself (a control character, a byte sequence that is not UTF-8) makes it serialise
// the tree instead, so the result is always the tree's.
std::string DeclXmlBytes(const TDeclXmlInput& in);

// The same document written directly only; false (and `out` unspecified) when a text
// needs the tree.
bool DeclXmlBytesDirect(const TDeclXmlInput& in, std::string& out);

// FormatDeclVolume written at `buf` (at least 48 bytes); the end of the text.
char* FormatDeclVolumeTo(char* buf, long double v);

}  // namespace dh
