/*
 * Turns the balances of one division into pairs of declaration rows, type 2 at the source and type
 * 1 at the target. MoveOstKpp computes the balances, CollectKppBalances writes those of the source
 * as texts, and TransferKppBalances splits the texts again and has FillTransferRow complete each
 * row. Inserted rows wait in a local list until the commit; memory, movements and the notice then
 * follow in that order.
 */
#include "register/BalanceTransfer.h"

#include <vector>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RegisterWrites.h"

namespace dh {

void CollectKppBalances(const TMoveList& balances, const std::string& kpp, TStringList& list) {
    list.Clear();
    for (const auto& it : balances) {
        const TMove* m = it.Object;
        // A key is read as 9 characters of KPP followed by 13 of EAN13, hence the minimum of 22. A
        // `kpp` of another length than 9 matches no key.
        if (!m || it.Text.size() < 22 || it.Text.compare(0, 9, kpp) != 0) continue;
        // The equals sign makes a name and value pair, which TransferKppBalances takes apart with
        // Names and ValueFromIndex.
        list.Add(it.Text.substr(9, 13) + "=" + DeclAmountText(m->dv.ost1));
    }
}

namespace {

// The transfer supplier and its licence, inserted when missing, inside the caller's
// transaction. Throws DbError.
void WriteTransferSupplier(db::Database& ref) {
    {
        db::Statement q(ref, "SELECT PK FROM Saler WHERE OrgINN = :I AND OrgKPP = :K");
        q.Bind(":I", kTransferSalerInn).Bind(":K", kTransferSalerKpp);
        // A supplier already present ends the call; the licence is inserted only along with a new
        // supplier.
        if (q.Step()) return;
    }
    const std::int64_t pk = ref.MaxPkPlus1("Saler", "PK", true);
    db::Statement s(ref, "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade) "
                         "VALUES (:PK, :N, :I, :K, '59', 'Россия', 1, 0)");
    s.Bind(":PK", std::to_string(pk)).Bind(":N", kTransferSalerName).Bind(":I", kTransferSalerInn);
    s.Bind(":K", kTransferSalerKpp).Exec();
    const std::int64_t lpk = ref.MaxPkPlus1("Saler_license", "PK", true);
    db::Statement l(ref, "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, "
                         "saler_kpp) VALUES (:PK, :I, 'нет', 'нет', :B, :E, '59', :K)");
    l.Bind(":PK", std::to_string(lpk)).Bind(":I", kTransferSalerInn).Bind(":K", kTransferSalerKpp);
    l.Bind(":B", DateTimeToSql(EncodeDate(2010, 1, 1))).Bind(":E", DateTimeToSql(EncodeDate(2016, 1, 1))).Exec();
}

} // namespace

// Runs the insert in a transaction of its own. TransferKppBalances calls WriteTransferSupplier
// directly instead, since there it has to share the transaction of the rows.
bool EnsureTransferSupplier(db::Database& ref, std::string* error) {
    try {
        db::Transaction tx(ref);
        WriteTransferSupplier(ref);
        tx.Commit();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// The caller sets TypeDecl before the call, as it decides whether the supplier is replaced.
// SelfKpp and DeclNum are not touched here and are set by the caller.
void FillTransferRow(TProgramState& st, db::Database& ref, TDeclaration& row, const std::string& ean13,
                     const std::string& amountText, TDateTime date) {
    row.DeclDate = date;
    row.RepDate = date;
    TProduction p;
    p.EAN13 = ean13;
    bool producerFound = false;
    // The look-up precedes the form and the volume, which are derived from the product code and
    // capacity in `p`.
    FindProductByEan(st, ref, p, producerFound, true);
    row.product = p;
    row.forma = FormOfProductCode(p.FNSCode.str());
    row.Amount = StrToFloatAny(amountText);
    if (row.TypeDecl == 1) {
        // Starting from the row's present supplier keeps its fields other than INN, KPP and name.
        TSaler s = *row.sal;
        s.sInn = kTransferSalerInn;
        s.sKpp = kTransferSalerKpp;
        s.sName = kTransferSalerName;
        row.sal = s;
    }
    // Twelve pieces of 0.75 l give 12 x 0.1 x 0.75 = 0.9 dal.
    row.Vol = row.Amount * 0.1L * p.Capacity;
}

bool TransferKppBalances(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg, Progress* bar,
                         const TStringList& list, const std::string& source, const std::string& target,
                         TDateTime date) {
    const std::string failed = "Ошибка переноса данных";
    // Tested before the bar is shown and the transaction opened, so an empty list touches neither
    // database.
    if (list.Empty()) {
        msg.ShowMsg("На КПП " + source + " нет остатков", mkError);
        return false;
    }
    std::vector<TDeclaration> written;
    if (bar) {
        bar->Show("Выполняется перенос остатков с КПП " + source + "\n\r" + " на КПП " + target);
        bar->SetRange(0, list.Count());
        bar->SetPosition(0);
    }
    // Marked ahead of the product look-ups, so that the catch block can put the caches back when
    // the transaction fails.
    TRefCacheMark caches(st);
    try {
        // The supplier goes to the reference file, the rows to the main one: the reference
        // file is attached to the main connection so that one commit stores all or nothing.
        db::JointTransaction tx(main, ref);
        // The supplier and the product look-ups go through this connection rather than `ref`,
        // which keeps them inside the joint transaction.
        db::Database& joint = tx.Other();
        WriteTransferSupplier(joint);
        TRegisterWriter w(main);
        for (int i = 0; i < list.Count(); ++i) {
            if (bar) {
                bar->ProcessEvents();
                bar->SetPosition(i + 1);
            }
            const std::string ean = list.Names(i), amount = list.ValueFromIndex(i);
            TDeclaration out;
            NullDecl(st, out);
            out.TypeDecl = 2;
            FillTransferRow(st, joint, out, ean, amount, date);
            out.SelfKpp = source;
            out.DeclNum = kTransferOutNum;
            w.Insert(out, true);
            TDeclaration in;
            NullDecl(st, in);
            in.TypeDecl = 1;
            FillTransferRow(st, joint, in, ean, amount, date);
            in.SelfKpp = target;
            in.DeclNum = kTransferInNum;
            w.Insert(in, true);
            // The rows are moved away only after both inserts have used them. A list of 3 products
            // leaves 6 rows here, each sale followed by its receipt.
            written.push_back(std::move(out));
            written.push_back(std::move(in));
        }
        tx.Commit();
    } catch (const std::exception& e) {
        caches.Restore();
        if (bar) bar->Hide();
        msg.ShowMsg(failed + "\n\r" + e.what(), mkError);
        return false;
    }
    for (const TDeclaration& row : written) AddRowToMemory(st, row);
    // The recomputation works from the rows in memory, so it has to follow the loop above. It is
    // skipped while either bound of the working quarter is 0.
    if (st.CurDBeg != 0 && st.CurDEnd != 0) RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    st.Notice.Send(TChange::RegisterRows);
    msg.ShowMsg("Перенос остатков с КПП " + source + " на КПП " + target + " выполнен успешно", mkInfo);
    if (bar) bar->Hide();
    return true;
}

bool MoveOstKpp(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg, Progress* bar,
                const std::string& source, const std::string& target, TDateTime date) {
    // The balances at the end of the working quarter's last day; the program-wide
    // movement lists are left as they are.
    TMoveList moves(true), balances;
    std::array<int, 8> counters{};
    // The period is the single day CurDEnd, so ost1 is the balance at that day's close. Without
    // loaded rows `moves` stays empty, and the transfer ends with its message about missing
    // balances.
    if (st.SLAllDecl) BuildMovesPerKpp(moves, *st.SLAllDecl, st.CurDEnd, st.CurDEnd);
    CollectNonZeroBalances(balances, moves, counters);
    TStringList list;
    CollectKppBalances(balances, source, list);
    return TransferKppBalances(st, main, ref, msg, bar, list, source, target, date);
}

} // namespace dh
