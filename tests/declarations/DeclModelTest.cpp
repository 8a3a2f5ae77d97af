// Random registers, stored and loaded as the program does, against a plain computation of
// their movements and declared figures written here from the rules: whole numbers of
// millionths of a piece and of ten-thousandths of a litre, one rounding at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/WorkingPeriod.h"
#include "declarations/DeclRun.h"
#include "platform/xml/Xml.h"
#include "references/RefCaches.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "tests/references/RefTestDb.h"

using namespace dh;

namespace {

constexpr int kYear = 2021;
// The counterparty of moves between divisions: Store writes it as the other side of types 6 and 7.
const char* const kOrgInn = "7701234560";
// Rows hold an index into this list, and 1 - index is the other division, so the code relies on
// there being exactly two. Model also writes the form bodies in this order.
const std::vector<std::string> kDivisions = {"770101001", "770102001"};

struct Product {
    const char* ean;
    const char* kind;
    const char* capacity;    // litres, as stored
    std::int64_t cap;        // ten-thousandths of a litre
    const char* producerInn;  // a producer the reference book lacks when not listed below
};
// The text and the whole number of a capacity must agree, for the program reads the first and the
// model multiplies by the second: "0.75" goes with 7500. The product of 7707000099 has no entry in
// kProducers, which keeps the case of an unknown producer in play.
const Product kProducts[] = {
    {"4600000000017", "200", "0.5", 5000, "7707000011"},   {"4600000000024", "200", "0.75", 7500, "7707000011"},
    {"4600000000031", "401", "1.5", 15000, "7707000022"},  {"4600000000048", "500", "0.33", 3300, "7707000022"},
    {"4600000000055", "261", "0.375", 3750, "7707000033"}, {"4600000000062", "200", "0.7", 7000, "7707000099"},
    {"4600000000079", "262", "0.05", 500, "7707000011"},
};
struct Producer {
    const char* pk;
    const char* inn;
};
const Producer kProducers[] = {{"5", "7707000011"}, {"6", "7707000022"}, {"7", "7707000033"}};
const char* const kProducerKpp = "770701001";

struct Supplier {
    const char* pk;
    const char* inn;
    const char* kpp;
    TDateTime licenceEnd;
};
// The second licence ends inside the second quarter. Its receipts therefore stay in a declaration
// for quarter 1 or 2 and drop out for quarter 3 or 4, whose first day lies after 15 May.
const Supplier kSuppliers[] = {{"3", "7708000002", "770801001", EncodeDate(2030, 1, 1)},
                               {"4", "7708000003", "770801002", EncodeDate(2021, 5, 15)}};

// Null means the producer is not in the reference book. Callers must test for that before they
// build or compare a string with the result.
const char* ProducerKey(const Product& p) {
    for (const Producer& pr : kProducers)
        if (std::string(pr.inn) == p.producerInn) return pr.pk;
    return nullptr;
}

// The strings compare character by character, which orders three-digit codes as numbers. The 261
// to 263 test has to come first, or those kinds would fall into the range below 500 and land on
// form 11. So "200" and "401" give 11, while "262" and "500" give 12.
int FormOf(const std::string& kind) {
    if (kind == "261" || kind == "262" || kind == "263") return 12;
    if (kind > "000" && kind < "500") return 11;
    if (kind >= "500" && kind <= "999") return 12;
    return -1;
}

// One register row as generated.
struct GenRow {
    int pk;
    int type;
    TDateTime day;
    std::int64_t amount;  // millionths of a piece
    int product;
    int division;
    int supplier;  // type 1 and 3
    // Filled for types 1, 3, 6 and 7 and left empty for the others.
    std::string number;
};

// Whole-number division keeps the six decimals exact: 621433499 becomes "621.433499" and 33
// becomes "0.000033". It expects an amount that is not negative, since the remainder would carry a
// sign of its own.
std::string AmountText(std::int64_t a) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%06" PRId64, a / 1000000, a % 1000000);
    return buf;
}

// A value of `unitsPerStep` units per hundred-thousandth, as five decimals: rounded half
// away from zero with a remainder from 0.495 of the step counting as a half, or cut.
std::string Five(__int128 v, std::int64_t unitsPerStep, bool round) {
    // Works on the magnitude and puts the sign back at the end, so that negative figures round
    // away from zero just as positive ones do.
    const bool neg = v < 0;
    unsigned __int128 a = neg ? -v : v;
    unsigned __int128 q = a / unitsPerStep;
    const unsigned __int128 r = a % unitsPerStep;
    // Whole-number form of r / unitsPerStep >= 0.495. With a step of 1000000 a remainder of 495000
    // already goes up and 494999 does not. With a step of 10 the remainders are whole, so 5 goes
    // up and 4 stays.
    if (round && r * 1000 >= static_cast<unsigned __int128>(unitsPerStep) * 495) ++q;
    char buf[64];
    // A value that rounds to nothing gets no minus sign, in step with ProgramFive, so the two
    // texts can be compared as they are.
    std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%05" PRIu64, neg && q != 0 ? "-" : "",
                  static_cast<std::uint64_t>(q / 100000), static_cast<std::uint64_t>(q % 100000));
    return buf;
}
// Rounded five decimals as a number of hundred-thousandths.
__int128 Steps(__int128 v, std::int64_t unitsPerStep) {
    // The same rounding as in Five, kept as a number so that rounded figures can be added up and
    // tested for zero. A change to the threshold has to be made in both.
    const bool neg = v < 0;
    unsigned __int128 a = neg ? -v : v;
    unsigned __int128 q = a / unitsPerStep;
    if ((a % unitsPerStep) * 1000 >= static_cast<unsigned __int128>(unitsPerStep) * 495) ++q;
    return neg ? -static_cast<__int128>(q) : static_cast<__int128>(q);
}
// With one unit per step there is no remainder, so this only formats: -20 gives "-0.00020".
std::string StepsText(__int128 q) { return Five(q, 1, false); }

std::string ProgramFive(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5Lf", v);
    std::string s = buf;
    // A tiny negative floating-point value prints as minus zero, which the model never writes.
    if (s == "-0.00000") s = "0.00000";
    return s;
}

// The nine totals of the movement rules: opening, receipts, sales, returns to supplier,
// returns from buyers, write-off, closing, moves in, moves out.
struct Totals {
    // Exact sums, starting at zero. Pieces are in millionths, so 10 units make one step of the
    // fifth decimal. Volumes are millionths times ten-thousandths of a litre, and their step of
    // 1000000 units is a ten-thousandth of a litre, the fifth decimal of a decalitre. One
    // half-litre piece is 1000000 * 5000 units, or 5000 steps, printed as 0.05000.
    __int128 v[9] = {};
};
// ProgramMoves lists the program's fields in this same order, and the lines are compared as text,
// so the two orders must change together.
enum { kOst0, kPrih, kRash, kVPost, kVPok, kBrak, kOst1, kIn, kOut };

// How a row from before the quarter changes the stock. Type 8 gives 0 and so leaves the opening
// balance alone.
int SignBefore(int type) {
    if (type == 1 || type == 4 || type == 7) return 1;
    if (type == 2 || type == 3 || type == 5 || type == 6) return -1;
    return 0;
}

void AddRow(Totals& t, int type, bool before, __int128 q) {
    // Whatever its type, an earlier row goes into the opening balance alone and never into a
    // turnover column.
    if (before) {
        t.v[kOst0] += SignBefore(type) * q;
        return;
    }
    switch (type) {
    case 1: t.v[kPrih] += q; break;
    case 2: t.v[kRash] += q; break;
    case 3: t.v[kVPost] += q; break;
    case 4: t.v[kVPok] += q; break;
    case 5: t.v[kBrak] += q; break;
    case 6: t.v[kOut] += q; break;
    case 7: t.v[kIn] += q; break;
    default: break;
    }
}
void Close(Totals& t) {
    // Call it once all rows are in, as it reads the other eight totals. The sums are still exact
    // here, and rounding comes later.
    t.v[kOst1] = t.v[kOst0] + t.v[kPrih] - t.v[kRash] - t.v[kVPost] + t.v[kVPok] - t.v[kBrak] + t.v[kIn] - t.v[kOut];
}

struct Register {
    int kvart = 1;
    TDateTime dB = 0, dE = 0;
    std::vector<GenRow> rows;
};

// The seed drives all the draws through one generator. Adding or removing a pick shifts the draws
// after it, so a seed number quoted in a failure then stands for another register.
Register Generate(std::uint32_t seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, so n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
    Register g;
    g.kvart = 1 + pick(4);
    g.dB = Kvart_Beg(g.kvart, kYear);
    g.dE = Kvart_End(g.kvart, kYear);
    // Days around the quarter, its first and last day and the days beside them often.
    auto day = [&] {
        // Four of the eight outcomes hit the quarter's edges, one goes up to 40 days further back
        // than the eve of the quarter, and the remaining three spread over the whole quarter, both
        // end days included.
        switch (pick(8)) {
        case 0: return g.dB - 1;
        case 1: return g.dB;
        case 2: return g.dE;
        case 3: return g.dE + 1;
        case 4: return g.dB - 1 - pick(40);
        default: return g.dB + pick(static_cast<int>(g.dE - g.dB) + 1);
        }
    };
    // Amounts that land on the rounding threshold of their volume, and others.
    auto amount = [&](int product) -> std::int64_t {
        const std::string cap = kProducts[product].capacity;
        switch (pick(10)) {
        // Chosen against the capacity. 33 * 15000 = 495000 units is exactly 0.495 of a step and
        // rounds up to 0.00001. 333 * 7500 = 2497500 gives 2 steps and 0.4975, hence 3. 621433499
        // * 5000 leaves 495000 over 3107167 steps, hence 31.07168. Other capacities get one whole
        // piece.
        case 0: return cap == "1.5" ? 33 : cap == "0.75" ? 333 : cap == "0.5" ? 621433499 : 1000000;
        case 1: return 1 + pick(999);  // a few millionths
        case 2: return 1000000 * (1 + pick(5));
        default: return 1000 * (1 + pick(3000));
        }
    };
    const int pairs = 2 + pick(5);
    int pk = 0;
    // Keys count up from 1 in the order of creation, while the days jump about, so key order and
    // date order differ.
    auto add = [&](int type, TDateTime d, std::int64_t a, int p, int div, int sup) {
        GenRow r{++pk, type, d, a, p, div, sup, ""};
        // Just six numbers are possible, so receipts of one supplier on one day can share an
        // invoice number, and Model then has to add them into one delivery.
        if (type == 1 || type == 3) r.number = std::string(pick(2) ? "Н-" : "А-") + std::to_string(1 + pick(3));
        if (type == 6 || type == 7) r.number = "П-" + std::to_string(pk);
        g.rows.push_back(r);
    };
    // Seeds divisible by 11 get one oversized sale. They are there to make the run stop.
    const bool negative = seed % 11 == 0;
    for (int i = 0; i < pairs; ++i) {
        const int p = pick(static_cast<int>(std::size(kProducts)));
        const int div = pick(2);
        // A stock to draw on, received before the quarter (and in an earlier year sometimes).
        add(1, pick(4) == 0 ? EncodeDate(kYear - 1, 12, 20) : g.dB - 1 - pick(20), 200000000 + amount(p), p, div, 0);
        // At most 6 pairs of 10 rows take out up to 3 pieces a row, 180 in all, which is less than
        // the 200 pieces each pair puts in beforehand. Without the oversized sale no balance can
        // therefore go negative. Raising any of these limits breaks that.
        const int n = 3 + pick(8);
        for (int k = 0; k < n; ++k) {
            const int kindOfRow = pick(10);
            const TDateTime d = day();
            std::int64_t a = amount(p);
            if (kindOfRow == 9) {
                // A same-day move to the other division.
                if (a > 3000000) a = a % 3000000 + 1;
                // Both rows carry the same day and amount, so what leaves one division arrives in
                // the other. The receiving division may have no other row of this product, which
                // is how movements of a tiny amount alone come about.
                add(6, d, a, p, div, 0);
                add(7, d, a, p, 1 - div, 0);
                continue;
            }
            // Nine entries for the values 0 to 8, as 9 has gone its own way above. Repeats make
            // receipts and sales more frequent, and type 8 is there to check that it counts
            // nowhere.
            static const int kTypes[] = {1, 1, 2, 2, 3, 4, 5, 8, 2};
            const int type = kTypes[kindOfRow];
            // Only what adds to the stock takes the large amounts.
            if (a > 3000000 && type != 1 && type != 4) a = a % 3000000 + 1;
            add(type, d, a, p, div, type == 1 || type == 3 ? pick(2) : 0);
        }
        // 900 pieces against an opening receipt of 200 pieces plus one drawn amount, which is at
        // most 621.433499.
        if (negative && i == 0) add(2, g.dB + 3, 900000000, p, div, 0);
    }
    return g;
}

// What the rules give for one register: the movements of the quarter per division and
// product, whether the run stops on a negative balance, and each form's body.
struct Expected {
    // These lines and those of body use the very text layout of ProgramMoves and FileBody, so want
    // and got compare as plain strings.
    std::vector<std::string> moves;
    bool stops = false;
    std::map<int, std::vector<std::string>> body;  // by form
};

// Nine piece figures, a bar and nine volume figures, each rounded once from its exact sum.
std::string MoveLine(const std::string& key, const Totals& pieces, const Totals& litres) {
    std::string s = key;
    for (int i = 0; i < 9; ++i) s += " " + Five(pieces.v[i], 10, true);
    s += " |";
    for (int i = 0; i < 9; ++i) s += " " + Five(litres.v[i], 1000000, true);
    return s;
}

bool LeftOut(const GenRow& r, const Register& g) {
    // Rows before the quarter are kept whatever their licence, so they still shape the opening
    // balance. Those after it also return false here and must be dropped by the caller.
    if (r.day < g.dB || r.day > g.dE) return false;
    if (!ProducerKey(kProducts[r.product])) return true;
    // The licence is held against the first day of the quarter, not the day of the receipt. One
    // ending on 15 May 2021 still covers a receipt of 20 June in the second quarter.
    return r.type == 1 && kSuppliers[r.supplier].licenceEnd < g.dB;
}

// Works in two passes. The first sums all rows per division and product, which gives the movements
// and the decision to stop. The second sums afresh per kind and producer without the rows LeftOut
// names, since the form's body leaves out rows that the movements include.
Expected Model(const Register& g) {
    Expected e;
    // Movements per division and product over every row up to the quarter's end.
    struct Key {
        int div;
        std::string ean;
        // Division first, then bar code. The map's order becomes the order of the expected lines,
        // and they are compared by position.
        bool operator<(const Key& o) const { return div != o.div ? div < o.div : ean < o.ean; }
    };
    std::map<Key, std::pair<Totals, Totals>> moves;
    for (const GenRow& r : g.rows) {
        // Skipped before the map is touched, so a product with nothing but such rows gets no entry
        // at all.
        if (r.day > g.dE || r.type == 8) continue;
        const Product& p = kProducts[r.product];
        auto& m = moves[{r.division, p.ean}];
        AddRow(m.first, r.type, r.day < g.dB, r.amount);
        AddRow(m.second, r.type, r.day < g.dB, static_cast<__int128>(r.amount) * p.cap);
    }
    std::vector<std::pair<Key, bool>> records;  // the records that exist, in the list's order
    for (auto& [key, m] : moves) {
        Close(m.first);
        Close(m.second);
        bool any = false;
        // A record exists only when some piece figure is nonzero after rounding. A lone move of 4
        // millionths rounds to 0 and leaves none, while 5 millionths make one step and do.
        for (int i = 0; i < 9; ++i) any = any || Steps(m.first.v[i], 10) != 0;
        if (!any) continue;
        records.push_back({key, true});
        e.moves.push_back(MoveLine(kDivisions[static_cast<std::size_t>(key.div)] + key.ean, m.first, m.second));
        const __int128 open = Steps(m.first.v[kOst0], 10), close = Steps(m.first.v[kOst1], 10);
        // Balances are judged as rounded. A negative opening alone does not stop the run when the
        // closing balance comes to zero.
        if (close != 0 && (open < 0 || close < 0)) e.stops = true;
    }
    // The rows in row-key order (as text), for the deliveries.
    std::vector<const GenRow*> byKey;
    for (const GenRow& r : g.rows) byKey.push_back(&r);
    // As text, key "10" comes before "2". This order decides which invoice day is met first and so
    // the order of the deliveries below.
    std::stable_sort(byKey.begin(), byKey.end(),
                     [](const GenRow* a, const GenRow* b) { return std::to_string(a->pk) < std::to_string(b->pk); });
    for (const int form : {11, 12}) {
        // Makes the entry even when the form turns out empty, which lets the test read it with
        // at().
        std::vector<std::string>& out = e.body[form];
        for (int div = 0; div < 2; ++div) {
            // Kinds and their producers in the order of the division's records.
            std::vector<std::string> kinds;
            // Looked up by kind only. The order of the output comes from the kinds list and,
            // within a kind, from the order in which producers were first met.
            std::map<std::string, std::vector<std::string>> producers;
            for (const auto& [key, exists] : records) {
                if (key.div != div) continue;
                // Always found, because the keys were built from this same table.
                const Product* p = nullptr;
                for (const Product& q : kProducts)
                    if (key.ean == q.ean) p = &q;
                if (FormOf(p->kind) != form || !ProducerKey(*p)) continue;
                if (std::find(kinds.begin(), kinds.end(), p->kind) == kinds.end()) kinds.push_back(p->kind);
                auto& list = producers[p->kind];
                if (std::find(list.begin(), list.end(), ProducerKey(*p)) == list.end()) list.push_back(ProducerKey(*p));
            }
            for (const std::string& kind : kinds)
                for (const std::string& pid : producers[kind]) {
                    // One line can cover several products: kind 200 of producer 5 takes in both
                    // the 0.5 and the 0.75 litre bottle. Their exact volumes are summed first and
                    // rounded once, which can differ from adding up rounded figures.
                    Totals pieces, litres;
                    std::vector<const GenRow*> receipts;
                    for (const GenRow* r : byKey) {
                        const Product& p = kProducts[r->product];
                        // The null test stands before the comparison with pid, since a string must
                        // not be compared with a null pointer.
                        if (r->division != div || p.kind != kind || !ProducerKey(p) || pid != ProducerKey(p)) continue;
                        if (r->day > g.dE || r->type == 8 || LeftOut(*r, g)) continue;
                        AddRow(pieces, r->type, r->day < g.dB, r->amount);
                        AddRow(litres, r->type, r->day < g.dB, static_cast<__int128>(r->amount) * p.cap);
                        // Only receipts within the quarter become deliveries. Earlier ones are
                        // already part of the opening balance.
                        if (r->type == 1 && r->day >= g.dB) receipts.push_back(r);
                    }
                    Close(pieces);
                    Close(litres);
                    std::string line = kDivisions[static_cast<std::size_t>(div)] + " " + kind + " " + pid;
                    bool any = false;
                    for (int i = 0; i < 9; ++i) any = any || Steps(pieces.v[i], 10) != 0;
                    // Stays all zeros when no piece figure survives rounding, for instance when
                    // all the rows of the pair were left out. The line is still expected, as the
                    // movement record exists.
                    __int128 d[9] = {};
                    if (any)
                        for (int i = 0; i < 9; ++i) d[i] = Steps(litres.v[i], 1000000);
                    // The file's closing balance adds up its rounded figures.
                    d[kOst1] = d[kOst0] + d[kPrih] - d[kRash] - d[kVPost] + d[kVPok] - d[kBrak] + d[kIn] - d[kOut];
                    // Like the closing balance, both sums add the rounded figures, so the columns
                    // of the line add up exactly.
                    const __int128 in = d[kPrih] + d[kVPok] + d[kIn];
                    const __int128 outSum = d[kRash] + d[kBrak] + d[kVPost] + d[kOut];
                    // Fifteen figures for columns 6 to 20, in the order FileBody reads them. Form
                    // 11 states the receipts in two neighbouring columns and ends with a zero.
                    // Form 12 has a zero between the two and ends with the closing balance.
                    const std::vector<__int128> attrs =
                        form == 11 ? std::vector<__int128>{d[kOst0], 0, d[kPrih], d[kPrih], d[kVPok], 0, d[kIn], in,
                                                           d[kRash], d[kBrak], d[kVPost], d[kOut], outSum, d[kOst1], 0}
                                   : std::vector<__int128>{d[kOst0], 0, d[kPrih], 0, d[kPrih], d[kVPok], 0, d[kIn],
                                                           in, d[kRash], d[kBrak], d[kVPost], d[kOut], outSum, d[kOst1]};
                    for (const __int128 a : attrs) line += " " + StepsText(a);
                    out.push_back(line);
                    // Deliveries: suppliers by key, their invoice days as they first come,
                    // each day's numbers as text; volumes cut to five decimals.
                    std::set<std::string> suppliers;
                    for (const GenRow* r : receipts) suppliers.insert(kSuppliers[r->supplier].pk);
                    for (const std::string& sid : suppliers) {
                        std::vector<TDateTime> days;
                        for (const GenRow* r : receipts)
                            if (kSuppliers[r->supplier].pk == sid && std::find(days.begin(), days.end(), r->day) == days.end())
                                days.push_back(r->day);
                        for (const TDateTime day : days) {
                            std::map<std::string, __int128> numbers;
                            for (const GenRow* r : receipts)
                                if (kSuppliers[r->supplier].pk == sid && r->day == day)
                                    numbers[r->number] += static_cast<__int128>(r->amount) * kProducts[r->product].cap;
                            // A cut, not a rounding: 495000 units come out as 0.00000 here,
                            // although the totals above turn the same volume into 0.00001.
                            for (const auto& [number, vol] : numbers)
                                out.push_back("  " + sid + " " + DateToStr(day) + " " + number + " " +
                                              Five(vol, 1000000, false));
                        }
                    }
                }
        }
    }
    return e;
}

// The organisation, its reference books and division addresses, set up once; each
// register replaces the stored rows.
struct ModelOrg : test::RefOrg {
    ModelOrg() {
        st.CurOrg.Kpp0 = kDivisions[0];
        st.NowYear = kYear;
        st.CurYear = kYear;
        for (const std::string& k : kDivisions) st.SLKpp->Add(k);
        for (const Producer& p : kProducers) {
            db::Statement q(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (:P, :N, :I, :K, 1)");
            q.Bind(":P", p.pk).Bind(":N", std::string("Завод ") + p.pk).Bind(":I", p.inn).Bind(":K", kProducerKpp).Exec();
        }
        for (const Product& p : kProducts) {
            db::Statement q(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, "
                                   "SelfMade, prodkod, prodcod) VALUES (:E, :F, :N, 40, :C, 1, 0, :PI, :PK)");
            q.Bind(":E", p.ean).Bind(":F", p.kind).Bind(":N", std::string("Товар ") + p.ean);
            // The program gets the capacity as a floating-point number, while the model keeps to
            // the whole number in cap.
            q.Bind(":C", std::stod(p.capacity)).Bind(":PI", p.producerInn).Bind(":PK", kProducerKpp).Exec();
        }
        for (const Supplier& s : kSuppliers) {
            db::Statement q(Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES (:P, :N, :I, :K, 1)");
            q.Bind(":P", s.pk).Bind(":N", std::string("Оптовик ") + s.pk).Bind(":I", s.inn).Bind(":K", s.kpp).Exec();
            db::Statement l(Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, "
                                   "saler_kpp) VALUES (:P, :I, 'РА', '00123', '2020-01-01 00:00:00', :E, 'ФСРАР', :K)");
            l.Bind(":P", s.pk).Bind(":I", s.inn).Bind(":E", DateTimeToSql(s.licenceEnd)).Bind(":K", s.kpp).Exec();
        }
        Exec(Main(), "INSERT INTO self_adres (KPP, namename, Countrycode, IndexP, Codereg, City, Street, House) VALUES "
                     "('770101001', 'Магазин', '643', '101000', '77', 'Москва', 'Тверская', '1'), "
                     "('770102001', 'Склад', '643', '101001', '77', 'Москва', 'Арбат', '2')");
        Exec(Main(), "INSERT INTO self_license (ser, num, BegLic, EndLic) VALUES ('РА', '00123', "
                     "'2020-01-01 00:00:00', '2025-01-01 00:00:00')");
        // Comes after the inserts, so that the caches are filled from the reference rows just
        // written.
        LoadReferenceCaches(st, Ref(), &bar);
    }

    // Replaces the rows and moves the working quarter along with them. It touches neither the
    // lists in memory nor the movements, so loading and recomputing must follow.
    void Store(const Register& g) {
        Exec(Main(), "DELETE FROM Declaration");
        db::Transaction tx(Main());
        for (const GenRow& r : g.rows) {
            const Product& p = kProducts[r.product];
            // Rows without a counterparty get the word NULL as text, not a database null.
            std::string inn = "NULL", kpp = "";
            if (r.type == 1 || r.type == 3) {
                inn = kSuppliers[r.supplier].inn;
                kpp = kSuppliers[r.supplier].kpp;
            } else if (r.type == 6 || r.type == 7) {
                inn = kOrgInn;
                // The counterparty of a move is the organisation's other division.
                kpp = kDivisions[static_cast<std::size_t>(1 - r.division)];
            }
            db::Statement q(Main(), "INSERT INTO Declaration (PK, DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                    "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:P, :T, :R, :S, "
                                    ":N, :R, :I, :K, :E, :A, 1, '', :PI, :PK)");
            q.Bind(":P", std::to_string(r.pk)).Bind(":T", std::to_string(r.type)).Bind(":R", DateTimeToSql(r.day));
            q.Bind(":S", kDivisions[static_cast<std::size_t>(r.division)]).Bind(":N", r.number);
            // Goes in as decimal text, so the stored amount has exactly the generated six
            // decimals.
            q.Bind(":I", inn).Bind(":K", kpp).Bind(":E", p.ean).Bind(":A", AmountText(r.amount));
            q.Bind(":PI", p.producerInn).Bind(":PK", kProducerKpp).Exec();
        }
        tx.Commit();
        st.CurKvart = static_cast<std::uint16_t>(g.kvart);
        st.CurDBeg = g.dB;
        st.CurDEnd = g.dE;
        st.CurDate = g.dE;
    }
};

std::vector<std::string> ProgramMoves(const TProgramState& st) {
    std::vector<std::string> out;
    for (const auto& item : *st.SLOborotKpp) {
        const TMove& m = *item.Object;
        // Pointers in the order of the kOst0 to kOut constants. A swap here would show up as a
        // difference in nearly any register.
        const long double* p[] = {&m.dv.ost0, &m.dv.prih, &m.dv.rash, &m.dv.vozv_post, &m.dv.vozv_pokup,
                                  &m.dv.brak, &m.dv.ost1, &m.dv.move_in, &m.dv.move_out};
        const long double* d[] = {&m.dv_dal.ost0, &m.dv_dal.prih, &m.dv_dal.rash, &m.dv_dal.vozv_post,
                                  &m.dv_dal.vozv_pokup, &m.dv_dal.brak, &m.dv_dal.ost1, &m.dv_dal.move_in,
                                  &m.dv_dal.move_out};
        std::string s = item.Text;
        for (const long double* v : p) s += " " + ProgramFive(*v);
        s += " |";
        for (const long double* v : d) s += " " + ProgramFive(*v);
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> FileBody(const std::string& file) {
    std::vector<std::string> out;
    auto doc = xml::Document::ParseFile(file);
    // A marker line instead of an empty result, as an empty body is a valid expectation for a form
    // without goods.
    if (!doc) return {"<unreadable file>"};
    for (const xml::Node& div : doc->Root().Child("Документ").Children("ОбъемОборота"))
        for (const xml::Node& kind : div.Children("Оборот"))
            for (const xml::Node& pr : kind.Children("СведПроизвИмпортер")) {
                std::string line = div.Attr("КППЮЛ") + " " + kind.Attr("П000000000003") + " " + pr.Attr("ИдПроизвИмп");
                const xml::Node mv = pr.Child("Движение");
                // The two-digit column number completes the attribute name, so 6 gives
                // П100000000006.
                for (int col = 6; col <= 20; ++col) {
                    char name[32];
                    std::snprintf(name, sizeof name, "П1000000000%02d", col);
                    line += " " + mv.Attr(name);
                }
                out.push_back(line);
                for (const xml::Node& su : pr.Children("Поставщик"))
                    for (const xml::Node& d : su.Children("Поставка"))
                        out.push_back("  " + su.Attr("ИдПоставщика") + " " + d.Attr("П000000000013") + " " +
                                      d.Attr("П000000000014") + " " + d.Attr("П000000000016"));
            }
    return out;
}

std::string Diff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    std::string s;
    // Compares by position up to the longer list. One line missing in the middle therefore shows
    // all those after it as different, and the first pair is the one to look at.
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string w = i < want.size() ? want[i] : "<none>";
        const std::string g = i < got.size() ? got[i] : "<none>";
        if (w != g) s += "  rules:   " + w + "\n  program: " + g + "\n";
    }
    return s;
}

} // namespace

// For each seed the register is stored, loaded and recomputed by the program, and its movements
// are compared first. Then both forms are written to a file and read back. The steps depend on
// each other in this order.
TEST(DeclModel, RandomRegistersAgreeWithThePlainComputationOfTheRules) {
    ModelOrg org;
    test::TempDir out;
    test::FakeMessenger msg;
    FixedClock clock{EncodeDate(kYear, 12, 31)};
    int stopped = 0, declared = 0;
    constexpr std::uint32_t kSeeds = 240;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        const Register g = Generate(seed);
        const Expected e = Model(g);
        org.Store(g);
        ASSERT_TRUE(LoadRegisterRows(org.st, org.Main(), org.Ref(), &org.bar, nullptr, *org.st.SLAllDecl))
            << "seed " << seed;
        RecomputeMovements(org.st, g.dB, g.dE);
        const std::vector<std::string> moves = ProgramMoves(org.st);
        if (moves != e.moves) {
            ADD_FAILURE() << "seed " << seed << ": movements differ\n" << Diff(e.moves, moves);
            // The forms are built from these movements, so going on would only repeat the same
            // difference.
            continue;
        }
        for (const bool f11 : {true, false}) {
            tToXml src;
            src.Path = out.Path();
            src.exe_version_ = "1.0";
            // The source borrows the lists and databases of org by pointer, so they have to stay
            // in place until toXml returns.
            src.SLOstatkiKpp = org.st.SLOstatkiKpp.get();
            src.SLAllDecl_ = org.st.SLAllDecl.get();
            src.SLOborotKpp_ = org.st.SLOborotKpp.get();
            src.slkpp_ = kDivisions;
            src.que1_sql_ = &org.Main();
            src.que2_sql_ = &org.Ref();
            src.cbAllKvart = QuarterCaption(g.kvart, kYear);
            src.dB = g.dB;
            src.dE = g.dE;
            src.f11 = f11;
            src.CiKvart = g.kvart;
            src.CiYear = kYear;
            src.CurKvart = g.kvart;
            src.CurYear = kYear;
            src.NowYear_ = kYear;
            src.forg = org.st.CurOrg;
            src.forg.SelfName = "ООО Ромашка";
            src.forg.NPhone = "+7 495 000-00-00";
            src.forg.Email = "shop@example.ru";
            src.forg.Ruk = {"Иванов", "Иван", "Иванович"};
            src.forg.Buh = {"Петрова", "Мария", "Ивановна"};
            TDeclRun run(org.st, msg, clock, nullptr);
            run.toXml(src);
            if (e.stops) {
                // On a negative balance the run must end with this message and without a file
                // name, for either form.
                EXPECT_EQ(run.RezInf, kDeclMoveErrors) << "seed " << seed;
                EXPECT_TRUE(run.FileName.empty()) << "seed " << seed;
                ++stopped;
                continue;
            }
            if (run.FileName.empty()) {
                ADD_FAILURE() << "seed " << seed << ": no file: " << run.RezInf;
                continue;
            }
            ++declared;
            EXPECT_EQ(run.RezInf.find(kDeclXsdFailed), std::string::npos) << "seed " << seed;
            const std::vector<std::string> body = FileBody(run.FileName);
            const std::vector<std::string>& want = e.body.at(f11 ? 11 : 12);
            if (body != want)
                ADD_FAILURE() << "seed " << seed << (f11 ? " form 11" : " form 12") << ": body differs\n"
                              << Diff(want, body);
            std::remove(run.FileName.c_str());
        }
    }
    // Both ways of the run were taken often enough to mean something.
    EXPECT_GT(stopped, 10);
    // Of 480 runs, the 21 seeds divisible by 11 account for 42. The other 438 cannot go negative
    // and should all give a file, so both limits leave ample room.
    EXPECT_GT(declared, 200);
}
