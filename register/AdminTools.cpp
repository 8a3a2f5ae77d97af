/*
 * Keeps the register in memory in step with the database after large changes. Reloading and KPP
 * replacement both end by recomputing the movements of the working quarter, and listeners are told
 * of changed rows only after that, so they find fresh totals. The caption parser stands apart and
 * touches no program state.
 */
#include "register/AdminTools.h"

#include "core/Checks.h"
#include "core/Conversions.h"
#include "core/WorkingPeriod.h"
#include "platform/text/Text.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/WorkingYear.h"

namespace dh {

void RecomputeWorkingQuarter(TProgramState& st) {
    // A zero at either end means there is no complete period, and the movements are left as they
    // are.
    if (st.CurDBeg == 0 || st.CurDEnd == 0) return;
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
}

bool ReloadRegister(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar) {
    bool ok = false;
    ProgressScope scope(bar, kLoadingDeclaration);
    try {
        ResolveUnknownReferences(st, ref);
        // Views first: they point at the rows the owning lists free.
        if (st.SLOstatkiKpp) st.SLOstatkiKpp->Clear();
        for (auto* v : {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(), st.SLBrak.get(),
                        st.SLCurDecl.get()})
            if (v) v->Clear();
        if (st.SLMove) st.SLMove->Clear();
        if (st.SLDeclSaler) st.SLDeclSaler->Clear();
        if (st.SLOborotKpp) st.SLOborotKpp->Clear();
        if (st.SLAllDecl) st.SLAllDecl->Clear();
        if (st.SLDeclDel) st.SLDeclDel->Clear();
        if (st.SLOstOldAcz) st.SLOstOldAcz->Clear();
        // Without the SLAllDecl list nothing is loaded and the result is false, although no
        // exception was thrown.
        if (st.SLAllDecl) {
            LoadRegisterRows(st, main, ref, bar, [bar](const std::string& t) {
                if (bar) bar->SetText(t);
            }, *st.SLAllDecl);
            LoadOstOldAcz(st, main);
            ok = true;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    RecomputeWorkingQuarter(st);
    if (ok) st.Notice.Send(TChange::RegisterRows);
    return ok;
}

TKppReplaceResult ReplaceKpp(TProgramState& st, db::Database& main, const std::string& oldKppIn,
                             const std::string& newKppIn, Messenger& msg) {
    const std::string oldKpp = text::Trim(oldKppIn);
    const std::string newKpp = text::Trim(newKppIn);
    // Compared after trimming and before the format checks, so two blank KPPs give Same and not
    // Refused.
    if (oldKpp == newKpp) {
        msg.ShowMsg(kKppMustDiffer, mkError);
        return TKppReplaceResult::Same;
    }
    if (oldKpp.size() != 9 || !IsDigits(oldKpp)) {
        msg.ShowMsg("КПП для замены должен состоять из 9 цифр", mkError);
        return TKppReplaceResult::Refused;
    }
    // Only the target is looked up among the divisions; the old KPP just needs nine digits, so
    // rows of a KPP that is not in SLKpp can be moved too.
    if (newKpp.empty() || !st.SLKpp || st.SLKpp->IndexOf(newKpp) < 0) {
        msg.ShowMsg("КПП " + newKpp + " не является КПП подразделения организации", mkError);
        return TKppReplaceResult::Refused;
    }
    try {
        db::Transaction tx(main);
        ReplaceSelfKppDB(oldKpp, newKpp, main);
        // An exception before or in the commit leads to the return below, ahead of the changes to
        // the rows in memory.
        tx.Commit();
    } catch (const std::exception&) {
        msg.ShowMsg("Ошибка замены КПП в базе данных", mkError);
        return TKppReplaceResult::Failed;
    }
    // An empty list has nothing to follow the table.
    ReplaceSelfKppRows(st, oldKpp, newKpp);
    RecomputeWorkingQuarter(st);
    st.Notice.Send(TChange::RegisterRows);
    return TKppReplaceResult::Done;
}

TDateTime QuarterCaptionFirstDay(const std::string& caption) {
    const std::size_t q = caption.find(" квартал");
    const std::size_t y = caption.rfind(" года");
    // The y < 4 test keeps the unsigned y - 4 below from wrapping round.
    if (q == std::string::npos || y == std::string::npos || y < 4) return 0;
    int kvart = 0, year = 0;
    // The whole text before the word must be a number from 1 to 4: "2 квартал 2026 года" gives
    // kvart 2 and year 2026, while a word in front of the 2 gives 0.
    if (!TryValInt(text::Trim(caption.substr(0, q)), kvart) || kvart < 1 || kvart > 4) return 0;
    if (!TryValInt(caption.substr(y - 4, 4), year) || year < 1900) return 0;
    return Kvart_Beg(kvart, year);
}

} // namespace dh
