/*
 * Walks a fixed table of kind codes, lets FormOfProductCode pick which of two program-wide
 * percentages each takes, and stores it by name, so a later fill updates items in place.
 */
#include "register/ProcOst.h"

#include "register/Movements.h"

namespace dh {

namespace {

// The codes of the product-kind table, in its order.
const char* const kKindCodes[] = {
    "200", "211", "212", "229", "230", "231", "232", "233", "234", "235", "236", "237", "238", "239", "241",
    "242", "250", "251", "252", "260", "261", "262", "263", "270", "280", "400", "401", "402", "403", "404",
    "405", "406", "410", "411", "412", "413", "414", "415", "416", "420", "421", "422", "430", "431", "432",
    "440", "441", "442", "443", "450", "451", "452", "453", "460", "461", "462", "500", "510", "520",
};
static_assert(sizeof kKindCodes / sizeof kKindCodes[0] == 59);

// Replacing the item found under the name keeps repeated fills from adding duplicates.
void SetValue(TStringList& list, const std::string& name, int value) {
    std::string item = name + "=" + std::to_string(value);
    int i = list.IndexOfName(name);
    if (i >= 0) list.SetString(i, item);
    else list.Add(item);
}

} // namespace

void FillProcOstList(TProgramState& st) {
    if (!st.SLProcOst) st.SLProcOst = std::make_unique<TStringList>();
    for (const char* code : kKindCodes) {
        int form = FormOfProductCode(code);
        // "261" to "263" and "500" to "520" are form 12; "260" is form 11 and takes ProcOst11.
        if (form == 11) SetValue(*st.SLProcOst, code, st.ProcOst11);
        else if (form == 12) SetValue(*st.SLProcOst, code, st.ProcOst12);
    }
}

} // namespace dh
