#pragma once
// What both readers of this library (the tree in Xml.cpp, the lean reader) share: the
// one-time set-up of libxml2 and the form of its messages.
#include <string>

struct _xmlParserCtxt;

namespace dh::xml::detail {

// libxml2 initialised once, with every external entity kept off the network.
void EnsureInit();
// A libxml2 message without its trailing line break and blanks.
std::string CleanMessage(const char* msg);
// The line of the '<' that opens the element whose start the parser reports now; 0 when
// the parser knows no line. The parser reports a start once the tag is read, at the line
// where the tag ends.
int StartTagLine(const _xmlParserCtxt* ctxt);

}  // namespace dh::xml::detail
