#pragma once
// What both readers of this library (the tree in Xml.cpp, the lean reader) share: the
// one-time set-up of libxml2 and the form of its messages.
#include <string>

namespace dh::xml::detail {

// libxml2 initialised once, with every external entity kept off the network.
void EnsureInit();
// A libxml2 message without its trailing line break and blanks.
std::string CleanMessage(const char* msg);

}  // namespace dh::xml::detail
