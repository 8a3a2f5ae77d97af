#include "register/RegisterLoad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "platform/text/Text.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"

namespace dh {

TDateTime LoadWindowStart(const TProgramState& st) {
    return st.CurKvart == 1 ? EncodeDate(st.NowYear - 1, 10, 1) : EncodeDate(st.NowYear, 1, 1);
}

TDateTime OpeningCutOff(const TProgramState& st) { return IncDay(LoadWindowStart(st), -1); }

namespace {

// A net this close to zero is rounding left over from decimal amounts, not a balance.
constexpr long double kNetEpsilon = 0.000001L;

TDateTime SqlDate(const std::string& text) { return SqlToDateTime(text).value_or(0); }

// DeclType is the one-character text of the number; anything else is no row type.
int RowType(const std::string& text) {
    int v = 0;
    if (text.empty() || text.size() > 2) return -1;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Resolves the products and suppliers of one load (or one re-resolution), once per key:
// every row of a product points at the same record, so a million rows hold a few
// thousand records, and the caches are asked once per key instead of once per row.
class RowReferences {
public:
    RowReferences(TProgramState& st, db::Database& ref) : st_(st), ref_(ref) {
        if (!st_.SLDeclProduction) st_.SLDeclProduction = std::make_unique<KeyedList<TProduction_Obj>>(true);
        if (!st_.SLDeclSaler) st_.SLDeclSaler = std::make_unique<KeyedList<TSaler_Obj>>(true);
        for (const auto& it : *st_.SLDeclProduction) productKeys_.insert(text::UpperCase(it.Text));
        for (const auto& it : *st_.SLDeclSaler) salerKeys_.insert(text::UpperCase(it.Text));
    }

    // The product of `ean`; the row takes its form and volume when it is known.
    void Product(TDeclaration& row, const std::string& ean) {
        auto it = products_.find(ean);
        if (it == products_.end()) it = products_.emplace(ean, LookUpProduct(ean)).first;
        ApplyProduct(row, it->second);
    }

    // The supplier of a receipt or a return to supplier, looked up by INN and KPP.
    void LookedUpSaler(TDeclaration& row, const std::string& inn, const std::string& kpp) {
        const bool skip = (inn == "NULL" && kpp.empty()) || (kpp == "NULL" && inn.empty());
        if (skip) {
            PlainSaler(row, inn, kpp);
            return;
        }
        // One buffer for the keys: most rows find their supplier, and need no key of their own.
        std::string& key = keyBuffer_;
        key.assign(inn).append(kpp);
        auto it = looked_.find(key);
        if (it == looked_.end()) {
            TSaler s;
            NullSaler(st_, s);
            s.sInn = inn;
            s.sKpp = kpp;
            bool licence = false;
            if (FindSalerByInnKpp(st_, ref_, s, licence, true, false)) RememberSaler(key, s);
            it = looked_.emplace(key, Shared<TSaler>(std::move(s))).first;
        }
        row.sal = it->second;
    }

    // The INN and KPP the row's writer stored, not looked up.
    void PlainSaler(TDeclaration& row, const std::string& inn, const std::string& kpp) {
        std::string& key = keyBuffer_;
        key.assign(inn).append(1, '\x1f').append(kpp);
        auto it = plain_.find(key);
        if (it == plain_.end()) {
            TSaler s;
            NullSaler(st_, s);
            s.sInn = inn;
            s.sKpp = kpp;
            it = plain_.emplace(key, Shared<TSaler>(std::move(s))).first;
        }
        row.sal = it->second;
    }

    // Second look-ups for ResolveUnknownReferences, one per distinct record.
    void ResolveSaler(TDeclaration& row) {
        const TSaler* was = &row.sal.get();
        auto it = resolvedSalers_.find(was);
        if (it == resolvedSalers_.end()) {
            TSaler s = row.sal.get();
            bool licence = false;
            if (FindSalerByInnKpp(st_, ref_, s, licence, true, false)) RememberSaler(s.sInn + s.sKpp.str(), s);
            it = resolvedSalers_.emplace(was, Resolved<TSaler>{row.sal, Shared<TSaler>(std::move(s))}).first;
        }
        row.sal = it->second.now;
    }
    void ResolveProduct(TDeclaration& row) {
        const TProduction* was = &row.product.get();
        auto it = resolvedProducts_.find(was);
        if (it == resolvedProducts_.end()) {
            ProductEntry e = LookUpProduct(row.product->EAN13.str());
            // A product still unknown has no producer INN and KPP: inserting a producer
            // under empty ones would only add a blank reference row.
            if (e.found && e.record->prod.pName.str() == kProducerNotFound && !e.record->prod.pInn.empty()) {
                TProduction p = e.record.get();
                FindProducerByInnKpp(st_, ref_, p.prod, true, true);
                e.record = std::move(p);
            }
            it = resolvedProducts_.emplace(was, ResolvedProduct{row.product, std::move(e)}).first;
        }
        ApplyProduct(row, it->second.now);
    }

private:
    struct ProductEntry {
        Shared<TProduction> record;
        bool found = false;
    };
    // `was` keeps the old record alive so that its address cannot be reused by a new one
    // while the memo is keyed by it.
    template <class T>
    struct Resolved {
        Shared<T> was;
        Shared<T> now;
    };
    struct ResolvedProduct {
        Shared<TProduction> was;
        ProductEntry now;
    };

    ProductEntry LookUpProduct(const std::string& ean) {
        TProduction p;
        p.EAN13 = ean;
        bool producerFound = false;
        const bool found = FindProductByEan(st_, ref_, p, producerFound, true, productIndex_);
        // The look-up fills ProductNameF from name, strength and capacity already.
        if (found) {
            if (productKeys_.insert(text::UpperCase(p.EAN13.str())).second)
                st_.SLDeclProduction->Add(p.EAN13.str(), new TProduction_Obj{p});
        }
        return ProductEntry{Shared<TProduction>(std::move(p)), found};
    }

    static void ApplyProduct(TDeclaration& row, const ProductEntry& e) {
        row.product = e.record;
        if (e.found) {
            row.forma = FormOfProductCode(e.record->FNSCode.str());
            row.Vol = row.Amount * 0.1L * e.record->Capacity;
        }
    }

    void RememberSaler(const std::string& key, const TSaler& s) {
        if (salerKeys_.insert(text::UpperCase(key)).second) st_.SLDeclSaler->Add(key, new TSaler_Obj{s});
    }

    TProgramState& st_;
    db::Database& ref_;
    ProductCacheIndex productIndex_;
    std::string keyBuffer_;
    std::unordered_map<std::string, ProductEntry> products_;
    std::unordered_map<std::string, Shared<TSaler>> looked_, plain_;
    std::unordered_set<std::string> productKeys_, salerKeys_;
    std::unordered_map<const TSaler*, Resolved<TSaler>> resolvedSalers_;
    std::unordered_map<const TProduction*, ResolvedProduct> resolvedProducts_;
};

} // namespace

namespace {

// Where a row falls against the load window, decided by the database's own comparison of
// the stored report date with the window's bounds.
enum RowPlace { kBeforeWindow = 0, kInWindow = 1, kOutside = 2 };

// The place of a DeclDate value in the database's ORDER BY: NULL first, then numbers,
// then texts, then blobs.
enum DateClass { kDateNull = 0, kDateNumber = 1, kDateText = 2, kDateBlob = 3 };

// A row's DeclDate as ORDER BY compares it. The usual "YYYY-MM-DD HH:MM:SS" text is kept
// as its fourteen digits, whose numeric order is the text's byte order; anything else
// keeps its text aside.
struct DateKey {
    std::int64_t digits = 0;  // canonical text only
    double number = 0;        // kDateNumber
    int odd = -1;             // index of the text aside, -1 for canonical text
    int cls = kDateNull;
};

bool CanonicalDigits(const std::string& t, std::int64_t& out) {
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == 4 || i == 7 || i == 10 || i == 13 || i == 16) continue;
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
    }
    out = v;
    return true;
}

std::string CanonicalText(std::int64_t d) {
    char b[20];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(d / 10000000000LL),
                  static_cast<int>(d / 100000000LL % 100), static_cast<int>(d / 1000000LL % 100),
                  static_cast<int>(d / 10000LL % 100), static_cast<int>(d / 100LL % 100), static_cast<int>(d % 100));
    return b;
}

// A window row read by the scan, resolved against the references once the rows are in
// DeclDate order, so that the caches fill in the same order as the rows are listed.
struct PendingRow {
    DateKey key;
    std::unique_ptr<TDecl_Obj> obj;
    std::string ean, inn, kpp;
};

} // namespace

bool LoadRegisterRows(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                      const std::function<void(const std::string&)>& label, TRowList& rows) {
    if (label) label(kLoadingDeclaration);
    rows.Clear();
    rows.SetOwnsObjects(true);

    const TDateTime windowStart = LoadWindowStart(st);
    const TDateTime windowEnd = EncodeDate(st.NowYear + 1, 1, 1);
    const TDateTime cutOff = OpeningCutOff(st);
    // Text comparison of stored dates: "< window start" takes the whole cut-off day, so a
    // row reported late on 31.12 is carried in the opening rows rather than lost to both
    // the window and the opening balance.
    const std::string start = DateTimeToSql(windowStart), end = DateTimeToSql(windowEnd);

    bool anyRecord = false;
    try {
        RowReferences refs(st, ref);
        long long total = 0;
        if (bar) {
            db::Statement c(main, "SELECT COUNT(*) FROM Declaration WHERE ReportDate >= :B AND ReportDate < :E");
            c.Bind(":B", start).Bind(":E", end);
            if (c.Step()) total = c.Int(0);
            ResetProgress(*bar);
        }

        // One pass over the table in storage order does the work of three: the window's
        // rows, the nets before the window, and the check for amounts written with a point.
        // Most of a working year's table lies in the window, so reading it through the
        // date index would fetch nearly every page at random, several times over.
        // Room for every row up front, so that growing does not move the rows read so far;
        // the largest key bounds the row count, and pages never written cost no memory.
        std::vector<PendingRow> pending;
        {
            db::Statement m(main, "SELECT MAX(PK) FROM Declaration");
            if (m.Step()) pending.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(m.Int(0), 0, 1 << 24)));
        }
        std::vector<std::string> oddDates;
        // Net quantity per product and division of everything before the window, summed
        // in storage order.
        std::map<std::pair<std::string, std::string>, long double> nets;
        auto scan = [&](bool stopAtPoint) {
            pending.clear();
            oddDates.clear();
            nets.clear();
            anyRecord = false;
            db::Statement q(main,
                            "SELECT PK, SELFKPP, EAN13, AMOUNT, DECLTYPE, SALERINN, SALERKPP, REPORTDATE, "
                            "DECLNUMBER, DECLDATE, TM, "
                            "CASE WHEN ReportDate >= :B AND ReportDate < :E THEN 1 WHEN ReportDate < :B THEN 0 "
                            "ELSE 2 END, "
                            "CASE typeof(DECLDATE) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 WHEN 'real' THEN 1 "
                            "WHEN 'text' THEN 2 ELSE 3 END "
                            "FROM Declaration NOT INDEXED");
            q.Bind(":B", start).Bind(":E", end);
            while (q.Step()) {
                const std::string amount = q.Text(3);
                if (stopAtPoint && amount.find('.') != std::string::npos) return false;
                const int place = static_cast<int>(q.Int(11));
                if (place == kOutside) continue;
                anyRecord = true;
                if (place == kBeforeWindow) {
                    const int sign = TypeSign(RowType(q.Text(4)));
                    if (sign) nets[{q.Text(2), q.Text(1)}] += sign * StrToFloatAny(amount);
                    continue;
                }
                PendingRow p;
                p.obj = std::make_unique<TDecl_Obj>();
                TDeclaration& row = p.obj->Data;
                NullDecl(st, row);
                row.pk = q.Text(0);
                row.SelfKpp = q.Text(1);
                p.ean = FixedText<13>(q.Text(2)).str();
                row.Amount = StrToFloatAny(amount);
                row.TypeDecl = RowType(q.Text(4));
                p.inn = FixedText<12>(q.Text(5)).str();
                p.kpp = FixedText<9>(q.Text(6)).str();
                row.RepDate = SqlDate(q.Text(7));
                row.DeclNum = q.Text(8);
                std::string declDate = q.Text(9);
                row.DeclDate = SqlDate(declDate);
                row.TM = q.Text(10);
                p.key.cls = static_cast<int>(q.Int(12));
                if (p.key.cls == kDateNumber) p.key.number = q.Double(9);
                else if (p.key.cls != kDateNull && (p.key.cls != kDateText || !CanonicalDigits(declDate, p.key.digits))) {
                    p.key.odd = static_cast<int>(oddDates.size());
                    oddDates.push_back(std::move(declDate));
                }
                pending.push_back(std::move(p));
            }
            return true;
        };
        if (!scan(true)) {
            FixDeclAmount(main);
            scan(false);
        }

        // The rows' DeclDate order; equal dates keep the storage order.
        std::vector<std::uint32_t> order(pending.size());
        bool allCanonical = true;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            order[i] = static_cast<std::uint32_t>(i);
            allCanonical = allCanonical && pending[i].key.cls == kDateText && pending[i].key.odd < 0;
        }
        if (allCanonical) {
            // The keys beside their positions, so that the sort does not chase the rows.
            std::vector<std::pair<std::int64_t, std::uint32_t>> keyed(pending.size());
            for (std::size_t i = 0; i < pending.size(); ++i)
                keyed[i] = {pending[i].key.digits, static_cast<std::uint32_t>(i)};
            std::sort(keyed.begin(), keyed.end());
            for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
        } else {
            auto keyText = [&](const DateKey& k) {
                return k.odd >= 0 ? oddDates[static_cast<std::size_t>(k.odd)] : CanonicalText(k.digits);
            };
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                const DateKey &x = pending[a].key, &y = pending[b].key;
                if (x.cls != y.cls) return x.cls < y.cls;
                switch (x.cls) {
                case kDateNull: return false;
                case kDateNumber: return x.number < y.number;
                default:
                    if (x.odd < 0 && y.odd < 0) return x.digits < y.digits;
                    return keyText(x) < keyText(y);
                }
            });
        }

        rows.Reserve(static_cast<int>(pending.size()));
        long long done = 0;
        int lastPos = -1;
        for (std::uint32_t i : order) {
            PendingRow& p = pending[i];
            TDeclaration& row = p.obj->Data;
            refs.Product(row, p.ean);
            if (row.TypeDecl == 1 || row.TypeDecl == 3) refs.LookedUpSaler(row, p.inn, p.kpp);
            else refs.PlainSaler(row, p.inn, p.kpp);
            if (row.TypeDecl != 8) {
                std::string key = row.pk.str();
                rows.Add(std::move(key), p.obj.release());
            }
            p.obj.reset();

            ++done;
            if (bar && total > 0) {
                const int pos = static_cast<int>(done * 100 / total);
                if (pos != lastPos) {
                    StepProgress(*bar, done, total);
                    lastPos = pos;
                }
            }
        }
        std::vector<PendingRow>().swap(pending);
        std::vector<std::uint32_t>().swap(order);

        TDeclaration row;
        for (const auto& [key, net] : nets) {
            if (net <= kNetEpsilon && net >= -kNetEpsilon) continue;
            NullDecl(st, row);
            row.pk = kOpeningRowKey;
            row.TypeDecl = 1;
            row.SelfKpp = key.second;
            row.Amount = net;
            row.RepDate = cutOff;
            row.DeclDate = cutOff;
            row.DeclNum = kOpeningDeclNum;
            row.TM.clear();
            refs.Product(row, FixedText<13>(key.first).str());
            refs.LookedUpSaler(row, kCarriedSalerInn, kCarriedSalerKpp);
            rows.Add(kOpeningRowKey, new TDecl_Obj{std::move(row)});
        }
        if (bar) FinishProgress(*bar);
    } catch (const std::exception&) {
        return false;
    }
    return anyRecord;
}

namespace {

// SameText on the keys, without folding the usual all-digit keys.
std::string FoldKey(const std::string& key) {
    for (unsigned char c : key)
        if (c >= 0x80 || (c >= 'a' && c <= 'z')) return text::UpperCase(key);
    return key;
}

} // namespace

void LoadOstOldAcz(TProgramState& st, db::Database& main) {
    FreeStringList(st.SLOstOldAcz);
    st.SLOstOldAcz = std::make_unique<KeyedList<TOst_Obj>>(true);
    auto& list = *st.SLOstOldAcz;
    try {
        db::Statement q(main, "SELECT * FROM Declaration WHERE DeclType = '8' AND ReportDate >= :B AND ReportDate < :E");
        // The whole of 31.12 belongs to the year, whatever the time stored with it.
        q.Bind(":B", DateTimeToSql(EncodeDate(st.NowYear, 1, 1)))
            .Bind(":E", DateTimeToSql(EncodeDate(st.NowYear + 1, 1, 1)));
        while (q.Step()) {
            const long double value = StrToFloatAny(q.Text("Amount"));
            if (value == 0) continue;
            auto* o = new TOst_Obj;
            o->Data.PK = q.Text("PK");
            o->Data.Value = value;
            o->Data.DateOst = SqlDate(q.Text("DeclDate"));
            list.Add(q.Text("SelfKPP") + q.Text("EAN13"), o);
        }
    } catch (const std::exception&) {
        // The balances read so far stay.
    }
    if (list.Empty() || !st.SLAllDecl) return;

    // FindOstOldAcz's answer for every key and second, built once instead of a scan of the
    // list per sale row.
    std::map<std::pair<std::string, TDateTime>, int> first;
    for (int i = 0; i < list.Count(); ++i)
        if (const TOst_Obj* o = list.Objects(i))
            first.emplace(std::make_pair(FoldKey(list.Strings(i)), RoundToSecond(o->Data.DateOst)), i);

    TDeclaration blank;
    NullDecl(st, blank);
    for (auto& item : *st.SLAllDecl) {
        if (!item.Object) continue;
        TDeclaration& row = item.Object->Data;
        if (row.TypeDecl == 2) {
            auto it = first.find({FoldKey(row.SelfKpp + row.product->EAN13.str()), RoundToSecond(row.DeclDate)});
            if (it != first.end()) {
                TOstOldAcz ost = list.Objects(it->second)->Data;
                ost.PK_EAN = row.pk.str();
                row.Ost = std::move(ost);
                continue;
            }
        }
        row.Ost = blank.Ost;
    }
}

void ResolveUnknownReferences(TProgramState& st, db::Database& ref) {
    if (!st.SLAllDecl) return;
    RowReferences refs(st, ref);
    for (auto& item : *st.SLAllDecl) {
        if (!item.Object) continue;
        TDeclaration& row = item.Object->Data;
        if ((row.TypeDecl == 1 || row.TypeDecl == 3) && row.sal->sName.str() == kSalerNotFound) refs.ResolveSaler(row);
        // The producer's second look-up starts with the product's, so a row lacking both
        // is looked up once.
        if (row.product->prod.pName.str() == kProducerNotFound || row.product->Productname.str() == kProductNotFound)
            refs.ResolveProduct(row);
    }
}

} // namespace dh
