/*
 * Brings the balance of one product group into line with a second figure by writing sale or
 * receipt rows on the previous quarter's last day. FormCorrectionData filters the quarters'
 * movements into two grids; CorrectBalance reads the first one back and CompareBalances picks the
 * branch. TCorrectionRun makes each change inside a savepoint and notes it in pending_, which
 * SignedSum lays over the loaded rows. Those rows change only in ApplyToMemory, called after the
 * commit, so a failed write leaves them untouched. TProductSkip drops one product, while other
 * exceptions end the whole run.
 */
#include "register/BalanceCorrection.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/GlobalUtils.h"
#include "core/WorkingPeriod.h"
#include "platform/text/Text.h"
#include "references/ProductKinds.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "references/RefWrites.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RegisterWrites.h"

namespace dh {

// references/RefRecords.h repeats the not-found texts of register/RegisterRows.h.
std::string ProductDescription(std::string_view name, long double strength, long double volume);

namespace {

// Text of a quantity for messages, with a decimal comma: 1.5 becomes "1,50000".
std::string Fixed5(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5Lf", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// Rounds before comparing, so that the noise left by repeated subtraction does not hide two equal
// balances.
bool IsZero5(long double v) { return OkruglDataDecl(v) == 0; }

// The index of a caption is its grid column. FillCorrectionGrid writes and DataRows reads by the
// same numbers, so moving a caption means changing both.
const char* const kCaptions[11] = {"№",
                                   "КПП объекта",
                                   "Код АП",
                                   "Код продукции EAN13",
                                   "Остаток К.П.",
                                   "ИНН производителя",
                                   "КПП производителя",
                                   "Наименование производ.",
                                   "ИНН поставщика",
                                   "КПП поставщика",
                                   "Наименование поставщика"};

// A stop of the whole correction: rolled back, the text shown.
struct TCorrectionStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One product's adjustment left out: its savepoint is rolled back, the text listed.
struct TProductSkip : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// DataRows fills this by position, so the order of the fields must match its braces.
struct TBalanceRow {
    std::string Ean, Kpp, SalInn, SalKpp;
    long double Balance = 0;
};

// Reads back the columns FillCorrectionGrid wrote: 1 division, 3 product, 4 balance, 8 and 9
// supplier.
std::vector<TBalanceRow> DataRows(const TextGrid& g) {
    std::vector<TBalanceRow> out;
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
        // An empty grid still has one blank data row; without this test it would become a product
        // with no code.
        if (Empty(g.Cell(1, r))) continue;
        out.push_back({g.Cell(3, r), g.Cell(1, r), g.Cell(8, r), g.Cell(9, r), g.Float(4, r)});
    }
    return out;
}

// The writes of one correction, in one transaction; memory follows after the commit.
class TCorrectionRun {
public:
    TCorrectionRun(TProgramState& st, db::Database& main, db::Database& ref, const TCorrectionQuery& q)
        : st_(st), main_(main), ref_(ref), q_(q), w_(main) {
        int kp = 0, yp = 0, kc = 0, yc = 0;
        // Thrown inside the try block of CorrectBalance, so an unreadable caption ends as an error
        // message with nothing written.
        if (!ParseQuarterCaption(q.PreviousCaption, kp, yp) || !ParseQuarterCaption(q.CurrentCaption, kc, yc))
            throw TCorrectionStop("Не выбран отчетный период");
        prevBeg_ = Kvart_Beg(kp, yp);
        prevEnd_ = Kvart_End(kp, yp);
        curEnd_ = Kvart_End(kc, yc);
        // Number shared by the rows this run inserts: quarter 4 of 2023 gives "O20234".
        declNum_ = "O" + std::to_string(yp) + std::to_string(kp);
        code_ = q.KindEntry.substr(0, std::min<std::size_t>(3, q.KindEntry.size()));
    }

    const std::string& Code() const { return code_; }
    std::vector<std::string>& Skipped() { return skipped_; }

    // Runs `step` for one product inside a savepoint: a skip undoes its writes only.
    template <class F>
    void Product(const std::string& ean, F step) {
        // The copy is taken before the step so that a skip can put the notes back to match the
        // table. Otherwise ApplyToMemory would load rows that were rolled back.
        const TPending keep = pending_;
        main_.ExecOrThrow("SAVEPOINT product");
        try {
            step();
            main_.ExecOrThrow("RELEASE product");
        } catch (const TProductSkip& e) {
            main_.ExecOrThrow("ROLLBACK TO product");
            // ROLLBACK TO undoes the writes but leaves the savepoint open, so it has to be
            // released as well.
            main_.ExecOrThrow("RELEASE product");
            pending_ = keep;
            skipped_.push_back(ean + " - " + e.what());
        }
    }

    // One sale adjustment of `dal` decalitres of product `ean` at division `kpp`.
    void AddCorrectionSale(const std::string& ean, const std::string& kpp, long double dal) {
        TProduction p;
        if (!ReadProduct(ean, p)) throw TProductSkip("нет в справочнике продукции");
        // The capacity is a divisor below, so zero must be turned away first.
        if (p.Capacity <= 0) throw TProductSkip("емкость 0");
        long double rowPk = -1;
        long double oldAmount = 0;
        {
            // Looks for a sale already standing on the adjustment day, so that it is enlarged and
            // no second row is added. A row inserted earlier in this run is found too. The block
            // closes the statement before anything is written.
            db::Statement s(main_, "SELECT PK, Amount FROM Declaration WHERE DeclType = '2' AND SelfKPP = :K AND "
                                   "EAN13 = :E AND date(ReportDate) = date(:P) ORDER BY ReportDate DESC, PK LIMIT 1");
            s.Bind(":K", kpp).Bind(":E", ean).Bind(":P", DateTimeToSql(prevEnd_));
            if (s.Step()) {
                rowPk = static_cast<long double>(s.Int(0));
                oldAmount = StrToFloatAny(s.Text(1));
            }
        }
        // rowPk keeps its -1 when the query found no row.
        if (rowPk < 0) {
            // Decalitres to units: ten litres each, divided by the litres of one unit. 1.5 dal at
            // 0.5 l is 15 / 0.5 = 30 units.
            const long double amount = OkruglDataDecl(dal * 10 / p.Capacity);
            if (amount <= 0) throw TProductSkip("количество продажи " + Fixed5(amount));
            TDeclaration row = NewRow(2, kpp, p);
            row.Amount = amount;
            // Worked back from the rounded amount, so volume and amount agree: 30 * 0.5 * 0.1 =
            // 1.5 dal.
            row.Vol = OkruglDataDecl(amount * p.Capacity * 0.1L);
            w_.Insert(row, true);
            pending_.Appended.push_back(row);
        } else {
            // The old units are turned into decalitres, the adjustment is added and the total is
            // turned back. 20 units of 0.5 l are 1 dal; with 1.5 more, 2.5 dal make 50 units.
            // `dal` may be negative, which shrinks the sale.
            const long double newDal = 0.1L * oldAmount * p.Capacity + dal;
            const long double amount = OkruglDataDecl(newDal * 10 / p.Capacity);
            if (amount <= 0) throw TProductSkip("количество продажи " + Fixed5(amount));
            SetAmount(std::to_string(static_cast<long long>(rowPk)), amount, p.Capacity);
        }
        // A sale dated in the previous quarter also lowers the later balance, so the end of the
        // current quarter is checked after each adjustment. A skip thrown there undoes this sale
        // too.
        CheckBalanceAtEnd(ean, kpp, p.Capacity);
    }

    // The receipt of `dal` missing decalitres.
    void AddCorrectionReceipt(long double cur, long double dal, const std::vector<TBalanceRow>& rows) {
        TProduction p;
        TSaler sal;
        NullSaler(st_, sal);
        // With no balance and no rows there is no product to copy, so one is taken from the
        // reference book or made up, and a supplier is sought among the loaded receipts.
        if (cur == 0 && rows.empty()) {
            if (!FindGroupProduct(p)) MakePlaceholder(p);
            FindReceiptSupplier(code_, sal);
            // FindReceiptSupplier leaves `sal` as it was when nothing matches, so a supplier still
            // blank means no receipt of this code. A second search then uses a fixed code chosen
            // by the form.
            if (Empty(sal.sInn.str()) || sal.sInn.str() == kNullText)
                FindReceiptSupplier(FormOfProductCode(code_) == 11 ? "200" : "500", sal);
        } else {
            // The whole missing quantity goes to the first grid row's product; the other rows are
            // not touched.
            p.EAN13 = rows.front().Ean;
            bool producerFound = false;
            if (!FindProductByEan(st_, ref_, p, producerFound, true)) throw TProductSkip("нет в справочнике продукции");
            sal.sInn = rows.front().SalInn;
            sal.sKpp = rows.front().SalKpp;
            bool lic = false;
            FindSalerByInnKpp(st_, ref_, sal, lic, true, false);
            // The carried supplier is not used on a new receipt. It is cleared first, so that if
            // the search finds nothing the row gets the null supplier and not the carried one.
            if (sal.sInn.str() == kCarriedSalerInn) {
                NullSaler(st_, sal);
                FindReceiptSupplier(code_, sal);
            }
        }
        if (p.Capacity <= 0) throw TProductSkip("емкость 0");
        TDeclaration row = NewRow(1, q_.Kpp, p);
        // The same conversion as for a sale: 2 dal at 0.5 l give 40 units.
        row.Amount = OkruglDataDecl(dal * 10 / p.Capacity);
        row.Vol = OkruglDataDecl(row.Amount * p.Capacity * 0.1L);
        row.sal = sal;
        w_.Insert(row, true);
        pending_.Appended.push_back(row);
    }

    // After the commit: the loaded rows follow the table.
    void ApplyToMemory() {
        // Appended rows go first, already carrying the last amount set for them. A sale inserted
        // for one grid row and enlarged for a later one is thus loaded once, with its final
        // amount.
        for (TDeclaration& row : pending_.Appended) {
            if (pending_.Deleted.count(row.pk.str())) continue;
            auto a = pending_.Amounts.find(row.pk.str());
            if (a != pending_.Amounts.end()) {
                row.Amount = a->second;
                row.Vol = OkruglDataDecl(a->second * row.product->Capacity * 0.1L);
            }
            AddRowToMemory(st_, row);
        }
        for (const auto& [pk, amount] : pending_.Amounts) {
            TDeclaration* d = Loaded(pk);
            // A changed row need not be among the loaded ones; then the table alone holds the new
            // amount.
            if (!d) continue;
            d->Amount = amount;
            // SetAmount stores only the amount, so the volume of the loaded row is recomputed
            // here.
            d->Vol = OkruglDataDecl(amount * d->product->Capacity * 0.1L);
        }
        std::vector<std::string> gone;
        for (const std::string& pk : pending_.Deleted)
            if (Loaded(pk)) gone.push_back(pk);
        RemoveDeletedRowsFromMemory(st_, gone);
    }

private:
    // What the run has written so far, keyed by the row's pk as text. It must be kept in step with
    // each write, because both the balance check and the final update of memory rely on it.
    struct TPending {
        std::vector<TDeclaration> Appended;
        std::map<std::string, long double> Amounts;  // pk -> new amount
        std::set<std::string> Deleted;
    };

    TDeclaration NewRow(int type, const std::string& kpp, const TProduction& p) {
        TDeclaration row;
        NullDecl(st_, row);
        row.TypeDecl = type;
        row.SelfKpp = kpp;
        // Both dates are the previous quarter's last day, so the row counts in that quarter's
        // closing balance and in the next one's opening balance.
        row.DeclDate = prevEnd_;
        row.RepDate = prevEnd_;
        row.DeclNum = declNum_;
        TProduction prod = p;
        prod.ProductNameF = ProductDescription(p.Productname.str(), p.AlcVol, p.Capacity);
        row.product = prod;
        row.TM = "";
        row.forma = FormOfProductCode(p.FNSCode.str());
        return row;
    }

    // A linear search; the pointer leads into the loaded list and should not be kept once rows are
    // added or removed. Null means the row is not loaded or there is no list.
    TDeclaration* Loaded(const std::string& pk) {
        if (!st_.SLAllDecl) return nullptr;
        for (const auto& it : *st_.SLAllDecl)
            if (it.Object && it.Object->Data.pk.str() == pk) return &it.Object->Data;
        return nullptr;
    }

    // Fills `p` from the reference file, then completes its producer by INN and KPP. When it
    // returns false `p` is unchanged.
    bool ReadProduct(const std::string& ean, TProduction& p) {
        db::Statement s(ref_, "SELECT Capacity, EAN13, FNSCode, Productname, AlcVol, prodkod, prodcod FROM Production "
                              "WHERE EAN13 = :E LIMIT 1");
        s.Bind(":E", ean);
        if (!s.Step()) return false;
        p.Capacity = s.Double(0);
        p.EAN13 = s.Text(1);
        p.FNSCode = s.Text(2);
        p.Productname = s.Text(3);
        p.AlcVol = s.Double(4);
        p.prod.pInn = s.Text(5);
        p.prod.pKpp = s.Text(6);
        FindProducerByInnKpp(st_, ref_, p.prod, true, false);
        return true;
    }

    void SetAmount(const std::string& pk, long double amount, long double) {
        db::Statement u(main_, "UPDATE Declaration SET Amount = :A WHERE PK = :P");
        u.Bind(":A", DeclAmountText(amount)).Bind(":P", static_cast<std::int64_t>(std::stoll(pk))).Exec();
        // Keeps the latest value only, so a second change to the same row replaces the first.
        pending_.Amounts[pk] = amount;
    }

    // The signed sum of the product's rows at the division reported up to `day`, loaded
    // rows with this run's changes.
    long double SignedSum(const std::string& ean, const std::string& kpp, TDateTime day) {
        long double sum = 0;
        auto add = [&](const TDeclaration& d) {
            if (d.SelfKpp.str() != kpp || d.product->EAN13.str() != ean) return;
            // The small tolerance keeps rows of the last day itself in the sum despite
            // floating-point dates.
            if (DateOf(d.RepDate) > DateOf(day) + 1e-9) return;
            if (pending_.Deleted.count(d.pk.str())) return;
            auto a = pending_.Amounts.find(d.pk.str());
            // A pending amount takes precedence over the loaded one, which is still the value from
            // before the run.
            sum += TypeSign(d.TypeDecl) * (a != pending_.Amounts.end() ? a->second : d.Amount);
        };
        if (st_.SLAllDecl)
            for (const auto& it : *st_.SLAllDecl)
                if (it.Object) add(it.Object->Data);
        // Rows inserted by this run are not in the loaded list until after the commit, so they are
        // added separately.
        for (const TDeclaration& d : pending_.Appended) add(d);
        return sum;
    }

    // Keeps the product from going negative at the end of the current quarter by cutting the sale
    // reported on its last day. The balance is counted in units, like the amounts.
    void CheckBalanceAtEnd(const std::string& ean, const std::string& kpp, long double capacity) {
        const long double sum = SignedSum(ean, kpp, curEnd_);
        if (sum >= 0) return;
        auto first = [&](const char* type, std::int64_t& pk, long double& amount) {
            db::Statement s(main_, "SELECT PK, Amount FROM Declaration WHERE DeclType = :T AND SelfKPP = :K AND "
                                   "EAN13 = :E AND date(ReportDate) = date(:C) ORDER BY PK LIMIT 1");
            s.Bind(":T", type).Bind(":K", kpp).Bind(":E", ean).Bind(":C", DateTimeToSql(curEnd_));
            if (!s.Step()) return false;
            pk = s.Int(0);
            amount = StrToFloatAny(s.Text(1));
            return true;
        };
        std::int64_t receipt = 0, sale = 0;
        long double ra = 0, sa = 0;
        const bool hasReceipt = first("1", receipt, ra);
        // With no sale on that day there is nothing to cut, and the adjustment stands.
        if (!first("2", sale, sa)) return;
        const std::string key = std::to_string(sale);
        if (hasReceipt) {
            // `sum` is negative here, so adding it lowers the sale by the shortfall: 50 units sold
            // and a sum of -20 leave 30. If nothing would be left, the product is skipped.
            const long double amount = OkruglDataDecl(sa + sum);
            if (amount <= 0) throw TProductSkip("количество продажи " + Fixed5(amount));
            SetAmount(key, amount, capacity);
        } else {
            // Without a receipt on that day the sale row is removed whole and not reduced.
            w_.Delete(key);
            pending_.Deleted.insert(key);
        }
    }

    // Takes any one product of the group with the same producer and a capacity below 3; no order
    // is set, so which one is not fixed.
    bool FindGroupProduct(TProduction& p) {
        db::Statement s(ref_, "SELECT EAN13, FNSCode, Capacity, prodkod, prodcod, Productname, AlcVol FROM Production "
                              "WHERE FNSCode = :C AND prodkod = :I AND prodcod = :K AND Capacity < 3 LIMIT 1");
        s.Bind(":C", code_).Bind(":I", q_.ProducerInn).Bind(":K", q_.ProducerKpp);
        if (!s.Step()) return false;
        p.EAN13 = s.Text(0);
        p.FNSCode = s.Text(1);
        p.Capacity = s.Double(2);
        p.prod.pInn = s.Text(3);
        p.prod.pKpp = s.Text(4);
        p.Productname = s.Text(5);
        p.AlcVol = s.Double(6);
        FindProducerByInnKpp(st_, ref_, p.prod, true, false);
        return true;
    }

    void MakePlaceholder(TProduction& p) {
        try {
            p.EAN13 = GenEan13("28", q_.ProducerInn, q_.ProducerKpp, code_);
        } catch (const std::invalid_argument&) {
            // A failure to build the code stops the whole correction: this is not a TProductSkip,
            // so Product lets it through.
            throw TCorrectionStop("Не удалось создать код продукции группы " + code_ + " для ИНН " + q_.ProducerInn);
        }
        p.Productname = "Продукция группы " + code_ + ". ";
        p.AlcVol = 1;
        // One litre per unit, so each decalitre becomes 10 units.
        p.Capacity = 1;
        p.FNSCode = code_;
        p.prod.pInn = q_.ProducerInn;
        p.prod.pKpp = q_.ProducerKpp;
        p.prod.pName = q_.ProducerName;
        FindProducerByInnKpp(st_, ref_, p.prod, true, false);
        p.ProductNameF = ProductDescription(p.Productname.str(), p.AlcVol, p.Capacity);
        // Goes through the connection of the joint transaction, so the product is stored only if
        // the receipt is committed as well.
        InsertProduct(ref_, p);
    }

    // Copies the supplier of the first loaded receipt of the previous quarter with the same
    // division and code, passing over the carried supplier. On no match `sal` keeps what it held.
    void FindReceiptSupplier(const std::string& code, TSaler& sal) {
        if (!st_.SLAllDecl) return;
        for (const auto& it : *st_.SLAllDecl) {
            const TDecl_Obj* o = it.Object;
            if (!o) continue;
            const TDeclaration& d = o->Data;
            if (d.TypeDecl != 1 || !DayInPeriod(d.DeclDate, prevBeg_, prevEnd_) || d.SelfKpp.str() != q_.Kpp ||
                d.product->FNSCode.str() != code || d.sal->sInn.str() == kCarriedSalerInn)
                continue;
            sal = *d.sal;
            return;
        }
    }

    TProgramState& st_;
    db::Database& main_;
    db::Database& ref_;
    // Held by reference, so the query must outlive the run.
    const TCorrectionQuery& q_;
    TRegisterWriter w_;
    TDateTime prevBeg_ = 0, prevEnd_ = 0, curEnd_ = 0;
    std::string declNum_, code_;
    TPending pending_;
    std::vector<std::string> skipped_;
};

// The reduction of the group's balance by `excess` over the rows of SG_1.
void ReduceGroupBalance(TCorrectionRun& run, std::vector<TBalanceRow> rows, long double excess, long double old) {
    auto stop = [&](long double left) {
        throw TCorrectionStop("Остаток уменьшить не удалось: не скорректировано " + Fixed5(left) +
                              " дал. Изменения не записаны");
    };
    if (rows.empty()) stop(excess);
    long double done = 0, rest = excess;
    // A backstop against endless looping. Each pass that goes on empties one row, so normal runs
    // end well below it.
    const std::size_t limit = rows.size() * 2 + 4;
    for (std::size_t pass = 0; OkruglDataDecl(excess - done) > 0; ++pass) {
        if (pass > limit) stop(excess - done);
        // A row holding exactly the remainder.
        auto equal = std::find_if(rows.begin(), rows.end(), [&](const TBalanceRow& r) { return IsZero5(r.Balance - rest); });
        if (equal != rows.end()) {
            run.Product(equal->Ean, [&] { run.AddCorrectionSale(equal->Ean, equal->Kpp, rest); });
            // `rest` is what was still missing, so this ends the loop at the next test.
            done += rest;
            continue;
        }
        // The smallest balance above the remainder (the later of equal ones).
        int above = -1;
        // The smallest sufficient balance is chosen, so larger ones stay whole: with 9, 5, 7 and a
        // remainder of 4 the 5 is used.
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            if (rows[i].Balance > rest && (above < 0 || rows[i].Balance <= rows[above].Balance)) above = i;
        if (above >= 0) {
            const TBalanceRow& r = rows[static_cast<std::size_t>(above)];
            run.Product(r.Ean, [&] { run.AddCorrectionSale(r.Ean, r.Kpp, rest); });
            done += rest;
            continue;
        }
        // Balances below the remainder, equal ones once (first position, later product).
        struct TCand {
            std::size_t Row;
            long double Balance;
        };
        std::vector<TCand> cands;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto same = std::find_if(cands.begin(), cands.end(), [&](const TCand& c) { return IsZero5(c.Balance - rows[i].Balance); });
            // Among equal balances the later row stands for the group but keeps the place of the
            // first, which matters because the first place is treated specially below.
            if (same != cands.end()) same->Row = i;
            else cands.push_back({i, rows[i].Balance});
        }
        long double maxBalance = cands.front().Balance;
        int taken = -1;
        // Starts from the second candidate: `taken` stays -1 when the first row already holds the
        // largest balance, and the closing branch after this one handles that case.
        for (std::size_t j = 1; j < cands.size(); ++j)
            if (cands[j].Balance > maxBalance) {
                maxBalance = cands[j].Balance;
                taken = static_cast<int>(j);
            }
        if (taken >= 0) {
            TBalanceRow& r = rows[cands[static_cast<std::size_t>(taken)].Row];
            const long double b = r.Balance;
            // Negative balances cannot reduce the remainder.
            if (b <= 0) stop(excess - done);
            run.Product(r.Ean, [&] { run.AddCorrectionSale(r.Ean, r.Kpp, b); });
            // Sets the row to zero so that later passes do not sell it again.
            r.Balance = OkruglDataDecl(r.Balance - b);
            done += b;
            rest = excess - done;
            continue;
        }
        // The first row is the largest and still too small, so the others are sold whole and `old`
        // is left on the first. With 6, 3, 1 and old 2 the excess is 8: 3 and 1 go, then 6 - 2 =
        // 4.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const TBalanceRow& r = rows[i];
            const long double b = OkruglDataDecl(r.Balance);
            run.Product(r.Ean, [&] { run.AddCorrectionSale(r.Ean, r.Kpp, b); });
        }
        const TBalanceRow& f = rows.front();
        run.Product(f.Ean, [&] { run.AddCorrectionSale(f.Ean, f.Kpp, f.Balance - old); });
        done = excess;
    }
}

} // namespace

bool CorrectionQuarters(const std::vector<std::string>& entries, int index, std::string& current,
                        std::string& previous) {
    if (index < 0 || index >= static_cast<int>(entries.size())) return false;
    current = entries[static_cast<std::size_t>(index)];
    if (index > 0) {
        previous = entries[static_cast<std::size_t>(index - 1)];
        return true;
    }
    // The first entry has no neighbour before it, so its predecessor is built from the year:
    // quarter 1 of 2024 gives quarter 4 of 2023.
    int k = 0, y = 0;
    if (!ParseQuarterCaption(current, k, y)) return false;
    previous = QuarterCaption(4, y - 1);
    return true;
}

std::vector<std::string> CorrectionQuarterEntries(const TProgramState& st) {
    std::vector<std::string> out;
    if (!st.SLKvart) return out;
    for (int i = 1; i < st.SLKvart->Count(); ++i) out.push_back(st.SLKvart->Strings(i));
    return out;
}

// The dialog's list lacks the first entry of SLKvart, so positions shift by one: 3 becomes 2, and
// 0 becomes -1.
int CorrectionQuarterIndex(int dashboardIndex) { return dashboardIndex >= 1 ? dashboardIndex - 1 : -1; }

std::vector<std::string> CorrectionProducers(db::Database& ref) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    db::Statement s(ref, "SELECT INN, FullName FROM Producer WHERE INN IS NOT NULL AND KPP IS NOT NULL ORDER BY PK");
    while (s.Step()) {
        std::string text = s.Text(0) + " - " + s.Text(1);
        // A producer with several KPPs has several records but the same text, which is listed
        // once. The KPP is chosen separately, through CorrectionProducerKpps.
        if (seen.insert(text).second) out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> FilterProducers(const std::vector<std::string>& producers, const std::string& filter) {
    if (filter.empty()) return producers;
    const std::string f = text::UpperCase(filter);
    std::vector<std::string> out;
    for (const std::string& p : producers)
        if (text::UpperCase(p).find(f) != std::string::npos) out.push_back(p);
    return out;
}

void SplitProducerText(const std::string& text, std::string& inn, std::string& name) {
    // Splits at the first separator, so a name may hold another one: "123 - A - B" gives "123" and
    // "A - B". Without a separator the whole text is the INN and the name is empty.
    const auto at = text.find(" - ");
    inn = at == std::string::npos ? text : text.substr(0, at);
    name = at == std::string::npos ? std::string() : text.substr(at + 3);
}

std::vector<std::string> CorrectionProducerKpps(db::Database& ref, const std::string& inn) {
    std::vector<std::string> out;
    db::Statement s(ref, "SELECT KPP FROM Producer WHERE INN = :I AND KPP IS NOT NULL ORDER BY KPP");
    s.Bind(":I", inn);
    while (s.Step()) out.push_back(s.Text(0));
    return out;
}

int FindKindEntry(const std::string& typed) {
    for (std::size_t i = 0; i < ArrFNS.size(); ++i)
        if (std::string(ArrFNS[i]).substr(0, 3).find(typed) != std::string::npos) return static_cast<int>(i);
    return -1;
}

void SetupCorrectionGrid(TextGrid& grid, int mode) {
    grid.BeginUpdate();
    grid.Clear();
    grid.SetFooter(true);
    grid.SetFixedRows(1);
    grid.SetFixedCols(1);
    std::vector<std::string> headers(std::begin(kCaptions), std::end(kCaptions));
    if (mode == 2) headers[4] = "Остаток Н.П.";
    grid.SetColCount(11);
    grid.SetRowCount(3);
    grid.SetHeaders(headers);
    grid.EndUpdate();
}

void FillCorrectionGrid(const TMoveList& moves, TextGrid& grid, int mode) {
    SetupCorrectionGrid(grid, mode);
    // Leaves the blank row from SetupCorrectionGrid, which DataRows later passes over.
    if (moves.Empty()) return;
    grid.BeginUpdate();
    grid.ClearRows();
    long double sum = 0;
    int n = 0;
    for (const auto& it : moves) {
        const TMove* m = it.Object;
        if (!m) continue;
        const int r = grid.AddRow();
        const long double bal = mode == 1 ? m->dv_dal.ost1 : m->dv_dal.ost0;
        grid.SetCell(0, r, std::to_string(++n));
        grid.SetCell(1, r, m->SelfKpp.str());
        grid.SetCell(2, r, m->product->FNSCode.str());
        grid.SetCell(3, r, m->product->EAN13.str());
        grid.SetFloat(4, r, OkruglDataDecl(bal));
        grid.SetCell(5, r, m->product->prod.pInn.str());
        grid.SetCell(6, r, m->product->prod.pKpp.str());
        grid.SetCell(7, r, m->product->prod.pName.str());
        grid.SetCell(8, r, m->sal->sInn.str());
        grid.SetCell(9, r, m->sal->sKpp.str());
        grid.SetCell(10, r, m->sal->sName.str());
        // Adds the rounded values, so the footer equals the sum of the figures on screen.
        sum += OkruglDataDecl(bal);
    }
    if (!Empty(grid.Cell(1, grid.FirstDataRow()))) grid.SetFloat(4, grid.FooterRow(), OkruglDataDecl(sum));
    grid.EndUpdate();
}

void FilterGroupMoves(const std::string& kpp, const std::string& code, const std::string& inn, TMoveList& out,
                      const TMoveList& moves, const std::string& producerKpp) {
    out.Clear();
    for (const auto& it : moves) {
        const TMove* m = it.Object;
        if (!m || m->SelfKpp.str() != kpp || m->product->FNSCode.str() != code ||
            m->product->prod.pInn.str() != inn || m->product->prod.pKpp.str() != producerKpp)
            continue;
        // Only the pointer is stored, so `moves` must outlive `out`.
        out.Add(m->product->EAN13.str(), it.Object);
    }
}

void FormCorrectionData(TProgramState& st, const TCorrectionQuery& q, TextGrid& sg1, TextGrid& sg2) {
    int kp = 0, yp = 0, kc = 0, yc = 0;
    // Without loaded rows or with an unreadable caption both grids stay as they were.
    if (!st.SLAllDecl || !ParseQuarterCaption(q.PreviousCaption, kp, yp) || !ParseQuarterCaption(q.CurrentCaption, kc, yc))
        return;
    const std::string code = q.KindEntry.substr(0, std::min<std::size_t>(3, q.KindEntry.size()));
    // The keep lists borrow movements from prev and cur, so those must live until both grids are
    // filled.
    TMoveList prev(true), cur(true), keepPrev, keepCur;
    BuildMovesPerKpp(prev, *st.SLAllDecl, Kvart_Beg(kp, yp), Kvart_End(kp, yp));
    BuildMovesPerKpp(cur, *st.SLAllDecl, Kvart_Beg(kc, yc), Kvart_End(kc, yc));
    FilterGroupMoves(q.Kpp, code, q.ProducerInn, keepPrev, prev, q.ProducerKpp);
    FilterGroupMoves(q.Kpp, code, q.ProducerInn, keepCur, cur, q.ProducerKpp);
    FillCorrectionGrid(keepPrev, sg1, 1);
    FillCorrectionGrid(keepCur, sg2, 2);
}

// The later tests overwrite the earlier ones. (5, 0) gives 1, (0, 5) gives 2, (12.5, 10) gives 3
// and (10, 12.5) gives 4. A negative `old` below `cur` also gives 3, and a negative `cur` below
// `old` gives 4.
int CompareBalances(long double cur, long double old) {
    int c = -1;
    if (cur == old) c = 0;
    if (old == 0 && cur > 0) c = 1;
    if (old > 0 && cur == 0) c = 2;
    if (old != 0 && old < cur) c = 3;
    if (cur != 0 && old > cur) c = 4;
    return c;
}

std::string CorrectionQuestion(const TCorrectionQuery& q, const std::string& curText, const std::string& oldText) {
    const std::string code = q.KindEntry.substr(0, std::min<std::size_t>(3, q.KindEntry.size()));
    // An empty current text is shown as missing data; CorrectBalance counts it as zero.
    return "В подразделении КПП " + q.Kpp + " по коду " + code + "\n\r" + " и производителю/импортеру '" +
           q.ProducerName + "'" + "\n\r" + "(ИНН " + q.ProducerInn + ", КПП " + q.ProducerKpp +
           ") остаток на начало " + "\n\r" + "отчетного периода " + (curText.empty() ? "'нет данных '" : curText) +
           " не совпадает с остатком на конец " + "\n\r" + "предыдущего периода " + oldText + "\n\r" +
           "Вы действительно хотите изменить?";
}

TCorrectionResult CorrectBalance(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg,
                                 const TCorrectionQuery& q, const std::string& curText, const std::string& oldText,
                                 const TextGrid& sg1) {
    TCorrectionResult result;
    long double cur = 0, old = 0;
    if (!curText.empty() && !TryStrToFloatAny(curText, cur)) cur = 0;
    // Unlike `cur`, which falls back to zero, this figure is the target of the correction, so text
    // that is not a number is refused before anything is opened.
    if (!TryStrToFloatAny(oldText, old)) {
        result.Error = "Остаток на конец предыдущего периода не является числом";
        msg.ShowMsg(result.Error, mkError);
        return result;
    }
    const int c = CompareBalances(cur, old);
    if (c == 0) {
        result.Error = "Остаток на НАЧАЛО ТЕКУЩЕГО ОТЧЕТНОГО периода (" + q.CurrentCaption + ") и" + "\n\r" +
                       "КОНЕЦ ПРЕДЫДУЩЕГО периода (" + q.PreviousCaption + ") совпадают" + "\n\r" +
                       "Измените исходные данные";
        msg.ShowMsg(result.Error, mkError);
        return result;
    }
    if (c < 0) return result;
    const std::vector<TBalanceRow> rows = DataRows(sg1);
    const long double delta = std::fabs(cur - old);
    // Marked before the transaction, so that the reference caches can be put back if the run
    // fails.
    TRefCacheMark caches(st);
    try {
        // A placeholder product of the group goes to the reference file: attached to the
        // main connection, one commit stores it with the rows or neither.
        db::JointTransaction tx(main, ref);
        // The run gets the transaction's own view of the reference file, not `ref`, so that
        // product writes share its commit.
        TCorrectionRun run(st, main, tx.Other(), q);
        if (c == 1) {
            // Sells each row's whole balance. Where no sale stands on that day, a zero or negative
            // balance gives no positive amount and is listed as skipped.
            for (const TBalanceRow& r : rows)
                run.Product(r.Ean, [&] { run.AddCorrectionSale(r.Ean, r.Kpp, r.Balance); });
        } else if (c == 3) {
            ReduceGroupBalance(run, rows, delta, old);
        } else {
            const std::string ean = rows.empty() ? std::string() : rows.front().Ean;
            run.Product(ean, [&] { run.AddCorrectionReceipt(cur, delta, rows); });
        }
        tx.Commit();
        // Must follow the commit: memory has no rollback. The notice comes last, so its listeners
        // find the rows already updated.
        run.ApplyToMemory();
        result.Written = true;
        result.Skipped = run.Skipped();
        st.Notice.Send(TChange::RegisterRows);
    } catch (const std::exception& e) {
        // By now the transaction object is gone, as it was declared inside the try block, so the
        // message is shown with no transaction open.
        caches.Restore();
        result.Error = e.what();
        result.Skipped.clear();
        msg.ShowMsg(dynamic_cast<const TCorrectionStop*>(&e)
                        ? result.Error
                        : "Ошибка корректировки остатков, изменения не записаны:\n\r" + result.Error,
                    mkError);
        return result;
    }
    // Skips do not prevent the commit: the other products are already stored when this warning
    // appears.
    if (!result.Skipped.empty()) {
        std::string text = "Не записаны корректировки продукции:";
        for (const std::string& s : result.Skipped) text += "\n\r" + s;
        msg.ShowMsg(text, mkWarning);
    }
    return result;
}

} // namespace dh
