// libFuzzer target for the dBase table reader: any byte string is written to a file
// and opened; every value is read, and small tables are also sorted, searched and
// packed. Only the table's own exceptions may come out; sanitizers catch the rest.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/DbfTable.h"

namespace {

const std::string &Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/dbf-fuzz-XXXXXX";
        const char *made = ::mkdtemp(name);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

void Exercise(dh::TDbfTable &t) {
    const int records = static_cast<int>(t.RecordsCount());
    const int fields = t.FieldsCount();
    for (int r = 1; r <= records && r <= 200; ++r) {
        (void)t.IsRecordDeleted(r);
        for (int f = 1; f <= fields; ++f) {
            try {
                (void)t.ReadAsString(r, f);
            } catch (const dh::EDbfReadError &) {
            }
        }
    }
    if (records > 50)
        return;
    for (int f = 1; f <= fields && f <= 4; ++f) {
        try {
            t.Sort(f);
        } catch (const dh::EDbfReadError &) {
            continue;
        }
        switch (t.GetFieldType(f)) {
        case dh::dftCharacter:
            (void)t.FindCharacterBinary(f, "abc");
            break;
        case dh::dftNumeric:
        case dh::dftFloat:
            (void)t.FindNumericOrFloatBinary(f, 1.5);
            break;
        case dh::dftDate:
            (void)t.FindDateBinary(f, 44260);
            break;
        default:
            break;
        }
    }
    if (records > 0) {
        t.ExchangeRecords(1, records);
        t.DeleteRecord(1);
    }
    t.Pack();
    if (!t.IsFileClosed()) {
        t.Append();
        t.WriteNULL(static_cast<int>(t.RecordsCount()), 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string path = Folder() + "/t.dbf";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    try {
        dh::FixedClock clock(44260);
        dh::TDbfTable t(path, dh::dcpPoint, dh::ltTrueFalse, dh::dfYYYYMMDD, &clock);
        Exercise(t);
    } catch (const dh::EDbfError &) {
    }
    return 0;
}
