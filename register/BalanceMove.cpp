/*
 * Books a move as two declaration rows that differ in division, type and key. Both are inserted in
 * one transaction and collected in a local list. They join the loaded rows after the commit, and
 * the notice goes out last, so its listeners find them in memory.
 */
#include "register/BalanceMove.h"

#include <vector>

#include "core/DateTime.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RegisterWrites.h"

namespace dh {

bool MoveBalanceToKpp(TProgramState& st, db::Database& db, const std::string& kpp1, const std::string& kpp2,
                      const TProduction& prod, const TSaler& sal, long double quantity, std::string* error,
                      TDateTime day) {
    std::vector<TDeclaration> rows;
    try {
        db::Transaction tx(db);
        TRegisterWriter w(db);
        // The time is dropped for the comparison, so an afternoon on the quarter's last day still
        // lies within the quarter.
        const TDateTime today = DateOf(st.CurDate);
        const TDateTime date =
            day != 0 ? DateOf(day) : (st.CurDBeg <= today && today <= st.CurDEnd) ? st.CurDate : st.CurDEnd;
        for (int i = 0; i < 2; ++i) {
            TDeclaration row;
            NullDecl(st, row);
            row.SelfKpp = i == 0 ? kpp1 : kpp2;
            row.sal = sal;
            row.product = prod;
            row.TypeDecl = i == 0 ? 6 : 7;
            // The table and the loaded rows get one date, so that the rows read back at the
            // next load are the rows in memory now.
            row.RepDate = date;
            row.DeclDate = date;
            row.Amount = quantity;
            // Ten pieces of 0.5 l give 0.1 x 10 x 0.5 = 0.5 dal.
            row.Vol = 0.1L * quantity * prod.Capacity;
            row.forma = FormOfProductCode(prod.FNSCode.str());
            w.Insert(row, true);  // keys MAX(PK) + 1, then + 2
            rows.push_back(std::move(row));
        }
        tx.Commit();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    for (const TDeclaration& row : rows) AddRowToMemory(st, row);
    st.Notice.Send(TChange::RegisterRows);
    return true;
}

} // namespace dh
