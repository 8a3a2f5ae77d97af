/*
 * Builds the text of a certificate's button, decides whether that button stays visible under a
 * typed filter, and records the user's pick in the shared program state.
 */
#include "declarations/SelSertLogic.h"

#include "core/DateTime.h"
#include "declarations/Cert.h"
#include "platform/text/Text.h"

namespace dh {

std::string SertButtonCaption(const TSert& s) {
    return "Владелец " + s.FIO + ";" + " Организация " + s.OrgName + "\n\r" + "Срок действия с " + DateToStr(s.dBeg) +
           " по " + DateToStr(s.dEnd) + ";" + "\n\r" + "ИНН " + s.INN + "; КПП " + s.kpp.str() + "\n\r" + "e-mail " +
           s.email + "\n\r" + "Издатель " + s.izd;
}

bool SertPassesFilter(const TSert& sert, const std::string& filter) {
    std::string f = text::UpperCase(filter);
    if (f.empty()) return true;
    return sert.INN.find(f) != std::string::npos || text::UpperCase(sert.OrgName).find(f) != std::string::npos;
}

bool ChooseSert(TProgramState& st, int index) {
    // A bad index returns before anything is written, so the earlier choice stays in force.
    if (index < 0 || index >= static_cast<int>(st.ArrSert.size())) return false;
    st.CurSert = st.ArrSert[static_cast<std::size_t>(index)];
    st.SertSelected = true;
    // An organisation INN that is already real is kept; only the placeholder gives way.
    if (st.CurOrg.Inn == PlaceholderInn) st.CurOrg.Inn = st.CurSert.INN;
    return true;
}

} // namespace dh
