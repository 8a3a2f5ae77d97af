/*
 * Builds a small register in test databases and puts an editor over it, so a test can act as a
 * user and then compare what changed. A test stores rows with Decl first and calls Open next,
 * which loads them into st and fills the editor. Rows stored after that need another Load and a
 * refill, such as ChangeQuarter(-1), before the editor shows them. Picture, Memory and Table turn
 * the grid, the loaded lists and the database table into text for before-and-after comparison.
 */
#pragma once
// An organisation with both databases, two divisions and the second quarter of 2021 as
// working period (today 15.05.2021), with writers of stored rows and reference rows, the
// working-year load and the register editor over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/OrgSettingsStore.h"
#include "core/WorkingPeriod.h"
#include "register/MoveEditor.h"
#include "register/RegisterLoad.h"
#include "tests/references/RefTestDb.h"

namespace dh::test {

inline constexpr const char* kEdKpp1 = "590101001";
inline constexpr const char* kEdKpp2 = "590102001";
// With 0.5 l a quantity of 3 is 3 * 0.5 / 10 = 0.15 decalitres, and 1 decalitre is a quantity of
// 20.
inline constexpr const char* kEdEanA = "4600000000017";  // 0,5 l
inline constexpr const char* kEdEanB = "4600000000024";  // 0,75 l
inline constexpr const char* kEdEanZ = "4600000000031";  // capacity 0
inline constexpr const char* kEdSalInn = "7707083893";
inline constexpr const char* kEdSalKpp = "770701001";
inline constexpr const char* kEdProdInn = "1234567894";
inline constexpr const char* kEdProdKpp = "500101001";

struct EditorOrg : RefOrg {
    MemoryOrgSettings settings;
    FixedClock clock{EncodeDateTime(2021, 5, 15, 10, 0, 0)};
    // Declared after settings and clock, so it is destroyed before them and before the base's
    // members.
    std::unique_ptr<TMoveEditor> editor;
    int navLocks = 0, navUnlocks = 0;

    EditorOrg() {
        // The division a newly added row starts with.
        st.CurOrg.Kpp0 = kEdKpp1;
        st.CurOrg.SelfName = "Магазин";
        st.SLKpp->Add(kEdKpp1);
        st.SLKpp->Add(kEdKpp2);
        st.NowYear = 2021;
        st.CurKvart = 2;
        st.CurYear = 2021;
        st.CurDBeg = EncodeDate(2021, 4, 1);
        st.CurDEnd = EncodeDate(2021, 6, 30);
        BuildQuarterList(st, clock);  // 4 квартал 2020, 1 and 2 квартал 2021
        // Looked up only once the list is built. Index 0 is the last quarter of 2020, which the
        // tests open as read-only.
        st.IndexKvart = IndexOfWorkingQuarter(st);
        // INN and KPP repeat kEdProdInn and kEdProdKpp as literals, while Product and Decl bind
        // the constants, so change both together.
        Exec(Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                    "'500101001', 1)");
        Product(kEdEanA, 0.5);
        Product(kEdEanB, 0.75);
        // Decalitres cannot be turned back into a quantity here: typing 5 leaves a quantity of 3
        // and marks the cell.
        Product(kEdEanZ, 0);
        Exec(Ref(), "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('3', 'Поставщик', "
                    "'7707083893', '770701001', 1)");
        // saler_pk holds the supplier's INN, not its PK '3'. The term covers the 2020 quarter as
        // well as those of 2021.
        Exec(Ref(), "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                    "VALUES ('1', '7707083893', 'А', '1', '2019-01-01 00:00:00', '2025-01-01 00:00:00', 'ФСРАР', "
                    "'770701001')");
    }

    void Product(const std::string& ean, double capacity) {
        db::Statement q(Ref(), "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, "
                               "SelfMade, prodkod, prodcod) VALUES (:E, '200', :N, 40, :C, 1, 0, :PI, :PK)");
        // The code is part of the name, so two products never show the same name.
        q.Bind(":E", ean).Bind(":N", "Водка " + ean).Bind(":C", capacity);
        q.Bind(":PI", kEdProdInn).Bind(":PK", kEdProdKpp).Exec();
    }

    // One stored row; dates are database texts. Returns its key.
    std::int64_t Decl(const std::string& type, const std::string& kpp, const std::string& ean,
                      const std::string& amount, const std::string& date = "2021-05-10 00:00:00",
                      const std::string& inn = "NULL", const std::string& salKpp = "NULL",
                      const std::string& repDate = "") {
        db::Statement q(Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :R, :S, "
                                "'Н-1', :D, :I, :K, :E, :A, 1, '', :PI, :PK)");
        // Without repDate the row is reported on its own date.
        q.Bind(":T", type).Bind(":R", repDate.empty() ? date : repDate).Bind(":S", kpp).Bind(":D", date);
        // The default for inn and salKpp is the four-letter text NULL bound as a string, not an
        // SQL NULL.
        q.Bind(":I", inn).Bind(":K", salKpp).Bind(":E", ean).Bind(":A", amount);
        q.Bind(":PI", kEdProdInn).Bind(":PK", kEdProdKpp).Exec();
        // Keys follow the order of the calls: the first Decl in a new fixture gets 1, which is why
        // tests can write RowOf("1").
        return Main().LastInsertRowId();
    }

    void Load() {
        // Emptied first, so a repeated Load does not start on top of the earlier rows.
        ClearSL(*st.SLAllDecl);
        LoadRegisterRows(st, Main(), Ref(), nullptr, nullptr, *st.SLAllDecl);
        LoadOstOldAcz(st, Main());
    }

    TMoveEditor& Open() {
        Load();
        // A second Open replaces the editor, and references returned by the first one dangle.
        editor = std::make_unique<TMoveEditor>(st, Main(), Ref(), settings, clock, msg, &bar);
        // Set before FormCreate so that calls made during the first fill would count too. It
        // captures this, so the fixture must not be moved.
        editor->Hooks.EnableNavigation = [this](bool on) { ++(on ? navUnlocks : navLocks); };
        editor->FormCreate();
        return *editor;
    }

    // The grid row of a key on the tab shown; -1 when absent.
    int RowOf(const std::string& key) {
        // The key sits in the last column on the tabs searched, 17 for receipts and 13 for sales,
        // so no column number is needed. Open must have run.
        TextGrid& g = editor->Current();
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
            if (g.Cell(g.ColCount() - 1, r) == key) return r;
        return -1;
    }

    // Everything of a grid that a failed save must leave alone.
    static std::string Picture(const TextGrid& g) {
        std::string out;
        for (int r = 0; r < g.RowCount(); ++r) {
            // A cell with text 5 and state 0 adds "5#0|" after the row's colour and its + or -
            // sign.
            out += std::to_string(g.RowColor(r)) + (g.RowEnabled(r) ? "+" : "-") + ":";
            for (int c = 0; c < g.ColCount(); ++c) out += g.Cell(c, r) + "#" + std::to_string(g.Object(c, r)) + "|";
            out += "\n";
        }
        return out;
    }
    // Keys, types, divisions, amounts and balances of SLAllDecl.
    std::string Memory() {
        std::string out;
        for (const auto& it : *st.SLAllDecl) {
            const TDeclaration& d = it.Object->Data;
            out += d.pk.str() + "/" + std::to_string(d.TypeDecl) + "/" + d.SelfKpp.str() + "/" +
                   std::to_string(static_cast<double>(d.Amount)) + "/" + d.Ost->PK.str() + ";";
        }
        // The prefix keeps old-stamp keys apart from the register rows above.
        for (const auto& it : *st.SLOstOldAcz) out += "o" + it.Object->Data.PK.str() + ";";
        return out;
    }
    std::string Table() {
        // Ordered by key so that equal contents give equal text. IsGood, TM, inn and kpp are left
        // out, so a change in them does not show.
        return Rows(Main(), "SELECT PK, DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, SalerKPP, "
                            "EAN13, Amount FROM Declaration ORDER BY PK");
    }
};

} // namespace dh::test
