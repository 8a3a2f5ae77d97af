#include "declarations/Form78.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "core/Comparers.h"
#include "core/GlobalUtils.h"
#include "core/OrgDatabase.h"
#include "core/WorkingPeriod.h"
#include "declarations/XsdCheck.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RowChecks.h"

namespace dh {

namespace {

constexpr const char* kPlaceholderSalerInn = "1234567894";

const std::string& RowKind(const TDeclaration& r) { return r.product->FNSCode.str(); }

const std::string& MoveKind(const TMove& m) { return m.FNS.empty() ? m.product->FNSCode.str() : m.FNS.str(); }

// Skipped-data and similar lists take each exact line once.
void AddOnce(TStringList& list, const std::string& line) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.Strings(i) == line) return;
    list.Add(line);
}

void AddDistinct(std::vector<std::string>& v, const std::string& s) {
    if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
}

template <class Pred>
void FilterRows(const TRowList& SL, TRowList& out, Pred keep) {
    ClearSL(out);
    out.SetOwnsObjects(true);
    for (int i = 0; i < SL.Count(); ++i) {
        const TDecl_Obj* o = SL.Objects(i);
        if (o && keep(o->Data)) out.Add(SL.Strings(i), new TDecl_Obj{o->Data});
    }
}

template <class Pred>
void FilterMoves(const TMoveList& SL, TMoveList& out, Pred keep) {
    // The filtered list only refers to the source's records.
    out.SetOwnsObjects(false);
    out.Clear();
    for (int i = 0; i < SL.Count(); ++i) {
        TMove* m = SL.Objects(i);
        if (m && keep(*m)) out.Add(SL.Strings(i), m);
    }
}

std::string Volume5(long double v, char sep) {
    std::string s = FormatDeclVolume(v);
    if (sep != '.')
        for (char& c : s)
            if (c == '.') c = sep;
    return s;
}

bool InQuarter(const TDeclaration& r, TDateTime dB, TDateTime dE) { return DayInPeriod(r.RepDate, dB, dE); }

// Texts without lower-case or non-ASCII letters compare case-insensitively byte by byte;
// the general comparison decodes both texts on every call.
bool PlainText(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80 || (c >= 'a' && c <= 'z')) return false;
    return true;
}

bool TextLess(const std::string& a, const std::string& b) {
    if (PlainText(a) && PlainText(b)) return a < b;
    return text::CompareText(a, b) < 0;
}

// The order of the builder's row list: row key as text, case-insensitive.
bool RowKeyLess(const TDeclaration& a, const TDeclaration& b) { return TextLess(a.pk.str(), b.pk.str()); }
bool RowObjKeyLess(const TDecl_Obj* a, const TDecl_Obj* b) { return RowKeyLess(a->Data, b->Data); }

// A plain text of at most eight bytes as a number in the same order (zero bytes pad the
// end, and a text holds none, so a prefix comes first).
bool ShortPlainKey(const std::string& s, std::uint64_t& key) {
    if (s.size() > 8 || !PlainText(s)) return false;
    key = 0;
    for (std::size_t i = 0; i < 8; ++i) key = (key << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return true;
}

// Stable sort by row key; the usual numeric keys go through their numbers.
void SortByRowKey(std::vector<TDecl_Obj*>& rows) {
    struct Keyed {
        std::uint64_t key;
        TDecl_Obj* row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (TDecl_Obj* o : rows) {
        std::uint64_t k = 0;
        if (!ShortPlainKey(o->Data.pk.str(), k)) {
            std::stable_sort(rows.begin(), rows.end(), RowObjKeyLess);
            return;
        }
        keyed.push_back({k, o});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].row;
}

// Suppliers of the reference section from rows taken in any order: each supplier key
// once, with the record of its first row in row-key order, the keys in that order and then
// sorted as numbers.
class SupplierCollector {
public:
    explicit SupplierCollector(bool f11) : f11_(f11) {}

    void Take(const TDeclaration& r) {
        if (r.TypeDecl != 1 && r.TypeDecl != 3) return;
        if (r.forma != (f11_ ? 11 : 12)) return;
        const TSaler& sal = r.sal;
        if (sal.sName == kSalerNotFound || sal.sInn == kPlaceholderSalerInn) return;
        if (!tForm7_8::InDecl(RowKind(r), f11_)) return;
        auto [it, added] = at_.emplace(sal.sId.str(), first_.size());
        if (added)
            first_.push_back(&r);
        else if (RowKeyLess(r, *first_[it->second]))
            first_[it->second] = &r;
    }

    void Into(TSalerList& SLPost) {
        ClearSL(SLPost);
        SLPost.SetOwnsObjects(true);
        std::stable_sort(first_.begin(), first_.end(),
                         [](const TDeclaration* a, const TDeclaration* b) { return RowKeyLess(*a, *b); });
        for (const TDeclaration* r : first_) {
            const TSaler& sal = r->sal;
            SLPost.Add(sal.sId.str(), new TSaler_Obj{sal});
        }
        SLPost.CustomSort(CompNumAsc<TSaler_Obj>);
    }

private:
    bool f11_;
    std::unordered_map<std::string, std::size_t> at_;
    std::vector<const TDeclaration*> first_;
};

}  // namespace

tForm7_8::tForm7_8(const Clock& clock) : clock_(clock) {}

bool tForm7_8::InDecl(const std::string& grup, bool form11) {
    if (grup.empty()) return false;
    return FormOfProductCode(grup) == (form11 ? 11 : 12);
}

bool tForm7_8::NoErrRowDel(const TDeclaration& decl, TStringList& SLErr) const {
    const TProducer& pr = decl.product->prod;
    if (pr.pName == kProducerNotFound) {
        AddOnce(SLErr, "Строки с производителем  ИНН " + pr.pInn.str() + " КПП " + pr.pKpp.str() +
                           " не войдут в декларацию  ввиду отсутствия данных в справочнике");
        return true;
    }
    if (decl.product->Productname == kProductNotFound) {
        AddOnce(SLErr, "Строки с продукцией  EAN13 " + decl.product->EAN13.str() +
                           " не войдут в декларацию  ввиду отсутствия данных в справочнике");
        return true;
    }
    if (decl.TypeDecl != 1) return false;
    const TSaler& s = decl.sal;
    if (s.sName == kSalerNotFound) {
        AddOnce(SLErr, "Строки с поставщиком  ИНН " + s.sInn.str() + " КПП " + s.sKpp.str() +
                           " не войдут в декларацию  ввиду отсутствия данных в справочнике");
        return true;
    }
    // The balance transfer's own supplier carries a licence that ran out long ago; its
    // receipts are moves inside the organisation, as the row checks treat them.
    if (!IsTransferSaler(s) && DateOf(s.lic.dEnd) < DateOf(Src.dB)) {
        AddOnce(SLErr, "Строки с поставщиком  ИНН " + s.sInn.str() + " КПП " + s.sKpp.str() + " " + s.sName.str() +
                           "  не войдут в декларацию ввиду истекшей или отсутствующей лцензии (" +
                           DateToStr(s.lic.dEnd) + ")");
        return true;
    }
    return false;
}

void tForm7_8::UsableRows(TStringList& SLErr, TDateTime dB, TDateTime dE,
                          const std::function<void(TDecl_Obj*)>& take) const {
    if (!Src.SLAllDecl_) return;
    const TRowList& all = *Src.SLAllDecl_;
    const TDateTime first = DateOf(dB), last = DateOf(dE);
    struct LeftOut {
        const TDeclaration* row;
        std::string line;
    };
    std::vector<LeftOut> left;
    TStringList scratch;
    for (int i = 0; i < all.Count(); ++i) {
        PrefetchRowAhead(all, i);
        TDecl_Obj* o = all.Objects(i);
        if (!o) continue;
        const TDeclaration& r = o->Data;
        const TDateTime d = DateOf(r.RepDate);
        if (d > last) continue;
        if (d >= first && NoErrRowDel(r, scratch)) {
            left.push_back({&r, scratch.Count() > 0 ? scratch.Strings(0) : std::string()});
            scratch.Clear();
            continue;
        }
        take(o);
    }
    // The lines in row-key order, each once, as a walk over the sorted rows adds them.
    std::stable_sort(left.begin(), left.end(),
                     [](const LeftOut& a, const LeftOut& b) { return RowKeyLess(*a.row, *b.row); });
    for (const LeftOut& l : left) AddOnce(SLErr, l.line);
}

void tForm7_8::GetDataDecl(TRowList& SL, TStringList& SLErr, TDateTime dB, TDateTime dE) const {
    ClearSL(SL);
    SL.SetOwnsObjects(true);
    // The program's list is only read: the row-key order is that of the copies.
    std::vector<TDecl_Obj*> rows;
    UsableRows(SLErr, dB, dE, [&](TDecl_Obj* o) { rows.push_back(o); });
    SortByRowKey(rows);
    for (const TDecl_Obj* o : rows) SL.Add(o->Data.pk.str(), new TDecl_Obj{o->Data});
}

void tForm7_8::GetAllProizv(const TMoveList& SL, TProducerList& SLPr, bool f11) {
    ClearSL(SLPr);
    SLPr.SetOwnsObjects(true);
    std::unordered_set<std::string> known;
    for (int i = 0; i < SL.Count(); ++i) {
        const TMove* m = SL.Objects(i);
        if (!m || !InDecl(MoveKind(*m), f11)) continue;
        const TProducer& p = m->product->prod;
        if (p.pName == kProducerNotFound) continue;
        if (known.insert(p.pId.str()).second) SLPr.Add(p.pId.str(), new TProducer_Obj{p});
    }
    SLPr.CustomSort(CompNumAsc<TProducer_Obj>);
}

void tForm7_8::GetAllSaler(const TRowList& SL, TSalerList& SLPost, TStringList& /*SalErr*/, bool f11) {
    SupplierCollector suppliers(f11);
    for (int i = 0; i < SL.Count(); ++i)
        if (const TDecl_Obj* o = SL.Objects(i)) suppliers.Take(o->Data);
    suppliers.Into(SLPost);
}

void tForm7_8::GetMinusOst(std::string& /*sErr*/, const TMoveList& SLOst) {
    masErr.fill(0);
    for (int i = 0; i < SLOst.Count(); ++i) {
        const TMove* m = SLOst.Objects(i);
        if (!m) continue;
        if (m->dv.ost0 < 0) ++masErr[5];
        if (m->dv.ost1 < 0) ++masErr[6];
    }
}

bool tForm7_8::IsMassErr() const {
    return std::any_of(masErr.begin(), masErr.end(), [](int v) { return v > 0; });
}

void tForm7_8::GetDataKPPXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return r.SelfKpp == s; });
}
void tForm7_8::GetDataGroupXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return RowKind(r) == s; });
}
void tForm7_8::GetDataProizvXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return r.product->prod.pId == s; });
}
void tForm7_8::GetDataSalXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return r.sal->sId == s; });
}
void tForm7_8::GetDataNaclXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return r.DeclNum == s; });
}
void tForm7_8::GetDataXML(const std::string& s, const TRowList& SL, TRowList& SLFiltr) {
    FilterRows(SL, SLFiltr, [&](const TDeclaration& r) { return DateToStr(r.DeclDate) == s; });
}
void tForm7_8::GetDataOKPPXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr) {
    FilterMoves(SL, SLFiltr, [&](const TMove& m) { return m.SelfKpp == s; });
}
void tForm7_8::GetDataOGroupXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr) {
    FilterMoves(SL, SLFiltr, [&](const TMove& m) { return MoveKind(m) == s; });
}
void tForm7_8::GetDataOProizvXML(const std::string& s, const TMoveList& SL, TMoveList& SLFiltr) {
    FilterMoves(SL, SLFiltr, [&](const TMove& m) { return m.product->prod.pId == s; });
}

std::unique_ptr<TMove> tForm7_8::DvizenieOneEAN(TRowList& SL, TDateTime d1, TDateTime d2) {
    return dh::DvizenieOneEAN(SL, d1, d2);
}

bool tForm7_8::MinusMove(const TMove& dv) {
    const TDvizenie& d = dv.dv;
    return d.ost0 < 0 || d.prih < 0 || d.rash < 0 || d.vozv_post < 0 || d.vozv_pokup < 0 || d.brak < 0 || d.ost1 < 0;
}

std::string tForm7_8::GenErr(const TMove& dv) {
    const TDvizenie& d = dv.dv_dal;
    auto v = [](long double x) { return Volume5(x, ','); };
    return "Остаток на НП = " + v(d.ost0) + " Приход = " + v(d.prih) + " Расход = " + v(d.rash) +
           " Возвр.пост. = " + v(d.vozv_post) + " Возвр.покуп. = " + v(d.vozv_pokup) + " Брак = " + v(d.brak) +
           " Движение (-) = " + v(d.move_out) + " Движение (+) = " + v(d.move_in) + " Остаток на КП = " + v(d.ost1);
}

long double tForm7_8::OborotDate(TDateTime d, const TRowList& SL) {
    const TDateTime day = DateOf(d);
    long double sum = 0;
    for (int i = 0; i < SL.Count(); ++i) {
        const TDecl_Obj* o = SL.Objects(i);
        if (!o || o->Data.TypeDecl != 1 || DateOf(o->Data.DeclDate) != day) continue;
        sum += o->Data.product->Capacity * 0.1L * o->Data.Amount;
    }
    return sum;
}

std::string tForm7_8::GetKPPAdres(db::Database* DBQ, const std::string& kpp, TOrgAdres& adr) {
    bool failed = false;
    return GetKPPAdres(DBQ, kpp, adr, failed);
}

std::string tForm7_8::GetKPPAdres(db::Database* DBQ, const std::string& kpp, TOrgAdres& adr, bool& failed) {
    adr = TOrgAdres{};
    failed = false;
    if (!DBQ || !DBQ->IsOpen()) {
        failed = true;
        return "Null";
    }
    try {
        db::Statement q(*DBQ, "SELECT * FROM self_adres WHERE KPP = :KPP ORDER BY KPP LIMIT 1");
        q.Bind(":KPP", kpp);
        if (!q.Step()) return "";
        adr.kpp = q.Text("KPP");
        adr.name = q.Text("namename");
        adr.kod_str = q.Text("Countrycode");
        adr.postindex = q.Text("IndexP");
        adr.kod_reg = q.Text("Codereg");
        adr.raion = q.Text("Raipo");
        adr.gorod = q.Text("City");
        adr.naspunkt = q.Text("NasPunkt");
        adr.ulica = q.Text("Street");
        adr.dom = q.Text("House");
        adr.korpus = q.Text("Struct");
        adr.litera = q.Text("ABC");
        adr.kvart = q.Text("Quart");
        return adr.name;
    } catch (const db::DbError&) {
        adr = TOrgAdres{};
        failed = true;
        return "Null";
    }
}

std::vector<TLic> tForm7_8::GetSelfLicenses(db::Database* DBQ) {
    std::vector<TLic> out;
    if (!DBQ || !DBQ->IsOpen()) return out;
    try {
        db::Statement q(*DBQ, "SELECT DISTINCT ser, num, BegLic, EndLic FROM self_license");
        while (q.Step()) {
            TLic l;
            l.SerLic = q.Text("ser");
            l.NumLic = q.Text("num");
            l.BegLic = SqlToDateTime(q.Text("BegLic")).value_or(0);
            l.EndLic = SqlToDateTime(q.Text("EndLic")).value_or(0);
            out.push_back(l);
        }
    } catch (const db::DbError&) {
        out.clear();
    }
    return out;
}

bool tForm7_8::FindErrXSD(const std::string& fXML, bool f11, bool /*f43*/, std::string& sErr) const {
    return dh::FindErrXSD(fXML, f11, sErr);
}

bool tForm7_8::CleanRepProducer(db::Database* DBQ) { return DBQ && DBQ->IsOpen() && dh::CleanRepProducer(*DBQ); }

bool tForm7_8::ValidOrgname(const std::string& s) { return text::Length(s) > 3; }

bool tForm7_8::InnUL(const std::string& s) { return text::Length(s) == 10; }

std::string tForm7_8::UseStr(const std::string& s, const std::string& error, const std::string& use) {
    if (error.empty() ? Empty(s) : s.find(error) != std::string::npos) return use;
    return s;
}

bool tForm7_8::Valid_SerLic(const std::string& s) { return !s.empty() && s.find('*') == std::string::npos; }

bool tForm7_8::Valid_NumLic(const std::string& s) {
    return text::Length(s) > 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool tForm7_8::ValidLic(const std::string& ser, const std::string& num) { return Valid_SerLic(ser) && Valid_NumLic(num); }

TDateTime tForm7_8::GetCurDate(int kv) const { return DeclFileDate(clock_.Now(), Src.NowYear_, kv); }

std::string tForm7_8::DeclFileName() const {
    const TOrganization org = AdjustOrgForXml(Src.forg);
    return DeclXmlFileName(Src.Path, Src.f11, org.Inn, Src.CiKvart, Src.CiYear, GetCurDate(Src.CiKvart), CreateGuid());
}

TDeclXmlInput tForm7_8::CollectXmlInput(TStringList& skipped, TStringList& negative,
                                        std::vector<std::string>* failedAddresses) const {
    const tToXml& s = Src;
    auto address = [&](const std::string& kpp, TOrgAdres& adr) {
        bool failed = false;
        GetKPPAdres(s.que1_sql_, kpp, adr, failed);
        if (failed && failedAddresses) failedAddresses->push_back(kpp);
    };
    TDeclXmlInput in;
    in.f11 = s.f11;
    in.CiKvart = s.CiKvart;
    in.CiYear = s.CiYear;
    in.rbKor = s.rbKor;
    in.seKor = s.seKor;
    in.chk_1C = s.chk_1C;
    in.exe_version_ = s.exe_version_;
    in.Today = DateOf(clock_.Now());
    in.forg = s.forg;
    if (!s.forg.Kpp0.empty()) address(s.forg.Kpp0.str(), in.forg.adres);
    in.SelfLicenses = GetSelfLicenses(s.que1_sql_);

    static const TMoveList kNoMoves(false);
    const TMoveList& moves = s.SLOborotKpp_ ? *s.SLOborotKpp_ : kNoMoves;
    TProducerList producers(true);
    GetAllProizv(moves, producers, s.f11);
    for (int i = 0; i < producers.Count(); ++i) in.Producers.push_back(producers.Objects(i)->Data);

    // Divisions of the run, and for each its movement records in list order.
    std::unordered_map<std::string, int> divisionOf;
    for (const std::string& kpp : s.slkpp_) divisionOf.emplace(kpp, static_cast<int>(divisionOf.size()));
    std::vector<std::vector<const TMove*>> divisionMoves(divisionOf.size());
    for (int i = 0; i < moves.Count(); ++i) {
        const TMove* m = moves.Objects(i);
        if (!m) continue;
        auto d = divisionOf.find(m->SelfKpp.str());
        if (d != divisionOf.end()) divisionMoves[static_cast<std::size_t>(d->second)].push_back(m);
    }
    // Rows by division, product kind and producer (the three filters of the groups).
    std::unordered_map<std::string, int> kindProducerOf;
    std::unordered_map<const TProduction*, int> productGroup;
    auto kindProducer = [&](const std::string& kind, const std::string& pid) {
        return kindProducerOf.emplace(kind + '\x1f' + pid, static_cast<int>(kindProducerOf.size())).first->second;
    };
    // groups[division][kind and producer]; the suppliers are taken in the same pass.
    // The rows are never copied here: the groups refer to the program's own records, each
    // group in row-key order, which is the order the whole usable list would have.
    std::vector<std::vector<std::vector<TDecl_Obj*>>> groups(divisionOf.size());
    SupplierCollector suppliers(s.f11);
    UsableRows(skipped, s.dB, s.dE, [&](TDecl_Obj* o) {
        const TDeclaration& r = o->Data;
        suppliers.Take(r);
        auto d = divisionOf.find(r.SelfKpp.str());
        if (d == divisionOf.end()) return;
        const TProduction* p = &r.product.get();
        auto g = productGroup.find(p);
        if (g == productGroup.end())
            g = productGroup.emplace(p, InDecl(RowKind(r), s.f11) ? kindProducer(RowKind(r), p->prod.pId.str()) : -1)
                    .first;
        if (g->second < 0) return;
        auto& byKind = groups[static_cast<std::size_t>(d->second)];
        if (static_cast<std::size_t>(g->second) >= byKind.size()) byKind.resize(static_cast<std::size_t>(g->second) + 1);
        byKind[static_cast<std::size_t>(g->second)].push_back(o);
    });
    {
        TSalerList list(true);
        suppliers.Into(list);
        for (int i = 0; i < list.Count(); ++i) in.Suppliers.push_back(list.Objects(i)->Data);
    }

    for (const std::string& kpp : s.slkpp_) {
        TDeclXmlDivision div;
        address(kpp, div.Adres);
        const int division = divisionOf.at(kpp);
        const std::vector<const TMove*>& divMoves = divisionMoves[static_cast<std::size_t>(division)];

        // A division has a handful of kinds: a list is quicker than hashing every record's.
        std::vector<std::string> seenKinds, kinds;
        for (const TMove* m : divMoves) {
            const std::string& k = MoveKind(*m);
            if (std::find(seenKinds.begin(), seenKinds.end(), k) != seenKinds.end()) continue;
            seenKinds.push_back(k);
            if (InDecl(k, s.f11)) kinds.push_back(k);
        }
        for (const std::string& kind : kinds) {
            TDeclXmlKind xk;
            xk.Code = kind;
            std::vector<std::string> producerIds;
            std::unordered_set<std::string> seenProducers;
            std::unordered_set<const TProduction*> seenProducts;
            for (const TMove* m : divMoves) {
                if (MoveKind(*m) != kind) continue;
                // Records of one product name one producer.
                if (!seenProducts.insert(&m->product.get()).second) continue;
                const std::string& pid = m->product->prod.pId.str();
                if (seenProducers.insert(pid).second) producerIds.push_back(pid);
            }

            for (const std::string& pid : producerIds) {
                TDeclXmlProducer xp;
                xp.ProducerId = pid;
                static const std::vector<TDecl_Obj*> kNoRows;
                const std::vector<TDecl_Obj*>* group = &kNoRows;
                auto kp = kindProducerOf.find(kind + '\x1f' + pid);
                auto& byKind = groups[static_cast<std::size_t>(division)];
                if (kp != kindProducerOf.end() && static_cast<std::size_t>(kp->second) < byKind.size()) {
                    // A division names each group once; its rows are sorted where they lie.
                    std::vector<TDecl_Obj*>& g = byKind[static_cast<std::size_t>(kp->second)];
                    SortByRowKey(g);
                    group = &g;
                }
                const std::vector<TDecl_Obj*>& prodRows = *group;

                // Deliveries count only receipts reported in the quarter.
                std::vector<const TDeclaration*> receipts;
                for (const TDecl_Obj* o : prodRows) {
                    const TDeclaration& r = o->Data;
                    if (r.TypeDecl == 1 && InQuarter(r, s.dB, s.dE) && r.sal->sInn != kPlaceholderSalerInn)
                        receipts.push_back(&r);
                }
                std::vector<std::string> supplierIds;
                for (const TDeclaration* r : receipts) AddDistinct(supplierIds, r->sal->sId.str());
                std::stable_sort(supplierIds.begin(), supplierIds.end(), TextLess);
                for (const std::string& sid : supplierIds) {
                    TDeclXmlSupplier xs;
                    xs.SupplierId = sid;
                    std::vector<const TDeclaration*> supRows;
                    for (const TDeclaration* r : receipts)
                        if (r->sal->sId == sid) supRows.push_back(r);
                    // Invoices are grouped by day: a receipt timed during the day still
                    // belongs to the delivery of that date.
                    std::vector<TDateTime> days;
                    for (const TDeclaration* r : supRows) {
                        const TDateTime d = DateOf(r->DeclDate);
                        if (std::find(days.begin(), days.end(), d) == days.end()) days.push_back(d);
                    }
                    for (const TDateTime day : days) {
                        std::vector<const TDeclaration*> dayRows;
                        for (const TDeclaration* r : supRows)
                            if (DateOf(r->DeclDate) == day) dayRows.push_back(r);
                        std::vector<std::string> numbers;
                        for (const TDeclaration* r : dayRows) AddDistinct(numbers, r->DeclNum.str());
                        std::stable_sort(numbers.begin(), numbers.end(), TextLess);
                        for (const std::string& num : numbers) {
                            long double dal = 0;
                            for (const TDeclaration* r : dayRows)
                                if (r->DeclNum == num) dal += r->product->Capacity * 0.1L * r->Amount;
                            xs.Invoices.push_back({day, num, dal});
                        }
                    }
                    xp.Suppliers.push_back(std::move(xs));
                }

                std::string head;
                if (!prodRows.empty()) {
                    const TDeclaration& r = prodRows.front()->Data;
                    const TProducer& p = r.product->prod;
                    head = "КПП = " + r.SelfKpp.str() + " гр. АП = " + kind + " ID = " + p.pId.str() + " ИНН = " +
                           p.pInn.str() + " КПП = " + p.pKpp.str() + "  " + p.pName.str();
                }
                std::vector<const TDecl_Obj*> byDate(prodRows.begin(), prodRows.end());
                std::stable_sort(byDate.begin(), byDate.end(), [](const TDecl_Obj* x, const TDecl_Obj* y) {
                    return x->Data.DeclDate < y->Data.DeclDate;
                });
                if (auto mv = MoveOfRows(byDate.data(), byDate.size(), s.dB, s.dE)) {
                    xp.MoveDal = mv->dv_dal;
                    if (MinusMove(*mv)) {
                        negative.Add(head);
                        negative.Add(GenErr(*mv));
                        negative.Add("");
                    }
                }
                xk.Producers.push_back(std::move(xp));
            }
            div.Kinds.push_back(std::move(xk));
        }
        in.Divisions.push_back(std::move(div));
    }
    return in;
}

}  // namespace dh
