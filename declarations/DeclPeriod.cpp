#include "declarations/DeclPeriod.h"

#include "core/WorkingPeriod.h"
#include "register/Movements.h"

namespace dh {

bool TDeclPeriod::SetCaption(const std::string& caption) {
    int q = 0, y = 0;
    if (!ParseQuarterCaption(caption, q, y)) return false;
    Kvart = q;
    Year = y;
    DBeg = Kvart_Beg(q, y);
    DEnd = Kvart_End(q, y);
    return true;
}

void TDeclPeriod::Recompute(TProgramState& st) {
    // The balance view points into Moves, whose records are freed next.
    Balances.Clear();
    for (TRowList* l : {&Prih, &Rash, &VPost, &VPok, &Brak}) l->Clear();
    CountErr.fill(0);
    if (!st.SLAllDecl || Kvart == 0) {
        Moves.Clear();
        return;
    }
    BuildMovesPerKpp(Moves, *st.SLAllDecl, DBeg, DEnd);
    SplitRowsByTypeAndCountErrors(st, {&Prih, &Rash, &VPost, &VPok, &Brak}, CountErr, Moves, DBeg, DEnd);
    CollectNonZeroBalances(Balances, Moves, CountErr);
}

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

std::vector<std::string> DeclRequisitesMessages(const TProgramState& st) {
    bool org = false, kpp = false;
    std::vector<std::string> out;
    if (!IsOrgDataIncomplete(st, org, kpp)) return out;
    if (st.CurOrg.Kpp0.empty()) out.push_back(kDeclNoMainKpp);
    if (org && !kpp) out.push_back(kDeclNoOrgData);
    if (kpp && !org) out.push_back(kDeclNoKppData);
    if (org && kpp) out.push_back(kDeclNoOrgAndKppData);
    return out;
}

bool HasMoveErrors(const std::array<int, 8>& counters) {
    for (std::size_t i = 0; i < 7; ++i)
        if (counters[i] > 0) return true;
    return false;
}

} // namespace dh
