#pragma once
// dBase III files written byte by byte, so a test controls every value's text (a "1,5" in
// a numeric field) and can damage the header on purpose.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text/Text.h"

namespace dh::test {

struct TRawField {
    std::string Name;
    char Type;  // 'C', 'N', 'D'
    int Length;
    int Decimals = 0;
};

// The file's bytes: the header, the field descriptors, 0x0D, the records (texts as
// windows-1251, left-aligned, numbers right-aligned) and 0x1A.
inline std::string RawDbfBytes(const std::vector<TRawField>& fields, const std::vector<std::vector<std::string>>& records) {
    std::string out;
    auto u16 = [&](int v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    int recordSize = 1;
    for (const auto& f : fields) recordSize += f.Length;
    out.push_back(3);
    out.push_back(121);
    out.push_back(5);
    out.push_back(15);
    u32(static_cast<std::uint32_t>(records.size()));
    u16(static_cast<int>(32 * fields.size() + 33));
    u16(recordSize);
    out.append(17, '\0');
    out.push_back(static_cast<char>(0xC9));  // windows-1251
    out.append(2, '\0');
    for (const auto& f : fields) {
        std::string name = f.Name.substr(0, 10);
        name.resize(11, '\0');
        out += name;
        out.push_back(f.Type);
        out.append(4, '\0');
        out.push_back(static_cast<char>(f.Length));
        out.push_back(static_cast<char>(f.Decimals));
        out.append(14, '\0');
    }
    out.push_back(0x0D);
    for (const auto& r : records) {
        out.push_back(' ');
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = i < r.size() ? text::Utf8ToCp1251(r[i]) : std::string();
            const auto len = static_cast<std::size_t>(fields[i].Length);
            if (v.size() > len) v.resize(len);
            if (fields[i].Type == 'N')
                out += std::string(len - v.size(), ' ') + v;
            else
                out += v + std::string(len - v.size(), ' ');
        }
    }
    out.push_back(0x1A);
    return out;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline void WriteRawDbf(const std::string& path, const std::vector<TRawField>& fields,
                        const std::vector<std::vector<std::string>>& records) {
    WriteBytes(path, RawDbfBytes(fields, records));
}

// The receipts layout as the register's export writes it.
inline std::vector<TRawField> ReceiptFields() {
    return {{"selfkpp", 'C', 9},   {"wbnumber", 'C', 50}, {"wbdate", 'D', 8}, {"salerinn", 'C', 12},
            {"salerkpp", 'C', 9},  {"ean13", 'C', 13},    {"amount", 'N', 6, 1}, {"inn", 'C', 12},
            {"kpp", 'C', 9},       {"tm", 'C', 50}};
}
inline std::vector<TRawField> SalesFields() {
    return {{"selfkpp", 'C', 9}, {"reportdate", 'D', 8}, {"ean13", 'C', 13}, {"amount", 'N', 8, 2}};
}

} // namespace dh::test
