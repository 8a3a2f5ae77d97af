#include "register/BalanceMove.h"

#include <cstdio>
#include <vector>

#include "core/DateTime.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"

namespace dh {

namespace {

constexpr const char* kInsertMoveSql =
    "INSERT INTO Declaration (PK, DeclType, ReportDate, SelfKPP, DeclDate, SalerINN, SalerKPP, EAN13, Amount, "
    "IsGood, inn, kpp) VALUES (:PK, :DeclType, :ReportDate, :SelfKPP, :DeclDate, :SalerINN, :SalerKPP, :EAN13, "
    ":Amount, 1, :inn, :kpp)";

// The Amount column's text: up to 15 significant digits, the program's ",".
std::string AmountText(long double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

} // namespace

bool MoveBalanceToKpp(TProgramState& st, db::Database& db, const std::string& kpp1, const std::string& kpp2,
                      const TProduction& prod, const TSaler& sal, long double quantity, std::string* error) {
    std::vector<TDeclaration> rows;
    try {
        db::Transaction tx(db);
        const std::int64_t m = db.MaxPkPlus1("Declaration", "PK") - 1;
        db::Statement q(db, kInsertMoveSql);
        const TDateTime today = DateOf(st.CurDate);
        const TDateTime memDate = (st.CurDBeg <= today && today <= st.CurDEnd) ? st.CurDate : st.CurDEnd;
        for (int i = 0; i < 2; ++i) {
            const int type = i == 0 ? 6 : 7;
            const std::string& kpp = i == 0 ? kpp1 : kpp2;
            const std::int64_t pk = m + 1 + i;
            q.Reset();
            q.Bind(":PK", pk)
                .Bind(":DeclType", std::to_string(type))
                .Bind(":ReportDate", DateTimeToSql(st.CurDEnd))
                .Bind(":SelfKPP", kpp)
                .Bind(":DeclDate", DateTimeToSql(st.CurDate))
                .Bind(":SalerINN", sal.sInn.str())
                .Bind(":SalerKPP", sal.sKpp.str())
                .Bind(":EAN13", prod.EAN13.str())
                .Bind(":Amount", AmountText(quantity))
                .Bind(":inn", prod.prod.pInn.str())
                .Bind(":kpp", prod.prod.pKpp.str());
            q.Exec();
            TDeclaration row;
            NullDecl(st, row);
            row.pk = std::to_string(pk);
            row.SelfKpp = kpp;
            row.sal = sal;
            row.product = prod;
            row.TypeDecl = type;
            row.DeclDate = memDate;
            row.RepDate = memDate;
            row.Amount = quantity;
            row.Amount_dal = 0.1L * quantity * prod.Capacity;
            row.forma = FormOfProductCode(prod.FNSCode.str());
            rows.push_back(std::move(row));
        }
        tx.Commit();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    for (const TDeclaration& row : rows) AddRowToMemory(st, row);
    return true;
}

} // namespace dh
