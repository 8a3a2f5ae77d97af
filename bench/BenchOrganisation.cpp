/*
 * Makes, keeps and opens the organisation that the benchmarks work on. OpenOrganisation and
 * FreshCopy both go through EnsureOrganisation, which reuses a data root whose databases and
 * marker fit and otherwise has BuildOrganisation fill a folder beside it. There the settings,
 * divisions and reference tables are written first, then GenerateRows makes the register in memory
 * from a fixed seed and WriteRows stores it. Rows and reference tables agree because both derive
 * their keys from the same formulas (Kpp, Ean, SalInn, SalKpp, ProducerInn and remainders of the
 * product number). DRAVENHOLT_HOME is state of the whole process and has to name the wanted data
 * root before paths or connections are used.
 */
#include "bench/BenchOrganisation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "core/WorkingPeriod.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"
#include "references/RefCaches.h"

namespace fs = std::filesystem;

namespace dh::bench {

namespace {

// A 10-digit INN: the nine digits given and their check digit.
std::string Inn10(const std::string& nine) {
    // The weighted sum modulo 11 gives the check digit, and the further modulo 10 turns a
    // remainder of 10 into 0 so that it stays one digit. For "500000100" the sum is 5*2 + 1*4 =
    // 14, 14 % 11 = 3, and the INN is "5000001003".
    static const int kWeights[9] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
    int sum = 0;
    for (int i = 0; i < 9; ++i) sum += (nine[static_cast<std::size_t>(i)] - '0') * kWeights[i];
    return nine + static_cast<char>('0' + sum % 11 % 10);
}

// The format must take exactly one long, and the text is cut at 31 characters.
std::string Digits(const char* format, long value) {
    char b[32];
    std::snprintf(b, sizeof b, format, value);
    return b;
}

// Lets the set-up routines run with nobody at the screen: messages go to standard error, each
// question is answered with 1 at once, and the input text stays as the caller passed it.
class StderrMessenger : public Messenger {
public:
    int ShowMsg(const std::string& text, int) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    }
    int ShowInputMsg(const std::string& text, int kind, std::string&, bool) override { return ShowMsg(text, kind); }
    void ClearInput() override {}
};

// --- the rows --------------------------------------------------------------------------

const TDateTime kFirstDay = EncodeDate(2020, 10, 1);
// The last day counts too: 92 days of 2020 and 365 of 2021 make day numbers 0 to 456.
const TDateTime kLastDay = EncodeDate(2021, 12, 31);

// One generated register row, before it becomes the table's texts.
struct GenRow {
    TDateTime when;        // document date and time
    std::int32_t day;      // report day, counted from kFirstDay
    std::int32_t serial;   // the document number's digits
    std::int32_t amount;   // pieces
    std::uint16_t product;
    std::uint8_t division;
    std::uint8_t other;    // moves: the other division
    // Types 1 and 4 raise the division's stock; 2, 3, 5 and 6 lower it; 7 is the arriving half of
    // a 6; 8 leaves the balance alone.
    std::int8_t type;
};

// The seed is fixed and the arithmetic wraps modulo 2^32, so the same calls in the same order give
// the same rows on each build. An added or removed draw shifts everything generated after it.
class Random {
public:
    std::uint32_t Next() { return seed_ = seed_ * 1664525u + 1013904223u; }
    // 0 .. n-1, from the high bits (the low ones of this generator repeat quickly).
    int Below(int n) { return static_cast<int>((static_cast<std::uint64_t>(Next()) * static_cast<std::uint32_t>(n)) >> 32); }

private:
    std::uint32_t seed_ = 12345;
};

// Quarter 0 is Q4 2020, 1 to 4 the quarters of 2021.
int QuarterOfDay(int day) {
    const TDateTime d = kFirstDay + day;
    return YearOf(d) == 2020 ? 0 : KvartOfMonth(MonthOf(d));
}

// Report days drawn with more weight in the summer and before the new year: the third
// quarter of 2021 is the busiest, the second holds about a fifth of the rows.
class DayDraw {
public:
    // cumulative_[d] is the summed weight of days 0 to d, so a day's share of the draws is its own
    // weight over the total. Day 0 covers 0 up to 0.95, day 1 covers 0.95 up to 1.90, and so on.
    DayDraw() {
        static const double kWeight[5] = {0.95, 0.85, 1.0, 1.3, 1.1};
        const int days = static_cast<int>(kLastDay - kFirstDay) + 1;
        double total = 0;
        for (int d = 0; d < days; ++d) cumulative_.push_back(total += kWeight[QuarterOfDay(d)]);
    }
    int Draw(Random& rnd) const {
        // The quotient stays below 1, so u is below the last cumulative value and upper_bound
        // finds a day within the range.
        const double u = static_cast<double>(rnd.Next()) / 4294967296.0 * cumulative_.back();
        return static_cast<int>(std::upper_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin());
    }

private:
    std::vector<double> cumulative_;
};

// The rows of every division and product it stocks, `rows` in all.
std::vector<GenRow> GenerateRows(int rows) {
    Random rnd;
    const DayDraw draw;
    std::vector<GenRow> out;
    out.reserve(static_cast<std::size_t>(rows));
    constexpr int kPairs = kDivisions * kProductsPerDivision;
    // The planted sales are set aside first so that the total still comes to `rows`. With
    // 1,000,000 rows, 999,995 are shared among 40,000 pairs: the first 39,995 pairs get 25 rows
    // and the last five get 24.
    const long base = rows - kPlantedNegatives;
    // Closing balance per division and product, moves in included.
    std::vector<std::int32_t> balance(static_cast<std::size_t>(kDivisions) * kProducts, 0);
    auto at = [&balance](int d, int p) -> std::int32_t& {
        return balance[static_cast<std::size_t>(d) * kProducts + static_cast<std::size_t>(p)];
    };
    std::int32_t serial = 0;
    std::vector<int> days;
    for (int k = 0; k < kPairs; ++k) {
        // Pair 401, for example, is division 1 with product 1 + 25 * 1 = 26, which divisions 26,
        // 51 and 76 stock as well.
        const int d = k / kProductsPerDivision;
        // Division d stocks the products of its remainder modulo 25: each product is at
        // four divisions, 25 apart.
        const int p = d % (kDivisions / kDivisionsPerProduct) + (kDivisions / kDivisionsPerProduct) * (k % kProductsPerDivision);
        long budget = base / kPairs + (k < base % kPairs ? 1 : 0);
        days.clear();
        for (long i = 0; i < budget; ++i) days.push_back(draw.Draw(rnd));
        // The running balance below is kept in row order, so the days have to ascend. A move uses
        // up two rows of the budget, which leaves some of the last days drawn unused.
        std::sort(days.begin(), days.end());
        std::int32_t own = 0;  // the balance from this pair's own rows
        // Arrivals from other divisions are not in `own`, so these figures are at or below the
        // real closing stock.
        std::array<std::int32_t, 5> closing{};  // `own` at the end of each quarter
        int lastQuarter = 0, lastDay = -1, minute = 0;
        long lastSale = -1;  // index in `out` of the latest sale of the current quarter
        std::vector<std::pair<std::size_t, int>> stamps;  // type-8 rows attached to a sale, with their quarter
        for (std::size_t i = 0; i < days.size() && budget > 0; ++i) {
            const int day = days[i];
            const int q = QuarterOfDay(day);
            // Entering a later quarter fixes the closing balance of each quarter passed, including
            // those without a row, which take over the balance unchanged.
            for (; lastQuarter < q; ++lastQuarter) closing[static_cast<std::size_t>(lastQuarter)] = own;
            if (q != QuarterOfDay(lastDay < 0 ? 0 : lastDay)) lastSale = -1;
            // Later rows of one day come later in it.
            minute = day == lastDay ? std::min(minute + 5 + rnd.Below(30), 23 * 60 + 59) : 8 * 60 + rnd.Below(90);
            // Set only now, because the quarter test and the minute above both need the day of the
            // previous row.
            lastDay = day;
            const TDateTime when = kFirstDay + day + minute / 1440.0;
            GenRow r{when, day, ++serial, 0, static_cast<std::uint16_t>(p), static_cast<std::uint8_t>(d), 0, 0};
            // No outgoing row takes more than 12 pieces, so a stock below 12 forces a receipt
            // (pick -1) and the balance cannot fall below zero.
            const int pick = own < 12 ? -1 : rnd.Below(100);
            // Out of 100 picks: 0 to 59 and 92 to 99 are sales, 60 to 71 receipts, 72 to 75 type
            // 4, 76 to 78 type 5, 79 to 81 type 3, 82 to 86 moves and 87 to 91 type 8.
            if (pick < 0 || (pick >= 60 && pick < 72)) {
                r.type = 1;
                r.amount = 12 * (2 + rnd.Below(7));
            } else if (pick < 72 - 12 || (pick >= 92) || (pick >= 82 && pick < 87 && budget < 2)) {
                // A move picked with one row left in the budget lands here as a sale, since its
                // two halves would exceed the count.
                r.type = 2;
                r.amount = 1 + rnd.Below(12);
            } else if (pick < 76) {
                r.type = 4;
                r.amount = 1 + rnd.Below(3);
            } else if (pick < 79) {
                r.type = 5;
                r.amount = 1 + rnd.Below(2);
            } else if (pick < 82) {
                r.type = 3;
                r.amount = 1 + rnd.Below(6);
            } else if (pick < 87) {
                r.type = 6;
                r.amount = 6 + rnd.Below(7);
                // Steps of 25 reach one of the other three divisions that stock the same product:
                // from division 90, two steps give 140 % 100 = 40, and both leave 15 modulo 25.
                r.other = static_cast<std::uint8_t>((d + (kDivisions / kDivisionsPerProduct) * (1 + rnd.Below(3))) % kDivisions);
            } else {
                // An old-stamp balance, attached to the quarter's latest sale when there is one.
                r.type = 8;
                r.amount = 1 + rnd.Below(3);
                if (lastSale >= 0) {
                    // Taking the sale's exact time is what attaches this row to it; the half
                    // minute added elsewhere keeps a row apart from the sales, which fall on whole
                    // minutes.
                    r.when = out[static_cast<std::size_t>(lastSale)].when;
                    // out.size() is the index this row gets at the push_back below. Such indexes
                    // hold until the final sort, so they have to be used before it.
                    stamps.emplace_back(out.size(), q);
                } else {
                    r.when += 30.0 / 86400.0;  // no sale is dated at half a minute
                }
            }
            switch (r.type) {
            case 1: case 4: own += r.amount; break;
            case 2: case 3: case 5: case 6: own -= r.amount; break;
            default: break;
            }
            if (r.type == 2) lastSale = static_cast<long>(out.size());
            out.push_back(r);
            --budget;
            if (r.type == 6) {
                GenRow in = r;
                in.type = 7;
                in.division = r.other;
                in.other = static_cast<std::uint8_t>(d);
                in.serial = ++serial;
                // The arrival is booked straight into the other division's balance, whose own pair
                // may have been handled already or may still come. That pair's `own` never counts
                // on it, so arrivals can only leave more stock than its sales assumed.
                at(in.division, p) += in.amount;
                out.push_back(in);
                --budget;
            }
        }
        for (; lastQuarter < 5; ++lastQuarter) closing[static_cast<std::size_t>(lastQuarter)] = own;
        // Added, not assigned, because moves from other divisions may already have put arrivals
        // here.
        at(d, p) += own;
        // A sale may carry an old-stamp balance only up to the quarter's closing balance.
        for (const auto& [index, q] : stamps)
            if (out[index].amount > closing[static_cast<std::size_t>(q)]) out[index].when += 30.0 / 86400.0;
    }
    // The planted negatives: one product at each of a few divisions sold beyond its stock
    // on 30 December.
    for (int i = 0; i < kPlantedNegatives; ++i) {
        // Gives divisions 7, 26, 45, 64 and 83 with products 7, 76, 170, 239 and 308, each stocked
        // by its division. The amount is the closing balance plus 2 + i, so the year ends at -2
        // for the first and -6 for the last.
        const int d = (7 + 19 * i) % kDivisions;
        const int p = d % (kDivisions / kDivisionsPerProduct) + (kDivisions / kDivisionsPerProduct) * (3 * i);
        const int day = static_cast<int>(EncodeDate(2021, 12, 30) - kFirstDay);
        const std::int32_t amount = std::max(at(d, p), 0) + 2 + i;
        out.push_back(GenRow{kFirstDay + day + 20.5 / 24.0, day, ++serial, amount, static_cast<std::uint16_t>(p),
                             static_cast<std::uint8_t>(d), 0, 2});
        at(d, p) -= amount;
    }
    // Stored in the order the documents were made, as a shop's register grows.
    std::stable_sort(out.begin(), out.end(), [](const GenRow& a, const GenRow& b) { return a.when < b.when; });
    // The sort is stable, so at equal times a sale stays ahead of the type 8 row attached to it
    // and a move's leaving half ahead of its arriving half. Serials were given pair by pair and
    // therefore do not ascend with the date.
    return out;
}

void WriteRows(db::Database& main, const std::vector<GenRow>& rows) {
    db::Transaction tx(main);
    db::Statement q(main, "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, "
                          "SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :R, :S, :N, :D, :I, :K, :E, :A, "
                          "1, '', :PI, '500101001')");
    // The key texts are made once and indexed per row, which spares the loop from formatting and
    // computing check digits for each row.
    std::vector<std::string> kpps, eans, producers;
    for (int d = 0; d < kDivisions; ++d) kpps.push_back(Kpp(d));
    for (int p = 0; p < kProducts; ++p) eans.push_back(Ean(p));
    for (int p = 0; p < kProducers; ++p) producers.push_back(ProducerInn(p));
    const std::string types = "012345678";
    for (const GenRow& r : rows) {
        q.Reset();
        q.Bind(":T", types.substr(static_cast<std::size_t>(r.type), 1));
        q.Bind(":R", DateTimeToSql(kFirstDay + r.day)).Bind(":S", kpps[r.division]);
        // 5,000 document numbers in turn, as the earlier organisation had.
        q.Bind(":N", "Н-" + std::to_string(r.serial % 5000)).Bind(":D", DateTimeToSql(r.when));
        // The product number alone fixes supplier and producer: product 260 comes from supplier
        // 260 % 50 = 10 and producer 260 % 100 = 60. WriteReferences uses the same remainder for
        // the producer, and the two must stay in step.
        const int s = r.product % kSalers;
        const bool supplier = r.type == 1 || r.type == 3, move = r.type == 6 || r.type == 7;
        // Receipts and type 3 name the supplier; both halves of a move name the organisation's own
        // INN with the other division's KPP; the remaining types get the word NULL as text.
        q.Bind(":I", supplier ? SalInn(s) : move ? std::string(kInn) : std::string("NULL"));
        q.Bind(":K", supplier ? SalKpp(s) : move ? kpps[r.other] : std::string("NULL"));
        q.Bind(":E", eans[r.product]).Bind(":A", std::to_string(r.amount));
        q.Bind(":PI", producers[static_cast<std::size_t>(r.product % kProducers)]).Exec();
    }
    tx.Commit();
}

// --- the organisation ------------------------------------------------------------------

void WriteSettings() {
    OrgIniSettings ini(kInn);
    // The licence's series, number, dates and issuer are written a second time into self_license
    // by WriteDivisions, so a change here belongs there too. Its dates span the whole register.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"SelfName", "ООО \"Прикамская розница\""},
        {"INN", kInn},
        {"KPP0", Kpp(0)},
        {"AddressOrg", "Пермь, ул. Ленина, д. 1"},
        {"Address", "shop@example.ru"},
        {"RukF", "Иванов"},
        {"RukI", "Иван"},
        {"RukO", "Иванович"},
        {"BuhF", "Петрова"},
        {"BuhI", "Анна"},
        {"BuhO", "Сергеевна"},
        {"NPhone", "(342) 212-00-00"},
        {"SerLic", "59РПА"},
        {"NumLic", "0004321"},
        {"BegLic", DateToStr(EncodeDate(2020, 1, 1))},
        {"EndLic", DateToStr(EncodeDate(2025, 12, 31))},
        {"OrgLic", "Министерство промышленности и торговли Пермского края"},
    };
    if (!ini.WriteOrgSettings(values)) throw std::runtime_error("the organisation's settings");
}

void WriteDivisions(TProgramState& st, db::Database& main) {
    for (int d = 0; d < kDivisions; ++d) st.SLKpp->Add(Kpp(d));
    // The UPDATE below adds no rows, so the row of each KPP has to exist before the addresses are
    // filled in.
    if (!EnsureDivisionRows(st, main)) throw std::runtime_error("self_adres");
    db::Transaction tx(main);
    db::Statement q(main, "UPDATE self_adres SET namename = :N, Countrycode = '643', IndexP = :I, Codereg = '59', "
                          "City = 'Пермь', Street = :S, House = :H WHERE KPP = :K");
    for (int d = 0; d < kDivisions; ++d) {
        q.Reset();
        q.Bind(":N", "Магазин №" + std::to_string(d + 1)).Bind(":I", Digits("6140%02ld", d));
        q.Bind(":S", d % 2 ? "Ленина" : "Комсомольский проспект").Bind(":H", std::to_string(d + 1));
        q.Bind(":K", Kpp(d)).Exec();
    }
    main.ExecOrThrow("INSERT INTO self_license (ser, num, BegLic, EndLic, RegOrg) VALUES ('59РПА', '0004321', "
                     "'2020-01-01 00:00:00', '2025-12-31 00:00:00', 'Министерство промышленности и торговли "
                     "Пермского края')");
    tx.Commit();
}

void WriteReferences(db::Database& ref) {
    db::Transaction tx(ref);
    db::Statement pr(ref, "INSERT INTO Producer (PK, FullName, INN, KPP, countrycode, RegionCode, Address, LocRef, "
                          "SelfMade) VALUES (:PK, :N, :I, '500101001', '643', '50', 'Московская обл.', 1, 0)");
    // Keys start at 1, so producer i has PK i + 1, which is what ProducerCode of the products
    // below refers to.
    for (int i = 0; i < kProducers; ++i)
        pr.Reset(), pr.Bind(":PK", i + 1).Bind(":N", "Завод " + std::to_string(i)).Bind(":I", ProducerInn(i)).Exec();
    db::Statement p(ref, "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, LocRef, "
                         "SelfMade, prodkod, prodcod) VALUES (:E, :F, :N, :V, :C, :PC, 1, 0, :I, '500101001')");
    static const double kCapacity[4] = {0.5, 0.7, 1.0, 0.25};
    for (int i = 0; i < kProducts; ++i) {
        // Every third product is a beer of 0.5; the others take their capacity by the remainder
        // modulo 4, so product 7 is a vodka of 0.25.
        const bool beer = i % 3 == 0;
        p.Reset();
        p.Bind(":E", Ean(i)).Bind(":F", beer ? "261" : "200");
        p.Bind(":N", (beer ? "Пивной напиток " : "Водка ") + std::to_string(i));
        p.Bind(":V", beer ? 6.0 : 40.0).Bind(":C", beer ? 0.5 : kCapacity[i % 4]);
        p.Bind(":PC", i % kProducers + 1).Bind(":I", ProducerInn(i % kProducers)).Exec();
    }
    db::Statement s(ref, "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade) "
                         "VALUES (:PK, :N, :I, :K, '77', 'Москва', 1, 0)");
    db::Statement l(ref, "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, "
                         "saler_kpp) VALUES (:PK, :I, 'А', :L, '2019-01-01 00:00:00', '2026-12-31 00:00:00', "
                         "'Федеральная служба по регулированию алкогольного рынка', :K)");
    for (int i = 0; i < kSalers; ++i) {
        s.Reset();
        s.Bind(":PK", std::to_string(i + 1)).Bind(":N", "Поставщик " + std::to_string(i));
        s.Bind(":I", SalInn(i)).Bind(":K", SalKpp(i)).Exec();
        l.Reset();
        // saler_pk receives the supplier's INN, not the number in Saler.PK, and saler_kpp
        // completes the reference.
        l.Bind(":PK", std::to_string(i + 1)).Bind(":I", SalInn(i)).Bind(":L", Digits("77%07ld", 1000 + i));
        l.Bind(":K", SalKpp(i)).Exec();
    }
    tx.Commit();
}

// Expects DRAVENHOLT_HOME to point at the folder to fill, and throws when a step fails. The order
// matters: folders before the files in them, database files before connections, and the global
// lists before WriteDivisions, which adds to st.SLKpp.
void BuildOrganisation(int rows) {
    TProgramState st;
    StderrMessenger msg;
    std::error_code ec;
    const std::string progIni = ProgramIniFile(shell::PathProg());
    fs::create_directories(shell::PathProg(), ec);
    LoadProgramSettings(progIni, st.Settings);
    st.CurOrg.Inn = kInn;
    SetOrgPaths(st, kInn);
    fs::create_directories(OrgFolder(kInn), ec);
    WriteSettings();
    WriteLastInn(progIni, kInn);
    if (!CreateOrgDbFiles(st, msg)) throw std::runtime_error("the organisation's databases");
    db::Database* main = MainConnection(st).Get();
    db::Database* ref = RefConnection(st).Get();
    if (!main || !ref) throw std::runtime_error("the organisation's connections");
    CreateGlobalLists(st);
    WriteDivisions(st, *main);
    WriteReferences(*ref);
    WriteRows(*main, GenerateRows(rows));
    // Closed here because the caller renames the folder that holds the databases once this
    // returns.
    MainConnection(st).Close();
    RefConnection(st).Close();
    FreeGlobalLists(st);
}

// Names the rows this generator makes: an organisation made by another version of it is
// made again.
const char* const kGeneratorVersion = "2";

// A missing or unreadable file gives an empty text, which differs from kGeneratorVersion and so
// leads to a new build.
std::string ReadMarker(const std::string& file) {
    std::ifstream in(file);
    std::string v;
    std::getline(in, v);
    return v;
}

bool WriteMarker(const std::string& file) {
    std::ofstream out(file, std::ios::trunc);
    out << kGeneratorVersion << "\n";
    // Flushing before the test brings out a failed write as well as a failed open.
    return static_cast<bool>(out.flush());
}

} // namespace

std::string Kpp(int division) { return Digits("59%02ld01001", division); }

// The digits are weighted 1 and 3 in turn, and the check digit fills the sum up to a multiple of
// ten; the outer modulo turns 10 into 0. Product 0 gives "460000000000", sum 4 + 18 = 22, check
// digit 8.
std::string Ean(int product) {
    const std::string twelve = Digits("46%010ld", product);
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string SalInn(int saler) { return Inn10(Digits("770%06ld", 100 + saler)); }
std::string SalKpp(int saler) { return Digits("77%02ld01001", saler % 100); }
std::string ProducerInn(int producer) { return Inn10(Digits("500%06ld", 100 + producer)); }

int RowsFromEnvironment() {
    const char* v = std::getenv("DH_BENCH_ROWS");
    if (!v || !*v) return kDefaultRows;
    char* end = nullptr;
    double n = std::strtod(v, &end);
    // Stepping past the suffix lets the test below demand the end of the text, so "250k" is
    // 250,000 while "250kb" aborts.
    if (end && (*end == 'k' || *end == 'K')) n *= 1e3, ++end;
    else if (end && (*end == 'm' || *end == 'M')) n *= 1e6, ++end;
    // The least count is 40,000, one for each pair of division and stocked product.
    if (!end || *end || n < kDivisions * kProductsPerDivision || n > 50e6) {
        std::fprintf(stderr, "DH_BENCH_ROWS: %s is no count of rows from %d to 50M\n", v,
                     kDivisions * kProductsPerDivision);
        std::abort();
    }
    return static_cast<int>(n);
}

std::string OrganisationHome(const std::string& dataRoot, int rows) {
    return (fs::path(dataRoot) / std::to_string(rows)).string();
}

bool EnsureOrganisation(const std::string& dataRoot, int rows) {
    const std::string home = OrganisationHome(dataRoot, rows);
    std::error_code ec;
    fs::create_directories(home, ec);
    // Set before the check below, so that the databases are looked for under this data root.
    setenv("DRAVENHOLT_HOME", home.c_str(), 1);
    TProgramState st;
    st.CurOrg.Inn = kInn;
    const std::string marker = (fs::path(home) / "generator").string();
    // Both are needed: databases without a fitting marker were made by other generator rules and
    // are built again.
    if (OrgDatabasesExist(st, kInn) && ReadMarker(marker) == kGeneratorVersion) return true;
    std::fprintf(stderr, "building the organisation of %d rows in %s ...\n", rows, home.c_str());
    // Made beside its place and moved there when complete, so that an interrupted build
    // leaves nothing that looks finished.
    const std::string partial = home + ".partial";
    // Clears what an interrupted build may have left, so the new one starts from an empty folder.
    fs::remove_all(partial, ec);
    fs::create_directories(partial, ec);
    setenv("DRAVENHOLT_HOME", partial.c_str(), 1);
    try {
        BuildOrganisation(rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the benchmark organisation: %s\n", e.what());
        setenv("DRAVENHOLT_HOME", home.c_str(), 1);
        return false;
    }
    // The marker is written last, after the databases are complete and closed.
    if (!WriteMarker((fs::path(partial) / "generator").string())) return false;
    // The folder was created above and may hold an outdated organisation; a rename onto a folder
    // with content would fail.
    fs::remove_all(home, ec);
    fs::rename(partial, home, ec);
    setenv("DRAVENHOLT_HOME", home.c_str(), 1);
    // Each call resets ec, so at this point it tells the outcome of the rename.
    return !ec && OrgDatabasesExist(st, kInn);
}

void SetWorkingQuarter(TProgramState& st, int kvart) {
    // The period is held twice, in the state itself and in CurOrg, and both are set together so
    // that they agree.
    st.NowYear = kYear;
    st.CurYear = kYear;
    st.CurKvart = static_cast<std::uint16_t>(kvart);
    st.CurDBeg = Kvart_Beg(kvart, kYear);
    st.CurDEnd = Kvart_End(kvart, kYear);
    st.CurOrg.Kvart = kvart;
    st.CurOrg.Year = kYear;
}

std::string FreshCopy(const std::string& dataRoot, int rows) {
    if (!EnsureOrganisation(dataRoot, rows)) std::abort();
    const std::string copyRoot = (fs::path(dataRoot) / "run").string();
    const std::string copy = OrganisationHome(copyRoot, rows);
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::create_directories(copyRoot, ec);
    fs::copy(OrganisationHome(dataRoot, rows), copy, fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy the organisation to %s: %s\n", copy.c_str(), ec.message().c_str());
        std::abort();
    }
    // Returns the root above the copy, because OpenOrganisation appends the row count itself. Its
    // own EnsureOrganisation then points DRAVENHOLT_HOME at the copy and, as the marker was copied
    // along, finds it complete and builds nothing.
    return copyRoot;
}

void OpenOrganisation(TProgramState& st, Messenger& msg, const std::string& dataRoot, int rows, int kvart) {
    (void)msg;
    if (!EnsureOrganisation(dataRoot, rows)) std::abort();
    LoadProgramSettings(ProgramIniFile(shell::PathProg()), st.Settings);
    st.CurOrg.Inn = kInn;
    SetWorkingQuarter(st, kvart);
    CreateGlobalLists(st);
    // A fixed noon on the last day of the working year keeps the settings read independent of the
    // day the benchmark runs.
    const FixedClock clock(EncodeDateTime(2021, 12, 31, 12, 0, 0));
    if (!LoadIni(st, clock, TOrgSettingsHooks{})) std::abort();
    // Set again so that the quarter asked for is in force whatever period LoadIni leaves in the
    // state.
    SetWorkingQuarter(st, kvart);
    db::Database* main = MainConnection(st).Get();
    db::Database* ref = RefConnection(st).Get();
    if (!main || !ref || !LoadDivisionList(st, *main)) std::abort();
    LoadReferenceCaches(st, *ref, nullptr);
}

long StatusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(want, 0) == 0) return std::atol(line.c_str() + want.size());
    return 0;
}

} // namespace dh::bench
