/*
 * Folds the register rows dated before 1 January of the current year into opening receipts dated
 * 31 December. CloseYearReported takes the connection, backup folder and working year from the
 * program state, calls CloseYear and turns its result into a message. CloseYear checks the year,
 * copies the file, then sums, deletes and inserts in one transaction. That order matters: the sums
 * must be read before their rows go, and the new rows must be written after the delete.
 */
#include "core/YearClose.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"

namespace dh {

namespace fs = std::filesystem;

namespace {

// The sign with which a row enters the balance. A 0 keeps the amount out of the sum, yet CloseYear
// still takes the row's inn and kpp and deletes it.
int SignOf(const std::string& declType) {
    if (declType == "1" || declType == "4" || declType == "7") return 1;
    if (declType == "2" || declType == "3" || declType == "5" || declType == "6") return -1;
    return 0;  // the old-stamp balances "8" and anything unknown
}

// Rounded to five decimals, half away from zero, written with the program's separator and
// without trailing zeros ("5,5", "12").
std::string AmountText(long double v) {
    const long double r = std::round(v * 100000.0L) / 100000.0L;
    std::string s = FloatToStr5(r);
    const auto sep = s.find(',');
    // Zeros are cut only when there is a comma, so "100" stays whole, while "12,00000" loses its
    // zeros and then the comma.
    if (sep != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == ',') s.pop_back();
    }
    return s;
}

// What is gathered for one division and product; Inn and Kpp keep the greatest text met.
struct Group {
    long double Balance = 0;
    std::string Inn, Kpp;
};

// A failed read ends the copy before anything is written to the target.
bool CopyDbFile(const std::string& file, const std::string& target) {
    std::string bytes;
    return ReadWholeFile(file, bytes) && WriteFileAtomic(target, bytes);
}

} // namespace

// 15 January 2027, 09:05 gives "Dravenholt_31122026_090515012027.dat". Seconds are not part of the
// name, so CloseYear numbers a second copy made within the same minute.
std::string YearCloseCopyName(TDateTime now) {
    const DateParts p = DecodeDateTime(now);
    char buf[64];
    std::snprintf(buf, sizeof buf, "Dravenholt_3112%04d_%02d%02d%02d%02d%04d.dat", p.Year - 1, p.Hour, p.Minute, p.Day,
                  p.Month, p.Year);
    return buf;
}

TYearCloseResult CloseYear(db::Database& main, const std::string& backupFolder, int workingYear, const Clock& clock) {
    // One clock reading serves the year check, the copy's name and the cut-off, so they agree even
    // around midnight at New Year.
    const TDateTime now = clock.Now();
    const int year = YearOf(now);
    // The cut-off follows the calendar; in another working year it would fold rows the
    // user is looking at.
    if (workingYear != year) return TYearCloseResult::WrongYear;
    if (!main.IsOpen()) return TYearCloseResult::Failed;

    // The copy is the only way back after the close: no copy, no close.
    std::error_code ec;
    // With ec the call does not throw; whether the folder is usable shows when the copy is
    // written.
    fs::create_directories(backupFolder, ec);
    const std::string name = YearCloseCopyName(now);
    std::string copy = backupFolder + "/" + name;
    // An existing copy is kept: the four characters of ".dat" are cut off and "_2.dat", "_3.dat"
    // and so on are tried until a name is free.
    for (int n = 2; fs::exists(copy, ec); ++n)
        copy = backupFolder + "/" + name.substr(0, name.size() - 4) + "_" + std::to_string(n) + ".dat";
    if (!CopyDbFile(main.FileName(), copy)) return TYearCloseResult::CopyFailed;

    // In 2027 the cut is 1 January 2027 and the balance rows are dated 31 December 2026. They lie
    // before the cut themselves, so another close in the same year folds them again, as type "1"
    // receipts.
    const std::string cut = DateTimeToSql(EncodeDate(year, 1, 1));           // rows before it go
    const std::string balanceDate = DateTimeToSql(EncodeDate(year - 1, 12, 31));
    try {
        db::Transaction tr(main);
        std::map<std::pair<std::string, std::string>, Group> groups;  // ordered by division, product
        {
            // The inner block ends the SELECT before the DELETE works on the same table.
            db::Statement q(main, "SELECT SelfKPP, EAN13, DeclType, Amount, inn, kpp FROM Declaration "
                                  "WHERE ReportDate < :Cut");
            q.Bind(":Cut", cut);
            while (q.Step()) {
                Group& g = groups[{q.Text(0), q.Text(1)}];
                long double amount = 0;
                const int sign = SignOf(q.Text(2));
                // Receipts of "10" and "5" and an outgoing "4" leave 11; an amount that cannot be
                // read adds nothing.
                if (sign != 0 && TryStrToFloatAny(q.Text(3), amount)) g.Balance += sign * amount;
                // Taking the greatest text makes the result independent of the row order, and an
                // empty value never replaces a filled one.
                if (q.Text(4) > g.Inn) g.Inn = q.Text(4);
                if (q.Text(5) > g.Kpp) g.Kpp = q.Text(5);
            }
        }
        // Taken before the delete, while the old rows still count towards the highest key.
        std::int64_t pk = main.MaxPkPlus1("Declaration", "PK");
        db::Statement del(main, "DELETE FROM Declaration WHERE ReportDate < :Cut");
        del.Bind(":Cut", cut).Exec();
        db::Statement ins(main, "INSERT INTO Declaration (PK, DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:PK, '1', :RD, :KPP, "
                                "'остаток', :DD, '1234567894', '123400001', :EAN, :Amount, 1, '', :Inn, :Kpp)");
        for (const auto& [key, g] : groups) {
            // Rounding comes before the test, so a remainder such as 0.000001 counts as zero. Zero
            // and negative balances get no row.
            const long double balance = std::round(g.Balance * 100000.0L) / 100000.0L;
            if (balance <= 0) continue;
            ins.Reset();
            ins.Bind(":PK", pk++)
                .Bind(":RD", balanceDate)
                .Bind(":KPP", key.first)
                .Bind(":DD", balanceDate)
                .Bind(":EAN", key.second)
                .Bind(":Amount", AmountText(balance))
                .Bind(":Inn", g.Inn)
                .Bind(":Kpp", g.Kpp);
            ins.Exec();
        }
        // An exception before this point leaves the transaction uncommitted.
        tr.Commit();
        return TYearCloseResult::Done;
    } catch (const std::exception&) {
        return TYearCloseResult::Failed;
    }
}

bool CloseYearReported(TProgramState& st, const Clock& clock, Messenger& msg) {
    // Without a connection the result is Failed, which leaves the switch for the general error
    // message.
    db::Database* db = MainConnection(st).Get();
    const TYearCloseResult r =
        db ? CloseYear(*db, st.PathBackUp, st.NowYear, clock) : TYearCloseResult::Failed;
    switch (r) {
    case TYearCloseResult::Done:
        msg.ShowMsg("Свертка базы выполнена успешно", mkInfo);
        return true;
    case TYearCloseResult::WrongYear:
        msg.ShowMsg("Свертка базы возможна только в текущем рабочем году.", mkError);
        return false;
    case TYearCloseResult::CopyFailed:
        msg.ShowMsg("Не удалось сохранить копию базы данных.\n\rСвертка базы не выполнена.", mkError);
        return false;
    case TYearCloseResult::Failed:
        break;
    }
    msg.ShowMsg("Ошибка свертки базы", mkError);
    return false;
}

} // namespace dh
