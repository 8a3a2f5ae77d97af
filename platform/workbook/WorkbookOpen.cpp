// Opening and saving of whole workbooks: the readers and the writer, kept apart from the
// model so that the .xls helper program links the model without them.
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <fstream>

namespace dh::wb {

Workbook Workbook::Open(const std::string &path, const Progress &progress) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw WorkbookError("Не удалось открыть файл " + path);
    char head[8] = {};
    in.read(head, sizeof head);
    std::streamsize got = in.gcount();
    in.close();
    static const unsigned char kZip[4] = {'P', 'K', 3, 4};
    static const unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (got >= 4 && std::equal(kZip, kZip + 4, reinterpret_cast<unsigned char *>(head)))
        return detail::ReadXlsx(path);
    if (got >= 8 && std::equal(kOle, kOle + 8, reinterpret_cast<unsigned char *>(head)))
        return detail::ReadXls(path, progress);
    throw WorkbookError("Файл " + path + " не является книгой Excel (.xlsx или .xls)");
}

void Workbook::SaveAs(const std::string &path) const {
    detail::WriteXlsx(*this, path);
}

} // namespace dh::wb
