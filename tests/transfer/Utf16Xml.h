#pragma once
// XML files the way some suppliers' programs save them: UTF-16 with a byte order mark.

#include <fstream>
#include <string>

#include "platform/text/Text.h"
#include "tests/references/RefTestDb.h"

namespace dh::test {

// The UTF-8 body as a UTF-16 file (byte order mark, little-endian) with its declaration, in
// the organisation's database folder; gives the file's path.
inline std::string WriteUtf16Xml(const RefOrg& o, const std::string& name, const std::string& body) {
    const std::string path = o.st.PathDataBase + "/" + name;
    std::string bytes = "\xFF\xFE";
    auto unit = [&](char32_t u) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8 & 0xFF);
    };
    for (char32_t c : text::ToU32("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + body)) {
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

}  // namespace dh::test
