/*
 * Drives the organisation dialog without showing it: each test sets up a data root, a state, a
 * messenger and a fixed clock, builds the dialog, then clicks its buttons and compares widgets,
 * state and disk. The constructor already fills the list and selects an entry, so folders and
 * settings have to be in place before it runs. Choices come back through the shared state object,
 * which the tests read after each step.
 */
#include "tests/support/QtTestMain.h"
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <filesystem>

#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "core/ui/dfmGetOrg.h"
#include "platform/shell/Shell.h"
#include "tests/support/FakePorts.h"
#include "tests/support/TempDir.h"

using namespace dh;
using namespace dh::ui;
namespace fs = std::filesystem;

namespace {

// Every path below the data root, to prove a step left nothing behind.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    // Directory iteration has no specified order, so the list is sorted before two snapshots are
    // compared. Only paths are compared, so a changed file body would not show.
    for (auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class GetOrgTest : public QObject {
    Q_OBJECT
private slots:
    void emptyProgramFolderOffersOnlyNewAndCancelLeavesNoTrace() {
        test::TempDataRoot root;
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        // Taken before the dialog is built, so that anything its constructor creates counts as a
        // trace too.
        const auto before = Tree(root.Path());
        TfmGetOrg dlg(st, msg, clock, {});
        // Widgets are found by object name and type; a renamed one gives null here.
        auto* cbb = dlg.findChild<QComboBox*>("cbb_OrgInn");
        QCOMPARE(cbb->count(), 1);
        QCOMPARE(cbb->currentText(), QString::fromUtf8("Новая организация"));
        QVERIFY(st.NewOrgSelected);
        QCOMPARE(dlg.findChild<QLabel*>("lbl_Org")->text(), QString::fromUtf8("(не указано)"));
        QCOMPARE(dlg.findChild<QSpinBox*>("edt1")->maximum(), 2024);
        QCOMPARE(dlg.findChild<QSpinBox*>("edt1")->minimum(), 2010);
        dlg.findChild<QPushButton*>("Button1")->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(Tree(root.Path()), before);
    }

    void yearStartsOnTheClocksYear() {
        test::TempDataRoot root;
        // The clock's year, whatever it is; one before the first year offered shows that one.
        const struct {
            int y, m, d, shown;
        } cases[] = {{2024, 5, 1, 2024}, {2031, 1, 1, 2031}, {2026, 12, 31, 2026}, {2005, 6, 1, 2010}};
        // The first and last days of a year catch a shift into the neighbouring year. 2005 lies
        // below the minimum of 2010, so 2010 is both shown and stored in NowYear on OK.
        for (const auto& c : cases) {
            TProgramState st;
            test::FakeMessenger msg;
            FixedClock clock(EncodeDate(c.y, c.m, c.d));
            TfmGetOrg dlg(st, msg, clock, {});
            QCOMPARE(dlg.findChild<QSpinBox*>("edt1")->value(), c.shown);
            dlg.findChild<QPushButton*>("btn_Ok")->click();
            QCOMPARE(int(st.NowYear), c.shown);
        }
    }

    void lastOrganisationPreselectedAndChangeRewritesIt() {
        test::TempDataRoot root;
        for (const char* inn : {"7701234560", "7707083893"}) {
            fs::create_directories(OrgFolder(inn));
            QVERIFY(OrgIniSettings(inn).WriteOrgSetting("SelfName", std::string("Орг ") + inn));
        }
        // Made like an organisation's folder but must not be listed: the count of 3 below is two
        // INNs plus the entry for a new organisation.
        fs::create_directories(OrgFolder("Ref"));
        const std::string progIni = ProgramIniFile(shell::PathProg());
        QVERIFY(WriteLastInn(progIni, "7707083893"));
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        TfmGetOrg dlg(st, msg, clock, {});
        auto* cbb = dlg.findChild<QComboBox*>("cbb_OrgInn");
        QCOMPARE(cbb->count(), 3);
        QCOMPARE(cbb->currentText(), QString("7707083893"));
        QCOMPARE(dlg.findChild<QLabel*>("lbl_Org")->text(), QString::fromUtf8("Орг 7707083893"));
        QCOMPARE(st.CurOrg.Inn, std::string("7707083893"));
        QVERIFY(!st.NewOrgSelected);
        // The change alone rewrites the stored INN, which is why it is read back before OK is
        // clicked.
        cbb->setCurrentIndex(cbb->findText("7701234560"));
        QCOMPARE(ReadLastInn(progIni), std::string("7701234560"));
        // Differs from the clock's 2024, so NowYear can only match if OK takes the edited value.
        dlg.findChild<QSpinBox*>("edt1")->setValue(2022);
        dlg.findChild<QPushButton*>("btn_Ok")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(int(st.NowYear), 2022);
    }

    void certificateWithoutInnIsRefused() {
        test::TempDataRoot root;
        TProgramState st;
        test::FakeMessenger msg;
        FixedClock clock(EncodeDate(2024, 5, 1));
        // Both callbacks report success, leaving the empty INN as the only reason to refuse.
        TCertificatePicker picker{[](TProgramState&) { return true; },
                                  [](TProgramState&, TSert& out) {
                                      out.INN = "";
                                      return true;
                                  }};
        TfmGetOrg dlg(st, msg, clock, picker);
        dlg.findChild<QPushButton*>("btn1")->click();
        QVERIFY(msg.Saw(kBadCertificateInn));
        QCOMPARE(st.CurOrg.Inn, std::string(kNoOrganisation));
        QVERIFY(!fs::exists(shell::PathProg()));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output is included after it.
DH_QTEST_MAIN(GetOrgTest)
#include "GetOrgTest.moc"
