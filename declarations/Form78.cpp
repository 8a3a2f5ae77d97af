#include "declarations/Form78.h"

#include <algorithm>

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

std::string MoveKind(const TMove& m) { return m.FNS.empty() ? m.product->FNSCode.str() : m.FNS.str(); }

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

void tForm7_8::GetDataDecl(TRowList& SL, TStringList& SLErr, TDateTime dB, TDateTime dE) const {
    ClearSL(SL);
    SL.SetOwnsObjects(true);
    if (!Src.SLAllDecl_) return;
    const TRowList& all = *Src.SLAllDecl_;
    // The program's list is only read: the row-key order is kept in an index.
    std::vector<int> order;
    for (int i = 0; i < all.Count(); ++i)
        if (all.Objects(i)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return text::CompareText(all.Objects(a)->Data.pk.str(), all.Objects(b)->Data.pk.str()) < 0;
    });
    const TDateTime first = DateOf(dB), last = DateOf(dE);
    for (int i : order) {
        const TDeclaration& r = all.Objects(i)->Data;
        const TDateTime d = DateOf(r.RepDate);
        if (d > last) continue;
        if (d >= first && NoErrRowDel(r, SLErr)) continue;
        SL.Add(r.pk.str(), new TDecl_Obj{r});
    }
}

void tForm7_8::GetAllProizv(const TMoveList& SL, TProducerList& SLPr, bool f11) {
    ClearSL(SLPr);
    SLPr.SetOwnsObjects(true);
    for (int i = 0; i < SL.Count(); ++i) {
        const TMove* m = SL.Objects(i);
        if (!m || !InDecl(MoveKind(*m), f11)) continue;
        const TProducer& p = m->product->prod;
        if (p.pName == kProducerNotFound) continue;
        bool known = false;
        for (int j = 0; j < SLPr.Count() && !known; ++j) known = SLPr.Strings(j) == p.pId.str();
        if (!known) SLPr.Add(p.pId.str(), new TProducer_Obj{p});
    }
    SLPr.CustomSort(CompNumAsc<TProducer_Obj>);
}

void tForm7_8::GetAllSaler(const TRowList& SL, TSalerList& SLPost, TStringList& /*SalErr*/, bool f11) {
    ClearSL(SLPost);
    SLPost.SetOwnsObjects(true);
    for (int i = 0; i < SL.Count(); ++i) {
        const TDecl_Obj* o = SL.Objects(i);
        if (!o) continue;
        const TDeclaration& r = o->Data;
        if (r.TypeDecl != 1 && r.TypeDecl != 3) continue;
        if (r.forma != (f11 ? 11 : 12)) continue;
        const TSaler& s = r.sal;
        if (s.sName == kSalerNotFound || s.sInn == kPlaceholderSalerInn) continue;
        if (!InDecl(RowKind(r), f11)) continue;
        bool known = false;
        for (int j = 0; j < SLPost.Count() && !known; ++j) known = SLPost.Strings(j) == s.sId.str();
        if (!known) SLPost.Add(s.sId.str(), new TSaler_Obj{s});
    }
    SLPost.CustomSort(CompNumAsc<TSaler_Obj>);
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

    TRowList rows(true);
    GetDataDecl(rows, skipped, s.dB, s.dE);
    static const TMoveList kNoMoves(false);
    const TMoveList& moves = s.SLOborotKpp_ ? *s.SLOborotKpp_ : kNoMoves;

    TProducerList producers(true);
    GetAllProizv(moves, producers, s.f11);
    for (int i = 0; i < producers.Count(); ++i) in.Producers.push_back(producers.Objects(i)->Data);
    TSalerList suppliers(true);
    TStringList salErr;
    GetAllSaler(rows, suppliers, salErr, s.f11);
    for (int i = 0; i < suppliers.Count(); ++i) in.Suppliers.push_back(suppliers.Objects(i)->Data);

    for (const std::string& kpp : s.slkpp_) {
        TDeclXmlDivision div;
        address(kpp, div.Adres);
        TRowList divRows(true);
        GetDataKPPXML(kpp, rows, divRows);
        TMoveList divMoves(false);
        GetDataOKPPXML(kpp, moves, divMoves);

        std::vector<std::string> kinds;
        for (int i = 0; i < divMoves.Count(); ++i) {
            const std::string k = MoveKind(*divMoves.Objects(i));
            if (InDecl(k, s.f11)) AddDistinct(kinds, k);
        }
        for (const std::string& kind : kinds) {
            TDeclXmlKind xk;
            xk.Code = kind;
            TRowList kindRows(true);
            GetDataGroupXML(kind, divRows, kindRows);
            TMoveList kindMoves(false);
            GetDataOGroupXML(kind, divMoves, kindMoves);
            std::vector<std::string> producerIds;
            for (int i = 0; i < kindMoves.Count(); ++i) AddDistinct(producerIds, kindMoves.Objects(i)->product->prod.pId.str());

            for (const std::string& pid : producerIds) {
                TDeclXmlProducer xp;
                xp.ProducerId = pid;
                TRowList prodRows(true);
                GetDataProizvXML(pid, kindRows, prodRows);

                // Deliveries count only receipts reported in the quarter.
                TRowList receipts(true);
                FilterRows(prodRows, receipts, [&](const TDeclaration& r) {
                    return r.TypeDecl == 1 && InQuarter(r, s.dB, s.dE) && r.sal->sInn != kPlaceholderSalerInn;
                });
                std::vector<std::string> supplierIds;
                for (int i = 0; i < receipts.Count(); ++i) AddDistinct(supplierIds, receipts.Objects(i)->Data.sal->sId.str());
                std::stable_sort(supplierIds.begin(), supplierIds.end(),
                                 [](const std::string& a, const std::string& b) { return text::CompareText(a, b) < 0; });
                for (const std::string& sid : supplierIds) {
                    TDeclXmlSupplier xs;
                    xs.SupplierId = sid;
                    TRowList supRows(true);
                    GetDataSalXML(sid, receipts, supRows);
                    // Invoices are grouped by day: a receipt timed during the day still
                    // belongs to the delivery of that date.
                    std::vector<std::string> days;
                    std::vector<TDateTime> dayValues;
                    for (int i = 0; i < supRows.Count(); ++i) {
                        const TDateTime d = DateOf(supRows.Objects(i)->Data.DeclDate);
                        const std::string t = DateToStr(d);
                        if (std::find(days.begin(), days.end(), t) == days.end()) {
                            days.push_back(t);
                            dayValues.push_back(d);
                        }
                    }
                    for (std::size_t di = 0; di < days.size(); ++di) {
                        TRowList dayRows(true);
                        GetDataXML(days[di], supRows, dayRows);
                        std::vector<std::string> numbers;
                        for (int i = 0; i < dayRows.Count(); ++i) AddDistinct(numbers, dayRows.Objects(i)->Data.DeclNum.str());
                        std::stable_sort(numbers.begin(), numbers.end(), [](const std::string& a, const std::string& b) {
                            return text::CompareText(a, b) < 0;
                        });
                        for (const std::string& num : numbers) {
                            TRowList numRows(true);
                            GetDataNaclXML(num, dayRows, numRows);
                            xs.Invoices.push_back({dayValues[di], num, OborotDate(dayValues[di], numRows)});
                        }
                    }
                    xp.Suppliers.push_back(std::move(xs));
                }

                std::string head;
                if (prodRows.Count() > 0) {
                    const TDeclaration& r = prodRows.Objects(0)->Data;
                    const TProducer& p = r.product->prod;
                    head = "КПП = " + r.SelfKpp.str() + " гр. АП = " + kind + " ID = " + p.pId.str() + " ИНН = " +
                           p.pInn.str() + " КПП = " + p.pKpp.str() + "  " + p.pName.str();
                }
                if (auto mv = DvizenieOneEAN(prodRows, s.dB, s.dE)) {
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
