#pragma once
// The screens' two conversions to Qt's strings: a UTF-8 literal of the source and a text of the
// program's own (UTF-8 throughout).
#include <QString>

#include <string>

namespace dh::ui {

inline QString U(const char* s) { return QString::fromUtf8(s); }
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace dh::ui
