/*
 * Keeps the movements, tab rows, error counters and non-zero balances of one chosen quarter, and
 * turns faults in them or gaps in the organisation's data into message lines. SetCaption picks the
 * quarter and marks the old result stale; Recompute and RecomputeMovements both run Compute, which
 * reuses, copies or computes anew. MoveErrorLines then reads that result, so it needs a Recompute
 * first. The requisites functions depend only on the program state and can be called at any time.
 */
#include "declarations/DeclPeriod.h"

#include <utility>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/WorkingPeriod.h"
#include "register/Movements.h"
#include "register/RowChecks.h"

namespace dh {

// A caption that does not parse returns false before anything is assigned, so the previous quarter
// and its results stay in force. After a success the lists still hold the old quarter's rows until
// the next Compute.
bool TDeclPeriod::SetCaption(const std::string& caption) {
    int q = 0, y = 0;
    if (!ParseQuarterCaption(caption, q, y)) return false;
    Kvart = q;
    Year = y;
    DBeg = Kvart_Beg(q, y);
    DEnd = Kvart_End(q, y);
    computed_ = false;
    return true;
}

void TDeclPeriod::Recompute(TProgramState& st) { Compute(st, true); }

// May leave the tab lists empty while the counters are filled; a later Recompute fills the tabs.
void TDeclPeriod::RecomputeMovements(TProgramState& st) { Compute(st, false); }

void TDeclPeriod::Compute(TProgramState& st, bool withTabs) {
    // Taken before the work and stored at its end, so the result is tied to the state it started
    // from.
    TMovementsStamp from = MovementsStamp(st);
    // The order is shared: index 0 to 4 here matches the counters 0 to 4, the program lists in
    // splitCopied and the headings in MoveErrorLines.
    const std::array<TRowList*, 5> tabs{&Prih, &Rash, &VPost, &VPok, &Brak};
    // The split of the working quarter's rows against a copy of its movements. The
    // program-wide tab lists hold the same rows: room for as many in each, made once,
    // rather than lists grown by copies into fresh memory.
    auto splitCopied = [&] {
        const TRowList* const program[] = {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(),
                                           st.SLBrak.get()};
        for (std::size_t t = 0; t < tabs.size(); ++t)
            if (program[t]) tabs[t]->Reserve(program[t]->Count());
        SplitRowsByTypeAndCountErrors(st, tabs, CountErr, Moves, DBeg, DEnd);
    };
    // The stamp is made from the program state alone and knows nothing of this period's quarter,
    // which is why SetCaption has to drop computed_ itself.
    if (computed_ && from == computedFrom_) {
        if (tabsMade_ || !withTabs) return;
        // Left without its tabs, the period was a copy of the working quarter's movements,
        // which still stand. The split counts again what the program counted; the negative
        // balances stay as counted.
        const std::array<int, 8> negatives = CountErr;
        // The tabs are still empty here, cleared by the Compute that left them out, so no row
        // comes in twice.
        splitCopied();
        for (const std::size_t c : {5u, 6u, 7u}) CountErr[c] = negatives[c];
        tabsMade_ = true;
        return;
    }
    // Dropped before the lists are touched: if something below throws, the next call starts over
    // instead of taking half-filled lists for a finished result.
    computed_ = false;
    tabsMade_ = false;
    // The balance view points into Moves, whose records are freed next.
    Balances.Clear();
    for (TRowList* l : tabs) l->Clear();
    CountErr.fill(0);
    // Without register rows or a chosen quarter everything ends up empty and computed_ stays
    // false, so the next call tries again.
    if (!st.SLAllDecl || Kvart == 0) {
        Moves.Clear();
        return;
    }
    bool split = true;
    if (HandedOverMovementsHeld(st, DBeg, DEnd)) {
        // The working quarter, computed program-wide and unchanged since: a copy of its
        // movements is what computing them would give.
        ClearSL(Moves);
        const TMoveList& program = *st.SLOborotKpp;
        const int count = program.Count();
        Moves.Reserve(count);
        // A copy writes the use counts of the record's product and supplier, which lie all
        // over memory: they are asked for a few records ahead.
        constexpr int kAhead = 8;
        for (int i = 0; i < count; ++i) {
            // With 20 records, step 0 asks for record 8 and step 11 for record 19; the last eight
            // steps have nothing left to ask for.
            if (i + kAhead < count)
                if (const TMove* ahead = program.Objects(i + kAhead)) {
                    ahead->product.PrefetchCount();
                    ahead->sal.PrefetchCount();
                }
            // Each record is a new object held by Moves, so clearing this period leaves the
            // program's list intact. Entries without a record are skipped.
            if (const TMove* m = program.Objects(i)) Moves.Add(program.Strings(i), new TMove(*m));
        }
        if (withTabs) {
            splitCopied();
        } else {
            // Those rows split against those movements gave the program's counters.
            for (std::size_t t = 0; t < tabs.size(); ++t) CountErr[t] = st.CountErr[t];
            // Carried into tabsMade_, so that a later call wanting tabs makes them instead of
            // returning early.
            split = false;
        }
    } else {
        // This path fills the tabs even when they were not asked for, so split stays true.
        ComputeMovementsAndSplit(st, Moves, tabs, CountErr, DBeg, DEnd);
    }
    // Runs once Moves is complete, because the balances point at its records.
    CollectNonZeroBalances(Balances, Moves, CountErr);
    computed_ = true;
    tabsMade_ = split;
    computedFrom_ = std::move(from);
}

// Can return true with both flags false, when only the main KPP is empty. An empty list of
// divisions counts as complete.
bool IsOrgDataIncomplete(const TProgramState& st, bool& orgMissing, bool& kppMissing) {
    const TOrganization& o = st.CurOrg;
    orgMissing = false;
    for (const std::string* s : {&o.Ruk.RukF, &o.Ruk.RukI, &o.Ruk.RukO, &o.Buh.BuhF, &o.Buh.BuhI, &o.Buh.BuhO,
                                 &o.NPhone, &o.SelfName, &o.Address, &o.Email, &o.Lic.SerLic, &o.Lic.NumLic,
                                 &o.Lic.OrgLic})
        if (s->empty()) orgMissing = true;
    kppMissing = false;
    for (const TKpp& k : st.ArrKpp)
        if (k.namename.empty() || k.IndexP.empty() || k.Codereg.empty()) kppMissing = true;
    return orgMissing || kppMissing || o.Kpp0.empty();
}

// Tests the same fields as IsOrgDataIncomplete, and the two must change together. With the
// address, the e-mail and one division's index empty, the text lists "адрес, E-mail" and then that
// division's KPP with "индекс". An empty main KPP is not named here.
std::string MissingRequisites(const TProgramState& st) {
    const TOrganization& o = st.CurOrg;
    // Named as the organisation card names them.
    const std::pair<const std::string*, const char*> fields[] = {
        {&o.SelfName, "наименование"},          {&o.Address, "адрес"},
        {&o.NPhone, "телефон"},                 {&o.Email, "E-mail"},
        {&o.Ruk.RukF, "фамилия руководителя"},  {&o.Ruk.RukI, "имя руководителя"},
        {&o.Ruk.RukO, "отчество руководителя"}, {&o.Buh.BuhF, "фамилия главного бухгалтера"},
        {&o.Buh.BuhI, "имя главного бухгалтера"}, {&o.Buh.BuhO, "отчество главного бухгалтера"},
        {&o.Lic.SerLic, "серия лицензии"},      {&o.Lic.NumLic, "номер лицензии"},
        {&o.Lic.OrgLic, "кем выдана лицензия"},
    };
    std::string out;
    auto add = [&out](const std::string& what) { out += (out.empty() ? "" : ", ") + what; };
    for (const auto& [value, name] : fields)
        if (value->empty()) add(name);
    for (const TKpp& k : st.ArrKpp) {
        std::string parts;
        for (const auto& [value, name] : {std::pair<const std::string*, const char*>{&k.namename, "наименование"},
                                          {&k.Codereg, "код региона"}, {&k.IndexP, "индекс"}})
            if (value->empty()) parts += (parts.empty() ? "" : ", ") + std::string(name);
        if (!parts.empty()) add("КПП " + k.KPP + ": " + parts);
    }
    return out.empty() ? out : "Не заполнено: " + out;
}

// Gives at most two messages: one for the main KPP, then one of the three below, which exclude
// each other.
std::vector<std::string> DeclRequisitesMessages(const TProgramState& st) {
    bool org = false, kpp = false;
    std::vector<std::string> out;
    if (!IsOrgDataIncomplete(st, org, kpp)) return out;
    if (st.CurOrg.Kpp0.empty()) out.push_back(kDeclNoMainKpp);
    // The card marks the empty fields too; the message names them, on a line of its own.
    const std::string missing = "\n\r" + MissingRequisites(st);
    if (org && !kpp) out.push_back(kDeclNoOrgData + missing);
    if (kpp && !org) out.push_back(kDeclNoKppData + missing);
    if (org && kpp) out.push_back(kDeclNoOrgAndKppData + missing);
    return out;
}

namespace {

// dErrNull, and any value without a case, gets the general wording at the end.
const char* FaultText(TDeclErr e) {
    switch (e) {
    case dErrOst: return "отрицательный остаток";
    case dErrNoSal: return "поставщик не найден";
    case dErrDataLic: return "лицензия поставщика";
    case dErrNoProd: return "продукция не найдена";
    case dErrNoProducer: return "производитель не найден";
    case dErrDate: return "дата вне периода";
    case dErrAmount: return "количество";
    case dErrSelfKPP: return "КПП объекта";
    case dErrDeclNum: return "номер накладной";
    case dErrNull: break;
    }
    return "ошибка ввода";
}

std::string ProductOf(const std::string& kpp, const TProduction& p) {
    const std::string& name = p.ProductNameF.str().empty() ? p.Productname.str() : p.ProductNameF.str();
    return "КПП " + kpp + ", EAN13 " + p.EAN13.str() + ", " + name;
}

} // namespace

// Rows are checked again because the period keeps only counts, not the reason for each fault.
// CheckRegisterRow leaves its findings in st.DeclErrs, hence the non-const state; only the first
// is named. If the tabs were left out, a heading with its count appears without rows.
std::vector<std::string> MoveErrorLines(TProgramState& st, const TDeclPeriod& period) {
    std::vector<std::string> out;
    const char* const tabs[] = {"В таблице прихода", "В таблице расхода", "В таблице возврата поставщикам",
                                "В таблице возврата от покупателей", "В таблице брака"};
    const TRowList* lists[] = {&period.Prih, &period.Rash, &period.VPost, &period.VPok, &period.Brak};
    for (std::size_t t = 0; t < 5; ++t) {
        if (period.CountErr[t] <= 0) continue;
        out.push_back(std::string(tabs[t]) + " ошибок: " + std::to_string(period.CountErr[t]));
        for (const auto& item : *lists[t]) {
            if (!item.Object) continue;
            const TDeclaration& row = item.Object->Data;
            if (!CheckRegisterRow(st, row.TypeDecl, row, period.Moves, period.DBeg, period.DEnd)) continue;
            const TDeclErr fault = st.DeclErrs.empty() ? dErrNull : st.DeclErrs.front();
            out.push_back("  ID = " + row.pk.str() + ", " + DateToStr(row.DeclDate) + ", " +
                          ProductOf(row.SelfKpp.str(), row.product.get()) + ": " + FaultText(fault));
        }
    }
    const std::pair<int, const char*> negatives[] = {{5, "Отрицательный остаток на начало периода: "},
                                                    {6, "Отрицательный остаток на конец периода: "}};
    // An opening balance of -2 with a closing one of 3 is listed under the first heading only; a
    // product negative at both ends appears under both.
    for (const auto& [counter, heading] : negatives) {
        if (period.CountErr[static_cast<std::size_t>(counter)] <= 0) continue;
        out.push_back(std::string(heading) + std::to_string(period.CountErr[static_cast<std::size_t>(counter)]));
        for (const auto& item : period.Balances) {
            const TMove* m = item.Object;
            if (!m) continue;
            const long double v = counter == 5 ? m->dv.ost0 : m->dv.ost1;
            if (v < 0) out.push_back("  " + ProductOf(m->SelfKpp.str(), m->product.get()) + ": " + FloatToStr5(v));
        }
    }
    return out;
}

// The last counter, index 7, is left out: a value there alone gives false.
bool HasMoveErrors(const std::array<int, 8>& counters) {
    for (std::size_t i = 0; i < 7; ++i)
        if (counters[i] > 0) return true;
    return false;
}

} // namespace dh
