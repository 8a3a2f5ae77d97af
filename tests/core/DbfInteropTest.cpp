// Tables exchanged with programs that do not share this code: Python's dbfread
// reads what the class writes, and python-dbf writes what the class reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/DbfTable.h"
#include "tests/support/TempDir.h"

using namespace dh;
using dh::test::RunCommand;
using dh::test::TempDir;
using dh::test::WriteFileBytes;

namespace {

// Runs a Python script under the system interpreter (where Debian's modules live).
std::string RunPython(const TempDir &dir, const std::string &script, const std::string &args) {
    // The script goes into the test's own temporary folder, so it disappears with the tables and
    // parallel tests cannot overwrite each other's copy.
    const std::string file = dir / "script.py";
    WriteFileBytes(file, script);
    std::string out;
    // The arguments are appended as one text, with blanks between them; kDbfWrite depends on this
    // to get the path and the code page as two arguments. A failing script is recorded together
    // with its output, and the test goes on with whatever was printed.
    int rc = RunCommand(std::string(DH_SYSTEM_PYTHON) + " " + file + " " + args, &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

// Prints the table as one line of JSON that can be compared with a literal. Sorted keys fix the
// order (deleted, encoding, fields, records), dates become ISO text because JSON has no date type,
// and strict decoding makes a byte outside the code page fail the script instead of being
// replaced.
const char *kDbfreadDump = R"PY(
import sys, json, dbfread
t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')
def value(v):
    return v.isoformat() if hasattr(v, 'isoformat') else v
print(json.dumps({
    'encoding': t.encoding,
    'fields': [[f.name, f.type, f.length, f.decimal_count] for f in t.fields],
    'records': [[value(v) for v in r.values()] for r in t],
    'deleted': [[value(v) for v in r.values()] for r in t.deleted],
}, ensure_ascii=False, sort_keys=True))
)PY";

} // namespace

TEST(DbfInterop, DbfreadReadsWhatTheClassWrites) {
    TempDir dir;
    const std::string path = dir / "out.dbf";
    {
        // The inner block ends this object's life before Python opens the file.
        TDbfTable t(path, dcpPoint);
        t.AddCharacter("NAME", 20);
        t.AddNumeric("PRICE", 10, 2);
        t.AddDate("DAY");
        t.AddLogical("OK");
        t.AddFloat("VOL", 8, 3);
        t.AddNumeric("QTY", 4, 0);
        t.AddCharacter("NOTE", 5);
        t.CreateTable();
        struct Row {
            const char *name;
            double price;
            int day;
            bool ok;
            double vol;
            double qty;
        } rows[] = {{"Пиво «Ёрш» №1", 1.5, 5, true, 0.5, 12},
                    {"Vodka", -123456.25, 31, false, 1234.125, -999},
                    {"Удалённая", 0, 1, true, 0, 0}};
        int r = 0;
        for (const auto &row : rows) {
            t.Append();
            // Records are numbered from 1, so r is raised after Append and before the writes.
            ++r;
            t.WriteCharacter(r, "NAME", row.name);
            t.WriteNumeric(r, "PRICE", row.price);
            t.WriteDate(r, "DAY", EncodeDate(2021, 3, row.day));
            t.WriteLogical(r, "OK", row.ok);
            t.WriteFloat(r, "VOL", row.vol);
            t.WriteNumeric(r, "QTY", row.qty);
        }
        t.WriteCharacter(1, "NOTE", "ок"); // NOTE of records 2 and 3 is never written
        // Deleting just sets the record's mark. The data stays in the file, which is why dbfread
        // can still list this row under "deleted".
        t.DeleteRecord(3);
    }
    const std::string out = RunPython(dir, kDbfreadDump, path);
    // dbfread returns an int for a numeric value without a decimal point and a float otherwise:
    // QTY with 0 decimals gives 12 and -999, PRICE gives 1.5 and 0.0. The NOTE fields left
    // unwritten must come back as empty texts, not as zero characters.
    EXPECT_EQ(
        out,
        R"({"deleted": [["Удалённая", 0.0, "2021-03-01", true, 0.0, 0, ""]], "encoding": "cp1251", )"
        R"("fields": [["NAME", "C", 20, 0], ["PRICE", "N", 10, 2], ["DAY", "D", 8, 0], ["OK", "L", 1, 0], )"
        R"(["VOL", "F", 8, 3], ["QTY", "N", 4, 0], ["NOTE", "C", 5, 0]], )"
        R"("records": [["Пиво «Ёрш» №1", 1.5, "2021-03-05", true, 0.5, 12, "ок"], )"
        R"(["Vodka", -123456.25, "2021-03-31", false, 1234.125, -999, ""]]})"
        "\n");
}

namespace {

// The first text depends on the code page because guillemets exist in cp1251 but not in cp866.
// Record 3 has None in all fields but the name, to produce blank values, and t[3] counts from 0,
// so the fourth record is the one deleted.
const char *kDbfWrite = R"PY(
import sys, dbf, datetime
path, codepage = sys.argv[1], sys.argv[2]
t = dbf.Table(path, 'name C(20); price N(10,2); day D; ok L; vol F(8,3); qty N(4,0)',
              dbf_type='db3', codepage=codepage)
t.open(dbf.READ_WRITE)
t.append(('Пиво «Ёрш» №1' if codepage == 'cp1251' else 'Пиво №1 Ёж', 1.5, dbf.Date(2021, 3, 5), True, 0.5, 12))
t.append(('Vodka', -123456.25, dbf.Date(1999, 12, 31), False, 1234.125, -999))
t.append(('ёлки', None, None, None, None, None))
t.append(('Удалённая', 1, dbf.Date(2021, 1, 1), True, 1, 1))
dbf.delete(t[3])
t.close()
)PY";

} // namespace

TEST(DbfInterop, TheClassReadsWhatPythonDbfWrites) {
    for (const char *codepage : {"cp1251", "cp866"}) {
        SCOPED_TRACE(codepage);
        TempDir dir;
        const std::string path = dir / "in.dbf";
        RunPython(dir, kDbfWrite, path + " " + codepage);
        TDbfTable t(path, dcpPoint);
        // The code page is not passed to the constructor; the class has to learn it from the file
        // itself.
        EXPECT_EQ(t.IsDosTable(), std::string(codepage) == "cp866");
        ASSERT_EQ(t.FieldsCount(), 6);
        ASSERT_EQ(t.RecordsCount(), 4u);
        EXPECT_EQ(t.GetFieldName(1), "NAME");
        EXPECT_EQ(t.GetFieldType(5), dftFloat);
        EXPECT_EQ(t.GetFieldDecimals(2), 2);
        // Written today by python-dbf, which counts the header year from 1900.
        EXPECT_LE(std::fabs(t.LastUpdated() - DateOf(SystemClock().Now())), 1);

        EXPECT_EQ(t.ReadCharacter(1, 1), std::string(codepage) == "cp1251" ? "Пиво «Ёрш» №1" : "Пиво №1 Ёж");
        EXPECT_DOUBLE_EQ(t.ReadNumeric(1, 2), 1.5);
        EXPECT_EQ(t.ReadDate(1, 3), EncodeDate(2021, 3, 5));
        EXPECT_TRUE(t.ReadLogical(1, 4));
        EXPECT_DOUBLE_EQ(t.ReadFloat(1, 5), 0.5);
        EXPECT_EQ(t.ReadInteger(1, 6), 12);

        // Lower-case names must find the fields, although the header holds them in upper case.
        EXPECT_EQ(t.ReadCharacter(2, "name"), "Vodka");
        EXPECT_DOUBLE_EQ(t.ReadNumeric(2, "price"), -123456.25);
        EXPECT_EQ(t.ReadDate(2, "day"), EncodeDate(1999, 12, 31));
        EXPECT_FALSE(t.ReadLogical(2, "ok"));
        EXPECT_DOUBLE_EQ(t.ReadFloat(2, "vol"), 1234.125);
        EXPECT_EQ(t.ReadInteger(2, "qty"), -999);

        EXPECT_EQ(t.ReadCharacter(3, 1), "ёлки");
        // Fields 2 to 6 were written as None and must be null, not 0, false or some date.
        for (int f = 2; f <= 6; ++f)
            EXPECT_TRUE(t.GetField(3, f).IsNull) << f;

        EXPECT_FALSE(t.IsRecordDeleted(1));
        EXPECT_TRUE(t.IsRecordDeleted(4));
        EXPECT_EQ(t.ReadCharacter(4, 1), "Удалённая");

        // Writing into the foreign table keeps it readable by its writer's code page.
        t.WriteCharacter(3, 1, "Ёлки-палки");
        // Pack removes record 4, which Python deleted, so 4 records become 3. The text written
        // just before must survive the rewriting of the file.
        t.Pack();
        EXPECT_EQ(t.RecordsCount(), 3u);
        EXPECT_EQ(t.ReadCharacter(3, 1), "Ёлки-палки");
    }
}
