/*
 * Checks what happens to unsaved edits and loaded rows when the user leaves the register, switches
 * the working year, reloads it or replaces a division's KPP. EditorOrg supplies the database, the
 * editor, the state st and a message box that plays back scripted answers, 1 for yes and 2 for no.
 * The tests then compare the grid, st and the table, since a step that is refused or fails must
 * leave all three as they were. In a year switch the edits are dealt with first, then the year is
 * confirmed, then the rows are loaded.
 */
#include <gtest/gtest.h>

#include "register/AdminTools.h"
#include "register/WorkingYear.h"
#include "tests/register/EditorFixture.h"

using namespace dh;
using namespace dh::test;

TEST(AskSaveRegisterChanges, AsksOnlyForChangesOfTheTabShownAndNoKeepsTheOtherTabs) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("2", kEdKpp1, kEdEanA, "3");
    TMoveEditor& e = o.Open();
    // Left on the receipts tab while the sales tab is shown, to prove that answering no to one
    // tab's changes does not touch another's.
    const int added = e.AddRow();  // an unsaved receipt
    e.ChangeTab(fRashod);
    const int sale = o.RowOf("2");

    o.st.OutOfMove = true;
    ASSERT_TRUE(e.SetCellText(8, sale, "4"));
    // The edit is pending, but with OutOfMove set this question is not raised. RunLeaveCheck and
    // ChangeWorkYear are shown below to ask even then.
    EXPECT_FALSE(AskSaveRegisterChanges(o.st, &e, o.msg)) << "another screen is shown";
    o.st.OutOfMove = false;
    EXPECT_FALSE(AskSaveRegisterChanges(o.st, nullptr, o.msg)) << "no editor";

    // Answering no still returns true: the user may go on, and the edits of the tab shown are
    // thrown away.
    o.msg.Answers = {2};
    const int unlocks = o.navUnlocks;
    EXPECT_TRUE(AskSaveRegisterChanges(o.st, &e, o.msg));
    EXPECT_EQ(o.msg.LastText(), "Сохранить изменения?");
    EXPECT_EQ(e.Current().Cell(8, o.RowOf("2")), "3,00000") << "the edit is dropped";
    EXPECT_FALSE(RegisterGridModified(e.Current()));
    EXPECT_GT(o.navUnlocks, unlocks);
    EXPECT_TRUE(IsNewGridRow(e.Grid(fPrihod), added)) << "the receipts tab keeps its new row";
    EXPECT_EQ(o.One(o.Main(), "SELECT Amount FROM Declaration WHERE PK = 2"), "3");

    // A new edit is needed because the previous one was dropped; this time the answer writes it to
    // the table.
    ASSERT_TRUE(e.SetCellText(8, o.RowOf("2"), "5"));
    o.msg.Answers = {1};
    EXPECT_TRUE(AskSaveRegisterChanges(o.st, &e, o.msg));
    EXPECT_EQ(o.One(o.Main(), "SELECT Amount FROM Declaration WHERE PK = 2"), "5") << "\"Да\" saves";
}

TEST(ChangeWorkYear, OffersTheEditorsChangesFirstAndReloadsTheNewYear) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    // The same number with another product and year, so the bar code tells which year's rows are
    // loaded.
    o.Decl("1", kEdKpp1, kEdEanB, "6", "2020-05-02 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    o.st.OutOfMove = true;  // the year is switched on the dashboard
    ASSERT_TRUE(e.SetCellText(11, o.RowOf("1"), "12"));

    // "Нет" to the save, "Нет" to the year: nothing changes.
    o.msg.Answers = {2, 2};
    EXPECT_FALSE(ChangeWorkYear(o.st, o.settings, o.clock, o.msg, o.Main(), o.Ref(), &o.bar, 2020, &e));
    ASSERT_EQ(o.msg.Log.size(), 2u);
    EXPECT_EQ(o.msg.Log[0].Text, "Сохранить изменения?");
    EXPECT_EQ(o.msg.Log[1].Text, "Текущий год будет изменен.\n\rПродолжить?");
    EXPECT_EQ(o.st.NowYear, 2021);
    EXPECT_EQ(o.One(o.Main(), "SELECT Amount FROM Declaration WHERE PK = 1"), "10");

    // The notice comes once the new year's rows are loaded and its quarter computed.
    int quarterIndex = -1, told = 0;
    std::string eanTold;
    std::vector<bool> window;
    o.st.Notice.Subscribe([&](TChange c) {
        if (c != TChange::WorkingYear) return;
        ++told;
        quarterIndex = o.st.IndexKvart;
        // The bar code is taken only if exactly one row is loaded; a notice sent before the new
        // rows were in would leave the wrong text here.
        if (o.st.SLAllDecl->Count() == 1) eanTold = o.st.SLAllDecl->Objects(0)->Data.product->EAN13.str();
    });
    TYearSwitchHooks hooks;
    hooks.EnableMainWindow = [&](bool on) { window.push_back(on); };
    o.msg.Answers = {1};
    EXPECT_TRUE(ChangeWorkYear(o.st, o.settings, o.clock, o.msg, o.Main(), o.Ref(), &o.bar, 2020, &e, hooks));
    EXPECT_EQ(o.st.NowYear, 2020);
    EXPECT_EQ(o.st.CurKvart, 2) << "no stored year: the quarter of today's month";
    EXPECT_EQ(o.st.SLKvart->Count(), 5);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(quarterIndex, 2);
    EXPECT_EQ(eanTold, kEdEanB);
    // Quarter 2 of 2020 ends on 30 June, so the period has moved along with the year.
    EXPECT_EQ(o.st.CurDEnd, EncodeDate(2020, 6, 30));
    // The main window is disabled once for the switch and enabled once after it.
    EXPECT_EQ(window, (std::vector<bool>{false, true}));
    // The editor follows when its screen is next shown.
    e.FollowWorkingQuarter();
    ASSERT_EQ(e.Current().DataRowCount(), 1);
    EXPECT_EQ(e.Current().Cell(9, e.Current().FirstDataRow()), kEdEanB);
    EXPECT_FALSE(o.bar.Visible);
}

TEST(ChangeWorkYear, AFailedSaveInTheLeaveCheckKeepsTheYearAndTheEdits) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    o.st.OutOfMove = true;
    const int row = o.RowOf("1");
    ASSERT_TRUE(e.SetCellText(11, row, "12"));
    // The trigger makes updates of the table fail while reading still works, so the save breaks
    // and nothing else does.
    o.Exec(o.Main(), "CREATE TRIGGER no_update BEFORE UPDATE ON Declaration BEGIN SELECT RAISE(ABORT, 'refused'); END");

    // The leave check alone: asked, saved, failed, on the edited row.
    o.msg.Answers = {1};
    TLeaveCheck r = RunLeaveCheck(o.st, &e, o.msg, true);
    EXPECT_TRUE(r.Asked);
    EXPECT_TRUE(r.SaveFailed);
    // The failure points at the row that could not be written, and the next check shows its edit
    // still in the grid.
    EXPECT_EQ(r.FailedRow, row);
    EXPECT_EQ(e.Current().Cell(11, row), "12,00000");

    // The year switch after it: refused before its own question, nothing cleared.
    o.msg.Log.clear();
    // The second answer would confirm the year. It must stay unused, since a failed save ends the
    // switch before that question.
    o.msg.Answers = {1, 1};
    EXPECT_FALSE(ChangeWorkYear(o.st, o.settings, o.clock, o.msg, o.Main(), o.Ref(), &o.bar, 2020, &e));
    EXPECT_FALSE(o.msg.Saw("Текущий год будет изменен"));
    EXPECT_EQ(o.st.NowYear, 2021);
    EXPECT_EQ(o.st.SLAllDecl->Count(), 1);
    ASSERT_EQ(e.Current().DataRowCount(), 1);
    EXPECT_EQ(e.Current().Cell(11, row), "12,00000");
    EXPECT_TRUE(RegisterGridModified(e.Current()));
    EXPECT_EQ(o.One(o.Main(), "SELECT Amount FROM Declaration WHERE PK = 1"), "10");

    // Once the table takes it, the same step saves and goes ahead.
    o.Exec(o.Main(), "DROP TRIGGER no_update");
    o.msg.Answers = {1, 1};
    EXPECT_TRUE(ChangeWorkYear(o.st, o.settings, o.clock, o.msg, o.Main(), o.Ref(), &o.bar, 2020, &e));
    // The edit made before the failure was kept all along and reaches the table before the 2020
    // rows replace it.
    EXPECT_EQ(o.One(o.Main(), "SELECT Amount FROM Declaration WHERE PK = 1"), "12");
}

TEST(ChangeWorkYear, ALoadThatFailsKeepsTheOldYearAndSaysSo) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("2", kEdKpp1, kEdEanB, "6", "2020-05-02 00:00:00", kEdSalInn, kEdSalKpp);
    TMoveEditor& e = o.Open();
    o.st.OutOfMove = true;
    // Remembers what the failed load must leave alone: the row count, the quarter and its index,
    // and the editor's list of quarters.
    const int rows = o.st.SLAllDecl->Count();
    const std::uint16_t kvart = o.st.CurKvart;
    const int index = o.st.IndexKvart;
    const std::vector<std::string> quarters = e.QuarterList();
    int told = 0;
    // Counts notices of every kind, as a switch that did not happen must announce nothing.
    o.st.Notice.Subscribe([&](TChange) { ++told; });
    // The register table can no longer be read.
    o.Main().ExecOrThrow("ALTER TABLE Declaration RENAME TO Declaration_gone");
    o.msg.Answers = {1};
    EXPECT_FALSE(ChangeWorkYear(o.st, o.settings, o.clock, o.msg, o.Main(), o.Ref(), &o.bar, 2020, &e));
    EXPECT_EQ(o.msg.Log.back().Kind, mkError);
    EXPECT_NE(o.msg.LastText().find("Данные за 2020 год не загружены"), std::string::npos) << o.msg.LastText();
    EXPECT_EQ(o.st.NowYear, 2021);
    EXPECT_EQ(o.st.CurKvart, kvart);
    EXPECT_EQ(o.st.IndexKvart, index);
    EXPECT_EQ(o.st.SLAllDecl->Count(), rows);
    // Both years hold one row, so the count alone could not tell them apart; the bar code shows
    // that the 2021 row is still there.
    EXPECT_EQ(o.st.SLAllDecl->Objects(0)->Data.product->EAN13.str(), kEdEanA);
    EXPECT_EQ(e.QuarterList(), quarters);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(o.bar.Visible);
}

// A reload that fails (after a reference update or a year close) says so and leaves the
// register with the rows it had, as a failed year switch does.
TEST(ReloadRegister, ALoadThatFailsKeepsTheRowsAndSaysWhy) {
    EditorOrg o;
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("2", kEdKpp1, kEdEanB, "6", "2021-05-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Load();
    ASSERT_EQ(o.st.SLAllDecl->Count(), 2);
    // The supplier list has to survive as well, not just the rows.
    const int salers = o.st.SLDeclSaler->Count();
    int told = 0;
    o.st.Notice.Subscribe([&](TChange c) {
        if (c == TChange::RegisterRows) ++told;
    });
    o.Main().ExecOrThrow("ALTER TABLE Declaration RENAME TO Declaration_gone");
    std::string error;
    EXPECT_FALSE(ReloadRegister(o.st, o.Main(), o.Ref(), &o.bar, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(o.st.SLAllDecl->Count(), 2);
    EXPECT_EQ(o.st.SLDeclSaler->Count(), salers);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(o.bar.Visible);

    o.Main().ExecOrThrow("ALTER TABLE Declaration_gone RENAME TO Declaration");
    o.Decl("3", kEdKpp1, kEdEanA, "1", "2021-06-02 00:00:00", kEdSalInn, kEdSalKpp);
    EXPECT_TRUE(ReloadRegister(o.st, o.Main(), o.Ref(), &o.bar, &error));
    // A successful reload clears the text left by the failed one, so the caller can reuse the same
    // string.
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(o.st.SLAllDecl->Count(), 3);
    // One notice in total: the failed reload sent none.
    EXPECT_EQ(told, 1);
}

TEST(ReplaceSelfKpp, ReplacesInTheTableAndInMemory) {
    EditorOrg o;
    EXPECT_FALSE(ReplaceSelfKppRows(o.st, kEdKpp1, kEdKpp2)) << "an empty list";
    o.Decl("1", kEdKpp1, kEdEanA, "10", "2021-04-02 00:00:00", kEdSalInn, kEdSalKpp);
    o.Decl("2", kEdKpp2, kEdEanA, "1");
    o.Load();
    // Finding no row to change is a success for the table, whereas the in-memory version returns
    // false on an empty list.
    EXPECT_TRUE(ReplaceSelfKppDB("590109001", kEdKpp2, o.Main())) << "a KPP no row uses";
    EXPECT_EQ(o.Rows(o.Main(), "SELECT SelfKPP FROM Declaration ORDER BY PK"), "590101001\n590102001\n");
    EXPECT_TRUE(ReplaceSelfKppDB(kEdKpp1, "590103001", o.Main()));
    // The table and the loaded rows are changed by separate calls; making just one would leave
    // them disagreeing until the next load.
    EXPECT_TRUE(ReplaceSelfKppRows(o.st, kEdKpp1, "590103001"));
    EXPECT_EQ(o.Rows(o.Main(), "SELECT SelfKPP FROM Declaration ORDER BY PK"), "590103001\n590102001\n");
    for (const auto& it : *o.st.SLAllDecl) EXPECT_NE(it.Object->Data.SelfKpp, kEdKpp1);
}

// The colours are compared as exact values, so changing a shade means changing it here too.
TEST(EnableNavigation, LockedAndUnlockedColours) {
    const TNavigationLook on = EnableNavigation(true), off = EnableNavigation(false);
    EXPECT_TRUE(on.Enabled);
    EXPECT_EQ(on.GroupColor, 0x00F0FFF1);
    EXPECT_EQ(on.ButtonColor, 0x00CBE2CB);
    EXPECT_FALSE(off.Enabled);
    EXPECT_EQ(off.GroupColor, 0x00E5E5E5);
    EXPECT_EQ(off.ButtonColor, 0x00C0C0C0);
}
