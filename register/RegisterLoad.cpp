#include "register/RegisterLoad.h"

#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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
        const std::string key = inn + kpp;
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
        const std::string key = inn + '\x1f' + kpp;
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
        const bool found = FindProductByEan(st_, ref_, p, producerFound, true);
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
    std::unordered_map<std::string, ProductEntry> products_;
    std::unordered_map<std::string, Shared<TSaler>> looked_, plain_;
    std::unordered_set<std::string> productKeys_, salerKeys_;
    std::unordered_map<const TSaler*, Resolved<TSaler>> resolvedSalers_;
    std::unordered_map<const TProduction*, ResolvedProduct> resolvedProducts_;
};

} // namespace

bool LoadRegisterRows(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                      const std::function<void(const std::string&)>& label, TRowList& rows) {
    if (label) label(kLoadingDeclaration);
    FixDeclAmount(main);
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

        db::Statement q(main,
                        "SELECT DISTINCT PK, SELFKPP, EAN13 AS EAN, AMOUNT, DECLTYPE, SALERINN, SALERKPP, REPORTDATE, "
                        "DECLNUMBER, DECLDATE, TM FROM Declaration WHERE ReportDate >= :B AND ReportDate < :E "
                        "ORDER BY DeclDate");
        q.Bind(":B", start).Bind(":E", end);
        TDeclaration row;
        long long done = 0;
        int lastPos = -1;
        while (q.Step()) {
            anyRecord = true;
            NullDecl(st, row);
            row.pk = q.Text(0);
            row.SelfKpp = q.Text(1);
            const std::string ean = FixedText<13>(q.Text(2)).str();
            row.Amount = StrToFloatAny(q.Text(3));
            row.TypeDecl = RowType(q.Text(4));
            const std::string inn = FixedText<12>(q.Text(5)).str(), kpp = FixedText<9>(q.Text(6)).str();
            row.RepDate = SqlDate(q.Text(7));
            row.DeclNum = q.Text(8);
            row.DeclDate = SqlDate(q.Text(9));
            row.TM = q.Text(10);

            refs.Product(row, ean);
            if (row.TypeDecl == 1 || row.TypeDecl == 3) refs.LookedUpSaler(row, inn, kpp);
            else refs.PlainSaler(row, inn, kpp);
            if (row.TypeDecl != 8) {
                std::string key = row.pk.str();
                rows.Add(std::move(key), new TDecl_Obj{std::move(row)});
            }

            ++done;
            if (bar && total > 0) {
                const int pos = static_cast<int>(done * 100 / total);
                if (pos != lastPos) {
                    StepProgress(*bar, done, total);
                    lastPos = pos;
                }
            }
        }

        // Net quantity per product and division of everything before the window.
        std::map<std::pair<std::string, std::string>, long double> nets;
        {
            db::Statement o(main,
                            "SELECT EAN13, SELFKPP, AMOUNT, DECLTYPE FROM Declaration WHERE ReportDate < :B "
                            "ORDER BY EAN13, SELFKPP");
            o.Bind(":B", start);
            while (o.Step()) {
                anyRecord = true;
                const int sign = TypeSign(RowType(o.Text(3)));
                if (!sign) continue;
                nets[{o.Text(0), o.Text(1)}] += sign * StrToFloatAny(o.Text(2));
            }
        }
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
