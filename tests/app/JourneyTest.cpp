// A user's journey through the whole program, one step per test function, in order: the
// main window is built by the program's own start-up on a temporary data root, every
// modal dialog is answered through its widgets as it opens, and each step is checked on
// screen and in the files. The steps share one run of the program; the last one closes it
// and starts it again.
//
// Run with function names to take a part of the journey, as the desktop run does:
//   dh_qtest_app JourneyTest firstStartWithACertificate registerEditor declarationForm11
#include "tests/support/QtTestMain.h"
#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <map>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/StartUp.h"
#include "core/DateTime.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "core/WorkingPeriod.h"
#include "core/ui/GridView.h"
#include "core/ui/NavButton.h"
#include "core/ui/dfmMain.h"
#include "core/ui/dfmOrg.h"
#include "core/ui/dfmBD.h"
#include "core/Backup.h"
#include "core/PackedFile.h"
#include "references/RefUpdate.h"
#include "core/ui/dfmWork.h"
#include "declarations/Cert.h"
#include "declarations/DeclRun.h"
#include "declarations/XsdCheck.h"
#include "declarations/ui/dfmDecl.h"
#include "exchange/DataExchange.h"
#include "exchange/ExchangeProtocol.h"
#include "exchange/RefExchange.h"
#include "exchange/RefUpdateServer.h"
#include "exchange/SelfUpdate.h"
#include "exchange/ui/dfmDataExchange.h"
#include "platform/crypto/KeyStore.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"
#include "register/BalanceMove.h"
#include "register/RegisterGrids.h"
#include "register/RowChecks.h"
#include "register/ui/dfmMove.h"
#include "resources/Schemas.h"
#include "tests/exchange/AnswerRecords.h"
#include "tests/exchange/ScriptedServer.h"
#include "tests/support/FakePorts.h"
#include "tests/support/GostTestStore.h"
#include "tests/support/TempDir.h"
#include "platform/text/Text.h"
#include "transfer/XmlImport.h"
#include "transfer/ui/dfmErrXML.h"

using namespace dh;
using namespace dh::ui;
namespace fs = std::filesystem;
using dh::test::GostTestStore;

namespace {

constexpr const char* kInn = "7701234560";
constexpr const char* kKpp1 = "770101001";
constexpr const char* kKpp2 = "770102001";
constexpr const char* kName = "ООО \"Северная лоза\"";
constexpr const char* kEanA = "4600000000017";
constexpr const char* kEanB = "4600000000024";
constexpr const char* kEanUnknown = "4600000000031";
constexpr const char* kSalInn = "7707083893";
constexpr const char* kSalKpp = "770701001";
constexpr const char* kFtpPassword = "ftp-secret";

QString U(const char* s) { return QString::fromUtf8(s); }

// No test reaches the maker's server: the update check answers "no update" at once.
bool NoUpdateServer(const TSelfUpdateOptions&, TfmDataExchange&) { return false; }

// The modal dialogs the program runs with exec(): a timer looks at the active modal
// window and, when it is the one the next step waits for, runs that step on it.
class ModalScript {
public:
    using Step = std::function<void(QWidget*)>;
    ModalScript() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    // `name` is the dialog's object name, or its class name when it has none.
    void Expect(const QString& name, Step step) { steps_.push_back({name, std::move(step)}); }
    bool Done() const { return steps_.empty(); }
    QString Waiting() const { return steps_.empty() ? QString() : steps_.front().first; }

private:
    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || steps_.empty()) return;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                       : w->objectName();
        if (name != steps_.front().first && !w->inherits(steps_.front().first.toLatin1().constData())) return;
        auto step = std::make_shared<Step>(std::move(steps_.front().second));
        steps_.pop_front();
        // Run from its own event: a dialog the step opens runs its own loop, and a timer
        // whose handler has not returned does not fire again in it.
        QPointer<QWidget> dialog(w);
        QTimer::singleShot(0, [step, dialog] {
            if (dialog) (*step)(dialog);
        });
    }
    QTimer timer_;
    std::deque<std::pair<QString, Step>> steps_;
};

template <class T>
T* Child(QWidget* w, const QString& name) {
    T* c = w ? w->findChild<T*>(name) : nullptr;
    if (!c) qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return c;
}

// Key by key; a key the test keyboard lacks arrives as its text.
void TypeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Typed into a line edit as a user does, then left with Return.
void TypeInto(QLineEdit* e, const QString& text) {
    QVERIFY(e);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    TypeText(e, text);
    QTest::keyClick(e, Qt::Key_Return);
}

// Answers a file dialog of Qt's own by typing the path and pressing its accept button.
void AnswerFileDialog(QWidget* w, const std::string& path) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return;
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    if (name) name->setText(QString::fromStdString(path));
    auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
    QAbstractButton* ok = nullptr;
    if (box)
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) ok = b;
    if (ok && ok->isEnabled())
        ok->click();
    else {
        d->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(d, "accept");
    }
}

// Types into a grid cell as a user does: select it, start the editor, type, press Enter.
void TypeCell(TGridView* v, int col, int row, const QString& text) {
    v->setFocus();
    v->FocusCell(col, row);
    const QModelIndex i = v->currentIndex();
    QVERIFY(i.isValid());
    QVERIFY2(i.flags() & Qt::ItemIsEditable, qPrintable(QString("column %1 is not editable").arg(col)));
    v->edit(i);
    QLineEdit* le = nullptr;
    for (QLineEdit* e : v->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) le = e;
    QVERIFY2(le, "a text editor opens");
    le->selectAll();
    TypeText(le, text);
    QPointer<QLineEdit> open(le);
    QTest::keyClick(le, Qt::Key_Return);
    QTRY_VERIFY(!open);
}

int RowOfCell(const TextGrid& g, int col, const std::string& text) {
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        if (g.Cell(col, r) == text) return r;
    return -1;
}

bool GridHas(const TextGrid& g, const std::string& text) {
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < g.ColCount(); ++c)
            if (g.Cell(c, r).find(text) != std::string::npos) return true;
    return false;
}

std::string One(db::Database& db, const std::string& sql) {
    db::Statement q(db, sql);
    return q.Step() ? q.Text(0) : std::string();
}

// Every file below `root` whose name marks it as written half-way.
std::vector<std::string> HalfWritten(const std::string& root) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        const std::string n = e.path().filename().string();
        if (n.find("dh-tmp") != std::string::npos || n.find(".part") != std::string::npos ||
            n.find("-journal") != std::string::npos)
            out.push_back(e.path().string());
    }
    return out;
}

// Opens and records local files the program hands to the desktop instead of starting an
// outside program.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    QStringList Paths;
public slots:
    void open(const QUrl& url) { Paths << url.toLocalFile(); }
};

} // namespace

class JourneyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDataRoot> root_;
    std::unique_ptr<test::TempDir> out_;
    test::FakeMessenger msg_;
    SystemClock clock_;  // the test certificates are valid around today
    std::unique_ptr<TProgramState> st_;
    std::unique_ptr<TfmWork> work_;
    std::unique_ptr<app::TStartUp> su_;
    std::unique_ptr<ModalScript> modal_;
    std::unique_ptr<test::PythonServer> ftp_;
    std::unique_ptr<test::TempDir> ftpRoot_;
    OpenedFiles opened_;
    bool started_ = false;

    TfmWork& Work() { return *work_; }

    // The navigation button as a user reaches it: its group opened when it is folded.
    void Nav(const char* name) {
        TNavButton* b = Work().NavButton(QString::fromLatin1(name));
        QVERIFY2(b, name);
        if (!b->isVisible())
            for (const char* expand : {"JvRoll_DeclExpand", "JvRoll_ViewExpand", "JvRoll_EGAISExpand",
                                       "JvRoll_SetExpand"}) {
                QMetaObject::invokeMethod(&Work(), expand);
                if (b->isVisible()) break;
            }
        QVERIFY2(b->isVisible() && b->isEnabled(), name);
        QTest::mouseClick(b, Qt::LeftButton);
        QWidget* screen = Work().Screen(QString::fromLatin1(name));
        QVERIFY2(screen && Work().CurrentScreen() == screen, name);
    }

    void NoErrorShown() {
        for (const auto& m : msg_.Log) QVERIFY2(m.Kind != mkError, m.Text.c_str());
    }

    // The program's start as main() does it, the chooser answered with `chooser`.
    bool Start(const std::function<void(QWidget*)>& chooser, const std::function<void()>& more = {}) {
        st_ = std::make_unique<TProgramState>();
        work_ = std::make_unique<TfmWork>(*st_, msg_);
        su_ = std::make_unique<app::TStartUp>(*st_, msg_, clock_);
        su_->RunSelfUpdate = NoUpdateServer;
        su_->ShowSplash = false;
        if (ftp_) su_->DeclFtpPort = ftp_->Port();
        modal_ = std::make_unique<ModalScript>();
        modal_->Expect("fmGetOrg", chooser);
        if (more) more();
        const bool ok = su_->FormCreate(*work_);
        if (!ok) return false;
        work_->resize(1280, 800);
        work_->show();
        started_ = true;
        return QTest::qWaitForWindowExposed(work_.get());
    }

    void Close() {
        if (!started_) return;
        started_ = false;
        work_->close();
        su_->FormDestroy();
        su_.reset();
        work_.reset();
        st_.reset();
        modal_.reset();
    }

private slots:
    void initTestCase() {
        root_ = std::make_unique<test::TempDataRoot>();
        out_ = std::make_unique<test::TempDir>();
        QDesktopServices::setUrlHandler("file", &opened_, "open");
        // The loopback FTP server that keeps the copies of signed declarations.
        ftpRoot_ = std::make_unique<test::TempDir>();
        ftp_ = std::make_unique<test::PythonServer>(
            "ftp_server.py",
            std::vector<std::string>{"--root", ftpRoot_->Path(), "--user", std::string("0-") + kInn, "--password",
                                     kFtpPassword},
            "ftp server");
    }

    void cleanupTestCase() {
        Close();
        QDesktopServices::unsetUrlHandler("file");
        ftp_.reset();
    }

    // 1. The first start on an empty data root, with the organisation's certificate in
    // the key store: a new organisation from the certificate, its card filled with a
    // second division, the dashboard at zeros.
    void firstStartWithACertificate() {
        const std::string prog = shell::PathProg();
        QVERIFY(!fs::exists(prog));
        {
            const auto& store = GostTestStore::Get();
            std::string err;
            auto key = crypto::PrivateKey::Generate(crypto::KeyKind::Gost2012_256, "A", &err);
            QVERIFY2(!key.Empty(), err.c_str());
            auto cert = store.Issue(key,
                                    {{GostTestStore::OidInn, std::string("00") + kInn},
                                     {GostTestStore::OidCn, "Иванов Иван Иванович"},
                                     {GostTestStore::OidO, kName},
                                     {GostTestStore::OidUnstructured, std::string("КПП=") + kKpp1},
                                     {GostTestStore::OidSurname, "Иванов"},
                                     {GostTestStore::OidGiven, "Иван Иванович"}},
                                    -1, 365);
            fs::create_directories(prog + "keys");
            crypto::KeyStore keys(prog + "keys");
            QVERIFY2(keys.AddContainer("journey", cert, key, GostTestStore::Pin, &err), err.c_str());
            fs::copy(store.ProgFolder() + "certs", prog + "certs", fs::copy_options::recursive);
        }
        const bool ok = Start(
            [](QWidget* d) {
                // Only "Новая организация" is listed on an empty data root.
                QTest::mouseClick(Child<QPushButton>(d, "btn_Ok"), Qt::LeftButton);
            },
            [this] {
                modal_->Expect("fmNewOrg", [](QWidget* d) {
                    QVERIFY(Child<QRadioButton>(d, "rb1")->isChecked());
                    QTest::mouseClick(Child<QPushButton>(d, "Butt1"), Qt::LeftButton);
                });
                modal_->Expect("fmSelSert", [](QWidget* d) {
                    QTest::keyClicks(Child<QLineEdit>(d, "leFiltr"), kInn);
                    QPushButton* shown = nullptr;
                    for (auto* b : d->findChildren<QPushButton*>())
                        if (b->objectName().startsWith("btnSert") && b->isVisible()) shown = b;
                    QVERIFY(shown);
                    QTest::mouseClick(shown, Qt::LeftButton);
                });
            });
        QVERIFY2(ok, qPrintable("the start waited for " + modal_->Waiting()));
        QVERIFY(modal_->Done());
        NoErrorShown();
        QCOMPARE(st_->CurOrg.Inn, std::string(kInn));
        QCOMPARE(QString::fromStdString(st_->CurOrg.SelfName), U(kName));
        QVERIFY(fs::exists(OrgFolder(kInn) + "/DataBase"));
        QCOMPARE(ReadLastInn(ProgramIniFile(prog)), std::string(kInn));

        // The dashboard is the first screen, with nothing in the register.
        TfmMain* main = Dashboard(Work());
        QVERIFY(main);
        QCOMPARE(Work().CurrentScreen(), static_cast<QWidget*>(main));
        for (const char* name : {"le_PrihCount", "le_RashCount", "le_VPostCount", "le_VPokCount", "le_BrakCount",
                                 "le_PrihErr", "le_RashErr", "le_OstCount"})
            QCOMPARE(Child<QLineEdit>(main, name)->text(), QString("0"));

        // The organisation card: requisites typed, a second division added and described.
        Nav("sb_Org");
        QWidget* card = Work().CurrentScreen();
        QCOMPARE(Child<QLineEdit>(card, "eInn")->text(), QString(kInn));
        const std::pair<const char*, const char*> requisites[] = {
            {"eAdress", "Москва, ул. Лесная, 5"}, {"eEmail", "shop@example.ru"}, {"eFRuk", "Иванов"},
            {"eIRuk", "Иван"},   {"eORuk", "Иванович"},  {"eFBuh", "Петрова"},     {"eIBuh", "Мария"},
            {"eOBuh", "Ивановна"}, {"eLicSer", "РА"},     {"eLicNum", "00123"},
        };
        for (const auto& [name, text] : requisites) TypeInto(Child<QLineEdit>(card, name), U(text));
        {
            QLineEdit* tel = Child<QLineEdit>(card, "eTel");
            tel->setFocus();
            tel->setCursorPosition(0);
            QTest::keyClicks(tel, "4950000000");
            QTest::keyClick(tel, Qt::Key_Tab);
        }
        msg_.Inputs = {kKpp2};
        QTest::mouseClick(Child<QPushButton>(card, "btnAddKpp"), Qt::LeftButton);
        QCOMPARE(st_->SLKpp->Count(), 2);
        QVERIFY(Work().findChild<QLabel*>("lbOrg")->text().contains(U("Основное КПП ") + kKpp1));
        auto describe = [&](int i, const char* name, const char* index, const char* street) {
            TypeInto(Child<QLineEdit>(card, QString("le3_%1").arg(i)), U(name));
            Child<QLineEdit>(card, QString("le3_%1").arg(i))->clearFocus();
            modal_->Expect("fmEditAdres", [index, street](QWidget* d) {
                TypeInto(Child<QLineEdit>(d, "leIndexP"), index);
                TypeInto(Child<QLineEdit>(d, "leCodereg"), "77");
                TypeInto(Child<QLineEdit>(d, "leCity"), U("Москва"));
                TypeInto(Child<QLineEdit>(d, "leStreet"), U(street));
                TypeInto(Child<QLineEdit>(d, "leHouse"), "5");
                QTest::mouseClick(Child<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
            });
            QLineEdit* addr = Child<QLineEdit>(card, QString("le2_%1").arg(i));
            QTest::mouseClick(addr, Qt::LeftButton);
            QVERIFY(modal_->Done());
            QVERIFY(!IsMarked(addr));
        };
        describe(0, "Магазин на Тверской", "101000", "Тверская");
        describe(1, "Магазин на Лесной", "127030", "Лесная");
        NoErrorShown();
        // Each edit is in the files the moment it is left.
        OrgIniSettings ini(kInn);
        QCOMPARE(QString::fromStdString(ini.ReadOrgSetting("RukF", "")), U("Иванов"));
        QCOMPARE(QString::fromStdString(ini.ReadOrgSetting("NumLic", "")), U("00123"));
        {
            db::Database& db = *MainConnection(*st_).Get();
            QCOMPARE(QString::fromStdString(One(db, std::string("SELECT namename FROM self_adres WHERE KPP = '") +
                                                           kKpp2 + "'")),
                     U("Магазин на Лесной"));
            QCOMPARE(One(db, std::string("SELECT IndexP FROM self_adres WHERE KPP = '") + kKpp2 + "'"),
                     std::string("127030"));
        }
        QTest::mouseClick(Child<QPushButton>(card, "Button1"), Qt::LeftButton);  // "Вернуться на главную"
        QCOMPARE(Work().CurrentScreen(), static_cast<QWidget*>(Dashboard(Work())));
    }

    // 2. The register editor: receipts for both divisions, one of them of a product the
    // reference book does not know (it goes to the exchange window's requests), a sale,
    // an error marked while typing and corrected, saved; the dashboard follows.
    void registerEditor() {
        QVERIFY2(started_, "the journey starts with its first step");
        {
            // The reference book as the maker's update brings it: a producer, two
            // products, a supplier with its licence.
            db::Database& ref = *RefConnection(*st_).Get();
            ref.ExecOrThrow("INSERT INTO Producer (PK, FullName, INN, KPP, LocRef) VALUES (7, 'Завод', '1234567894', "
                            "'500101001', 1)");
            for (const char* ean : {kEanA, kEanB}) {
                db::Statement q(ref, "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, "
                                     "SelfMade, ProducerCode, prodkod, prodcod) VALUES (:E, '200', :N, 40, 0.5, 1, 0, "
                                     "7, '1234567894', '500101001')");
                q.Bind(":E", std::string(ean)).Bind(":N", std::string("Водка ") + ean).Exec();
            }
            ref.ExecOrThrow("INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, LocRef) VALUES ('3', 'Оптовик', "
                            "'7707083893', '770701001', 1)");
            ref.ExecOrThrow("INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, "
                            "saler_kpp) VALUES ('5', '7707083893', 'А', '777', '2020-01-10 00:00:00', "
                            "'2035-01-09 00:00:00', 'ФСРАР', '770701001')");
        }
        Nav("sb_MoveProduction");
        auto* fm = qobject_cast<TfmMove*>(Work().CurrentScreen());
        QVERIFY(fm);
        auto* tabs = Child<QTabWidget>(fm, "pgc1");
        auto click = [&](const char* name) {
            auto* b = Child<QToolButton>(fm, name);
            QVERIFY2(b && b->isEnabled(), name);
            QTest::mouseClick(b, Qt::LeftButton);
        };
        TGridView* receipts = Child<TGridView>(fm, "SG_Prih");
        TextGrid& g = *receipts->Grid();
        auto receipt = [&](const char* number, const char* ean, const char* amount) {
            click("btn_AddR");
            const int row = g.LastDataRow();
            TypeCell(receipts, 4, row, U(number));
            TypeCell(receipts, 6, row, kSalInn);
            TypeCell(receipts, 7, row, kSalKpp);
            TypeCell(receipts, 9, row, ean);
            TypeCell(receipts, 11, row, amount);
            return row;
        };
        // The first division: a receipt typed with a supplier KPP too short, marked, then
        // corrected.
        const int first = receipt("Н-1", kEanA, "10");
        QCOMPARE(g.Cell(3, first), std::string(kKpp1));
        TypeCell(receipts, 7, first, "7707");
        QVERIFY2(IsMarked(g.Object(7, first)), "a short KPP is marked");
        TypeCell(receipts, 7, first, kSalKpp);
        QVERIFY(!IsMarked(g.Object(7, first)));
        QCOMPARE(QString::fromStdString(g.Cell(8, first)), U("Оптовик"));
        receipt("Н-2", kEanB, "6");
        // The second division, chosen in the editor's division box.
        auto* kpp = Child<QComboBox>(fm, "cbKPP");
        kpp->setFocus();
        QTest::keyClick(kpp, Qt::Key_End);
        QCOMPARE(st_->SelKpp.str(), std::string(kKpp2));
        const int second = receipt("Н-3", kEanA, "4");
        QCOMPARE(g.Cell(3, second), std::string(kKpp2));
        const int unknown = receipt("Н-4", kEanUnknown, "2");
        QCOMPARE(g.Cell(3, unknown), std::string(kKpp2));
        click("btn_Save");
        NoErrorShown();
        db::Database& main = *MainConnection(*st_).Get();
        QCOMPARE(One(main, "SELECT COUNT(*) FROM Declaration WHERE DeclType = '1'"), std::string("4"));
        QCOMPARE(One(main, std::string("SELECT COUNT(*) FROM Declaration WHERE DeclType = '1' AND SelfKPP = '") +
                               kKpp2 + "'"),
                 std::string("2"));
        // The unknown product waits in the exchange window's requests.
        auto* exchange = DataExchange(Work());
        QVERIFY(exchange);
        TextGrid& queries = exchange->SG_Query();
        QCOMPARE(queries.DataRowCount(), 1);
        QCOMPARE(queries.Cell(kRequestTextCol, queries.FirstDataRow()), std::string(kQueryEanPrefix) + kEanUnknown);
        QVERIFY(IsMarked(g.Object(9, RowOfCell(g, 9, kEanUnknown))));

        // "Обмен данными": the server answers the request, the row is resolved.
        {
            test::ProductRecord p;
            p.ean = kEanUnknown;
            p.name = "Вино с сервера";
            p.prodkod = p.inn = "1234567894";
            p.prodcod = p.kpp = "500101001";
            p.pk = "7";
            auto step = [](const char* kind, const std::string& value) {
                return std::string("{\"") + kind + "\": " + test::Json(value) + "}";
            };
            test::ScriptedServer server("[" + step("send", kGreeting) + ", " +
                                            step("expect", std::string("INN ") + kInn + " " + st_->ExeVersion) + ", " +
                                            step("send", "OK") + ", " + step("expect", std::string("EAN") + kEanUnknown) +
                                            ", " + step("send", "1") + ", " + step("answer", p.Text()) + ", " +
                                            step("expect", "EOQR") + ", {\"expect_close\": true}]",
                                        st_->Settings.RefDbPassword);
            st_->Settings.ExchangeHost = "127.0.0.1:" + std::to_string(server.Port());
            Nav("sb_DataExchange");
            QTest::mouseClick(Child<QPushButton>(exchange, "btn_Connect"), Qt::LeftButton);
            QVERIFY2(server.Finish(), server.Outcome().c_str());
            st_->Settings.ExchangeHost.clear();
            QVERIFY(msg_.Saw(kDataUpdated));
            QCOMPARE(queries.DataRowCount(), 0);
            QCOMPARE(One(*RefConnection(*st_).Get(),
                         std::string("SELECT COUNT(*) FROM Production WHERE EAN13 = '") + kEanUnknown + "'"),
                     std::string("1"));
        }
        Nav("sb_MoveProduction");
        QCOMPARE(Work().CurrentScreen(), static_cast<QWidget*>(fm));
        tabs->setCurrentIndex(0);
        {
            const int row = RowOfCell(g, 9, kEanUnknown);
            QVERIFY(row >= 0);
            QVERIFY2(!IsMarked(g.Object(9, row)), "the answered product is known now");
            QVERIFY2(GridHas(g, "Вино с сервера"), g.Cell(10, row).c_str());
        }

        // A sale in the first division.
        kpp->setFocus();
        QTest::keyClick(kpp, Qt::Key_Home);
        QCOMPARE(st_->SelKpp.str(), std::string(kKpp1));
        tabs->setCurrentIndex(1);
        TGridView* sales = Child<TGridView>(fm, "SG_Rash");
        click("btn_AddR");
        const int sale = sales->Grid()->LastDataRow();
        TypeCell(sales, 6, sale, kEanA);
        TypeCell(sales, 8, sale, "3");
        click("btn_Save");
        NoErrorShown();
        QCOMPARE(One(main, std::string("SELECT Amount FROM Declaration WHERE DeclType = '2' AND EAN13 = '") + kEanA +
                               "'"),
                 std::string("3"));

        // A write-off of one bottle on the defects tab.
        tabs->setCurrentIndex(4);
        TGridView* brak = Child<TGridView>(fm, "SG_Brak");
        click("btn_AddR");
        const int off = brak->Grid()->LastDataRow();
        TypeCell(brak, 4, off, U("Б-1"));
        TypeCell(brak, 6, off, kEanA);
        TypeCell(brak, 8, off, "1");
        click("btn_Save");
        NoErrorShown();
        QCOMPARE(One(main, std::string("SELECT COUNT(*) FROM Declaration WHERE DeclType NOT IN ('1', '2') AND "
                                       "DeclNumber = 'Б-1' AND Amount = '1' AND SelfKPP = '") +
                               kKpp1 + "'"),
                 std::string("1"));

        // What is left of the first product moves to the other division.
        tabs->setCurrentIndex(5);
        modal_->Expect("fmMoving", [](QWidget* d) {
            auto* v = Child<TGridView>(d, "SG_Moving");
            QVERIFY(v);
            TextGrid& mg = *v->Grid();
            const int row = RowOfCell(mg, 2, kEanA);
            QVERIFY(row >= 0);
            QCOMPARE(mg.Cell(4, row), std::string("6,00000"));
            v->model()->setData(v->GridModel()->IndexOf(0, row), Qt::Checked, Qt::CheckStateRole);
            QTest::mouseClick(Child<QPushButton>(d, "btn_Ok"), Qt::LeftButton);
        });
        click("btn_AddR");
        QVERIFY(modal_->Done());
        NoErrorShown();
        QCOMPARE(One(main, std::string("SELECT Amount FROM Declaration WHERE DeclType = '6' AND SelfKPP = '") + kKpp1 +
                               "' AND EAN13 = '" + kEanA + "'"),
                 std::string("6"));
        QCOMPARE(One(main, std::string("SELECT Amount FROM Declaration WHERE DeclType = '7' AND SelfKPP = '") + kKpp2 +
                               "' AND EAN13 = '" + kEanA + "'"),
                 std::string("6"));

        // The dashboard counts what was saved.
        Nav("sb_Main");
        TfmMain* dash = Dashboard(Work());
        QCOMPARE(Child<QLineEdit>(dash, "le_PrihCount")->text(), QString::number(st_->SLPrih->Count()));
        QVERIFY(st_->SLPrih->Count() >= 4);
        QVERIFY(st_->SLRash->Count() >= 1);
        QCOMPARE(Child<QLineEdit>(dash, "le_RashCount")->text(), QString::number(st_->SLRash->Count()));
        QCOMPARE(Child<QLineEdit>(dash, "le_BrakCount")->text(), QString("1"));
        QCOMPARE(Child<QLineEdit>(dash, "le_PrihErr")->text(), QString("0"));
        QCOMPARE(Child<QLineEdit>(dash, "le_RashErr")->text(), QString("0"));
    }

    // 3. A supplier's form-11 file imported into receipts through the editor's "Импорт":
    // its rows join the second division's receipts and are saved; a faulty file opens
    // the error window and adds nothing.
    void supplierFileImport() {
        QVERIFY2(started_, "the journey starts with its first step");
        // The supplier's file, as it comes: windows-1251, deliveries inside the quarter.
        auto form11 = [&](const std::string& name, int lines, const std::string& salerKpp) {
            const std::string date = FormatDateTime("dd.mm.yyyy", st_->CurDBeg + 3);
            std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл>\n<ФормаОтч НомФорм=\"11\"/>\n"
                            "<Справочники>\n<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"Завод\" "
                            "П000000000005=\"1234567894\" П000000000006=\"500101001\"/>\n"
                            "<Поставщики П000000000007=\"Оптовик\">\n<ЮЛ П000000000009=\"" +
                            std::string(kSalInn) + "\"" +
                            (salerKpp.empty() ? std::string() : " П000000000010=\"" + salerKpp + "\"") +
                            "/>\n</Поставщики>\n</Справочники>\n<Документ>\n<Организация>\n<Реквизиты ИННЮЛ=\"" +
                            kInn + "\"/>\n</Организация>\n<ОбъемОборота НаличиеОборота=\"true\" КППЮЛ=\"" + kKpp2 +
                            "\">\n<Оборот П000000000003=\"200\">\n<СведПроизвИмпорт ИдПроизвИмп=\"1\">\n<Поставщик>\n";
            for (int i = 0; i < lines; ++i)
                s += "<Продукция П200000000013=\"" + date + "\" П200000000014=\"П-" + std::to_string(i + 1) +
                     "\" П200000000015=\"\" П200000000016=\"0.5\"/>\n";
            s += "</Поставщик>\n</СведПроизвИмпорт>\n</Оборот>\n</ОбъемОборота>\n</Документ>\n</Файл>\n";
            const std::string path = out_->Path() + "/" + name;
            test::WriteFileBytes(path, text::Utf8ToCp1251(s));
            return path;
        };
        const std::string good = form11("supplier.xml", 2, kSalKpp);
        const std::string faulty = form11("faulty.xml", 3, "");
        const std::string goodBytes = test::ReadFileBytes(good);

        Nav("sb_MoveProduction");
        auto* fm = qobject_cast<TfmMove*>(Work().CurrentScreen());
        QVERIFY(fm);
        Child<QTabWidget>(fm, "pgc1")->setCurrentIndex(0);
        QCOMPARE(fm->Editor().Tab(), static_cast<int>(fPrihod));
        TGridView* receipts = Child<TGridView>(fm, "SG_Prih");
        TextGrid& g = *receipts->Grid();
        const int before = g.DataRowCount();
        db::Database& main = *MainConnection(*st_).Get();
        const std::string stored = One(main, "SELECT COUNT(*) FROM Declaration WHERE DeclType = '1'");
        auto* import = Child<QToolButton>(fm, "btn_Import");
        QVERIFY(import && import->isEnabled());

        // The faulty file first: the supplier's KPP is missing.
        TfmErrXML::DefaultWebHost = "127.0.0.1";
        st_->Settings.PingAddress = "127.0.0.1";
        QString faults;
        QString caption;
        modal_->Expect("QFileDialog", [faulty](QWidget* d) { AnswerFileDialog(d, faulty); });
        modal_->Expect("fmErrXML", [&faults, &caption](QWidget* d) {
            caption = d->windowTitle();
            faults = Child<QPlainTextEdit>(d, "mmo_err")->toPlainText();
            Child<QCheckBox>(d, "Ch_XML")->setChecked(false);  // nothing is mailed
            QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
        });
        msg_.Log.clear();
        QTest::mouseClick(import, Qt::LeftButton);
        QVERIFY2(modal_->Done(), qPrintable("the import waited for " + modal_->Waiting()));
        QCOMPARE(caption, U("Ошибки в XML файле"));
        QVERIFY2(faults.contains(U("КПП ПОСТАВЩИКА не может быть пустым")), qPrintable(faults));
        QCOMPARE(msg_.LastText(), std::string(ArrMsgXML[xrFailed]));
        QCOMPARE(g.DataRowCount(), before);

        // The supplier's good file: two receipts of the second division.
        modal_->Expect("QFileDialog", [good](QWidget* d) { AnswerFileDialog(d, good); });
        msg_.Log.clear();
        QTest::mouseClick(import, Qt::LeftButton);
        QVERIFY2(modal_->Done(), qPrintable("the import waited for " + modal_->Waiting()));
        QCOMPARE(msg_.LastText(), XmlImportMessage(xrDone, fPrihod, false));
        NoErrorShown();
        QCOMPARE(g.DataRowCount(), before + 2);
        QCOMPARE(fm->PanelText(4), U("Добавлено строк 2"));
        for (const char* number : {"П-1", "П-2"}) {
            const int row = RowOfCell(g, 4, U(number).toStdString());
            QVERIFY2(row >= 0, number);
            QCOMPARE(g.Cell(3, row), std::string(kKpp2));
            QCOMPARE(g.Cell(6, row), std::string(kSalInn));
            QCOMPARE(g.Cell(7, row), std::string(kSalKpp));
        }
        QVERIFY(test::ReadFileBytes(good) == goodBytes);  // the supplier's file is left as it came

        Child<QToolButton>(fm, "btn_Save")->click();
        NoErrorShown();
        QCOMPARE(One(main, "SELECT COUNT(*) FROM Declaration WHERE DeclType = '1'"),
                 std::to_string(std::stoi(stored) + 2));
        QCOMPARE(One(main, std::string("SELECT COUNT(*) FROM Declaration WHERE DeclType = '1' AND SalerINN = '") +
                               kSalInn + "' AND SelfKPP = '" + kKpp2 + "' AND DeclNumber IN ('П-1', 'П-2')"),
                 std::string("2"));
        Nav("sb_Main");
        QCOMPARE(Child<QLineEdit>(Dashboard(Work()), "le_PrihCount")->text(), QString::number(st_->SLPrih->Count()));
    }

    // 4. The balances, turnover and receipts-by-supplier screens show the saved rows; a
    // product's balance is moved to the other division.
    void balancesAndReports() {
        QVERIFY2(started_, "the journey starts with its first step");
        auto rowOf = [](const TextGrid& g, const char* kpp, const char* ean) {
            for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
                if (g.Cell(1, r) == kpp && g.Cell(2, r) == ean) return r;
            return -1;
        };
        Nav("sb_Ost");
        QWidget* ost = Work().CurrentScreen();
        auto* tabs = Child<QTabWidget>(ost, "pgc1");
        QVERIFY(tabs->isTabVisible(0));
        tabs->setCurrentIndex(0);
        // A move is made on the day whose balances are shown: the working quarter's last
        // day keeps it in the working quarter.
        {
            const TDateTime last = st_->CurDEnd;
            Child<QDateEdit>(ost, "dtpDEnd")->setDate(QDate(YearOf(last), MonthOf(last), DayOf(last)));
            QTest::mouseClick(Child<QPushButton>(ost, "btn1"), Qt::LeftButton);  // "Сформировать"
        }
        TGridView* byKpp = Child<TGridView>(ost, "SG_EANKpp");
        {
            const TextGrid& g = *byKpp->Grid();
            QVERIFY(rowOf(g, kKpp2, kEanA) >= 0);
            QCOMPARE(g.Cell(6, rowOf(g, kKpp2, kEanA)), std::string("10,00000"));
            QCOMPARE(g.Cell(6, rowOf(g, kKpp1, kEanB)), std::string("6,00000"));
            QCOMPARE(g.Cell(6, rowOf(g, kKpp2, kEanUnknown)), std::string("2,00000"));
        }
        // The whole balance of the second product goes to the other division.
        byKpp->setFocus();
        byKpp->FocusCell(3, rowOf(*byKpp->Grid(), kKpp1, kEanB));
        modal_->Expect("fmMoves", [](QWidget* d) {
            QCOMPARE(Child<QLineEdit>(d, "leEAN")->text(), QString(kEanB));
            QCOMPARE(Child<QLineEdit>(d, "leKPP1")->text(), QString(kKpp1));
            QTest::mouseClick(Child<QRadioButton>(d, "rb1"), Qt::LeftButton);
            auto* save = Child<QPushButton>(d, "btnSave");
            QTRY_VERIFY(save->isEnabled());
            QTest::mouseClick(save, Qt::LeftButton);
        });
        auto* move = ost->findChild<QAction*>("mniMoveOst");
        QVERIFY(move);
        move->trigger();
        QVERIFY(modal_->Done());
        QVERIFY(msg_.Saw(kMoveBalanceDone));
        NoErrorShown();
        db::Database& main = *MainConnection(*st_).Get();
        QCOMPARE(One(main, std::string("SELECT Amount FROM Declaration WHERE DeclType = '6' AND SelfKPP = '") + kKpp1 +
                               "' AND EAN13 = '" + kEanB + "'"),
                 std::string("6"));
        QCOMPARE(One(main, std::string("SELECT Amount FROM Declaration WHERE DeclType = '7' AND SelfKPP = '") + kKpp2 +
                               "' AND EAN13 = '" + kEanB + "'"),
                 std::string("6"));
        QTest::mouseClick(Child<QPushButton>(ost, "btn1"), Qt::LeftButton);  // "Сформировать"
        {
            const TextGrid& g = *byKpp->Grid();
            QCOMPARE(g.Cell(6, rowOf(g, kKpp2, kEanB)), std::string("6,00000"));
            const int gone = rowOf(g, kKpp1, kEanB);
            QVERIFY(gone < 0 || g.Cell(6, gone) == "0,00000");
        }

        // The dashboard counts the two rows of the move at once.
        const int receipts = st_->SLPrih->Count();
        Nav("sb_Main");
        QCOMPARE(Child<QLineEdit>(Dashboard(Work()), "le_PrihCount")->text(), QString::number(receipts));
        QCOMPARE(One(main, "SELECT COUNT(*) FROM Declaration WHERE DeclType IN ('1', '7')"), std::to_string(receipts));

        // The turnover lists both divisions' products.
        Nav("sb_Obor");
        QWidget* obor = Work().CurrentScreen();
        Child<QTabWidget>(obor, "pgc1")->setCurrentIndex(0);
        {
            const TextGrid& g = *Child<TGridView>(obor, "SG_EANKpp")->Grid();
            QVERIFY(GridHas(g, kEanA));
            QVERIFY(GridHas(g, kEanB));
            QVERIFY(GridHas(g, kEanUnknown));
            QVERIFY(GridHas(g, kKpp2));
        }
        // The receipts by supplier name the one supplier.
        Nav("sb_Saler");
        QWidget* saler = Work().CurrentScreen();
        QVERIFY(GridHas(*Child<TGridView>(saler, "SG_Saler")->Grid(), kSalInn) ||
                GridHas(*Child<TGridView>(saler, "SG_Saler")->Grid(), "Оптовик"));
    }

    // 5. The declaration screen forms form 11 for the quarter: the file passes the
    // embedded schema and xmllint, is signed and encrypted for the regulator, a copy goes
    // to the FTP server, and the printable form is exported as a workbook.
    void declarationForm11() {
        QVERIFY2(started_, "the journey starts with its first step");
        // The FTP password comes from the exchange server.
        test::ScriptedServer exchange(R"([{"send": "Connected to server. test"}, {"expect": "PCNT)" +
                                      std::string(kInn) + R"("}, {"expect": "0"}, {"send": ")" + kFtpPassword +
                                      R"("}, {"expect_close": true}])");
        st_->Settings.ExchangeHost = "127.0.0.1:" + std::to_string(exchange.Port());
        Nav("sb_Decl");
        auto* decl = qobject_cast<TfmDecl*>(Work().CurrentScreen());
        QVERIFY(decl);
        QTest::mouseClick(Child<QRadioButton>(decl, "f11"), Qt::LeftButton);
        QTest::mouseClick(Child<QRadioButton>(decl, "rb1"), Qt::LeftButton);
        const std::string folder = out_->Path() + "/decl";
        fs::create_directories(folder);
        modal_->Expect("QFileDialog", [folder](QWidget* d) { AnswerFileDialog(d, folder); });
        msg_.Log.clear();
        msg_.Inputs = {GostTestStore::Pin};
        QTest::mouseClick(Child<QPushButton>(decl, "btn_decl"), Qt::LeftButton);
        QVERIFY2(modal_->Done(), "the folder was asked for");
        const std::string fn = decl->LastFile();
        QVERIFY2(!fn.empty(), msg_.LastText().c_str());
        QCOMPARE(fs::path(fn).parent_path().string(), folder);
        QCOMPARE(QString::fromStdString(msg_.LastText()), QString::fromStdString(std::string(kDeclHeadOk) + "\n\r" + kDeclSigned + "\n\r" + kDeclCopyStored));
        QVERIFY(Child<QPlainTextEdit>(decl, "memoErr")->toPlainText().isEmpty());

        tForm7_8 check(clock_);
        std::string err;
        QVERIFY2(check.FindErrXSD(fn, true, true, err), err.c_str());
        test::TempDir work;
        test::WriteFileBytes(work / "f11.xsd", std::string(resources::XsdForm11_44()));
        std::string log;
        QVERIFY2(test::RunCommand("xmllint --noout --schema '" + work / "f11.xsd" + "' '" + fn + "' 2>&1", &log) == 0,
                 log.c_str());
        // The receipts of both divisions are in the file.
        const std::string xml = test::ReadFileBytes(fn);
        QVERIFY(xml.find(kKpp1) != std::string::npos);
        QVERIFY(xml.find(kKpp2) != std::string::npos);
        // The regulator's key opens the envelope and the signature holds.
        test::WriteFileBytes(work / "ca.pem", GostTestStore::Get().Ca.Cert.Pem());
        const auto& r = GostTestStore::Get().ResFsrar;
        test::WriteFileBytes(work / "r.pem", r.Cert.Pem());
        QVERIFY(r.Key.SaveEncrypted(work / "r.key", "pw", true));
        const std::string entry = fs::path(fn).filename().string() + ".sig";
        QVERIFY2(test::RunCommand("cd '" + work.Path() + "' && "
                                  "openssl cms -engine gost -decrypt -binary -inform DER -in '" + fn +
                                      ".sig.zip.enc' -recip r.pem -inkey r.key -passin pass:pw -out x.zip && "
                                      "unzip -p x.zip '" + entry + "' > x.sig && "
                                      "openssl cms -engine gost -verify -binary -inform DER -in x.sig -CAfile ca.pem "
                                      "-out x.xml 2>&1",
                                  &log) == 0,
                 log.c_str());
        QVERIFY(test::ReadFileBytes(work / "x.xml") == xml);
        // The copy on the FTP server, below the quarter's folder.
        bool copied = false;
        for (auto& e : fs::recursive_directory_iterator(ftpRoot_->Path()))
            if (e.path().filename().string().rfind(fs::path(fn).filename().string(), 0) == 0) copied = true;
        QVERIFY2(copied, "the copy reached the FTP server");

        // The printable form, exported and read back.
        QTest::mouseClick(Child<QPushButton>(decl, "btn_print"), Qt::LeftButton);
        const std::string book = out_->Path() + "/print.xlsx";
        modal_->Expect("QFileDialog", [book](QWidget* d) { AnswerFileDialog(d, book); });
        QTest::mouseClick(Child<QPushButton>(decl, "btn_excel"), Qt::LeftButton);
        QVERIFY(modal_->Done());
        QVERIFY(fs::exists(book));
        QCOMPARE(opened_.Paths.value(opened_.Paths.size() - 1), QString::fromStdString(book));
        const std::string script = work / "read.py";
        test::WriteFileBytes(script, "import sys, openpyxl\n"
                                     "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                     "for ws in wb.worksheets:\n"
                                     "    for row in ws.iter_rows(values_only=True):\n"
                                     "        print('|'.join('' if v is None else str(v) for v in row))\n");
        QVERIFY2(test::RunCommand(std::string(DH_SYSTEM_PYTHON) + " '" + script + "' '" + book + "' 2>&1", &log) == 0,
                 log.c_str());
        QVERIFY2(QString::fromStdString(log).contains(U("Магазин на Лесной")) || log.find(kKpp2) != std::string::npos,
                 log.c_str());
        st_->Settings.ExchangeHost.clear();
    }

    // 6. Settings: the reference book updated from a packed file; in the database tools
    // backups made, the year closed into a copy, and the declaration database restored
    // from the backup just made, the restart left for later: the program waits locked.
    void settingsAndDatabaseTools() {
        QVERIFY2(started_, "the journey starts with its first step");
        Nav("sb_Set");
        QWidget* set = Work().CurrentScreen();
        QCOMPARE(set->objectName(), QString("fmSetting"));

        // The maker's reference update as it is handed over: a packed database file.
        const std::string upd = out_->Path() + "/upd";
        fs::create_directories(upd);
        {
            const std::string file = out_->Path() + "/release.db";
            db::Database rel;
            QVERIFY(rel.Create(file, st_->Settings.RefPackKey));
            rel.ExecOrThrow(
                    "CREATE TABLE Producer (PK Integer, FullName VarChar(180), INN VarChar(12), KPP VarChar(9), "
                    "countrycode VarChar(3), RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit);"
                    "CREATE TABLE Production (EAN13 VarChar(13), FNSCode VarChar(3), Productname VarChar(180), "
                    "AlcVol Float, Capacity Float, ProducerCode integer, LocRef bit, SelfMade bit, prodkod "
                    "varchar(12), prodcod varchar(9));"
                    "CREATE TABLE Saler (PK varchar(10), OrgName VarChar(180), OrgINN VarChar(12), OrgKPP VarChar(9), "
                    "RegionCode VarChar(2), Address VarChar(180), LocRef bit, SelfMade bit);"
                    "CREATE TABLE Saler_license (PK varchar(10), saler_pk varchar(12), ser VarChar(10), num "
                    "VarChar(20), Date_start datetime, Date_finish datetime, regOrg VarChar(250), saler_kpp "
                    "VarChar(9));"
                    "INSERT INTO Producer VALUES (7, 'Завод', '1234567894', '500101001', '643', '50', 'Россия', 1, "
                    "0);"
                    "INSERT INTO Production VALUES ('4600000000100', '200', 'Новинка', 40, 1, 7, 1, 0, "
                    "'1234567894', '500101001');"
                    "INSERT INTO Saler VALUES ('3', 'Оптовик', '7707083893', '770701001', '77', 'Москва', 1, 0);"
                    "INSERT INTO Saler_license VALUES ('5', '7707083893', 'А', '777', '2020-01-10 00:00:00', "
                    "'2035-01-09 00:00:00', 'ФСРАР', '770701001');");
            // The maker's products already in use come again with the release.
            for (const char* ean : {kEanA, kEanB}) {
                db::Statement q(rel, "INSERT INTO Production VALUES (:E, '200', :N, 40, 0.5, 7, 1, 0, '1234567894', "
                                     "'500101001')");
                q.Bind(":E", std::string(ean)).Bind(":N", std::string("Водка ") + ean).Exec();
            }
            rel.Close();
            std::string packed;
            QVERIFY(PackStream(test::ReadFileBytes(file), packed, st_->Settings.RefPackKey));
            test::WriteFileBytes(upd + "/" + kRefPackFileName, packed);
            fs::remove(file);
        }
        modal_->Expect("QFileDialog", [upd](QWidget* d) { AnswerFileDialog(d, upd); });
        msg_.Log.clear();
        QTest::mouseClick(Child<QPushButton>(set, "btn1"), Qt::LeftButton);
        QVERIFY2(modal_->Done(), qPrintable("the update waited for " + modal_->Waiting()));
        QCOMPARE(msg_.LastText(), std::string(kRefsUpdated));
        NoErrorShown();
        {
            db::Database& ref = *RefConnection(*st_).Get();
            QCOMPARE(QString::fromStdString(One(ref, "SELECT Productname FROM Production WHERE EAN13 = '4600000000100'")),
                     U("Новинка"));
            // What the register uses is still known.
            QCOMPARE(One(ref, std::string("SELECT Productname FROM Production WHERE EAN13 = '") + kEanA + "'"),
                     std::string("Водка ") + kEanA);
            QCOMPARE(QString::fromStdString(One(ref, std::string("SELECT OrgName FROM Saler WHERE OrgINN = '") +
                                                        kSalInn + "'")),
                     U("Оптовик"));
        }

        // The database tools, behind their question.
        const std::string backups = st_->PathBackUp;
        auto named = [&backups](const std::string& prefix) {
            std::vector<std::string> out;
            if (fs::exists(backups))
                for (auto& e : fs::directory_iterator(backups))
                    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
            std::sort(out.begin(), out.end());
            return out;
        };
        const auto declBefore = named("Decl_BackUp_");
        const auto refsBefore = named("Refs_BackUp_");
        const int year = st_->NowYear;
        const int rows = st_->SLAllDecl->Count();
        const std::string stored = One(*MainConnection(*st_).Get(), "SELECT COUNT(*) FROM Declaration");
        auto restoreFrom = std::make_shared<std::string>();
        bool pending = false, ran = false;
        modal_->Expect("fmInfo", [](QWidget* d) { QTest::mouseClick(Child<QPushButton>(d, "btnYes"), Qt::LeftButton); });
        modal_->Expect("fmBD", [&, restoreFrom](QWidget* d) {
            auto* bd = qobject_cast<TfmBD*>(d);
            QVERIFY(bd);
            QCOMPARE(Child<QLineEdit>(d, "ePathBD")->text(), QString::fromStdString(st_->PathDataBase));
            QTest::mouseClick(Child<QPushButton>(d, "SpeedButton4"), Qt::LeftButton);
            QVERIFY(msg_.Saw("Создание резервной копии декларации завершено."));
            QTest::mouseClick(Child<QPushButton>(d, "SpeedButton5"), Qt::LeftButton);
            QVERIFY(msg_.Saw("Создание резервной копии справочников завершено."));
            // The year close keeps a plain copy first; this year's rows stay as they are.
            QTest::mouseClick(Child<QPushButton>(d, "SpeedButton10"), Qt::LeftButton);
            QVERIFY(msg_.Saw("Свертка базы выполнена успешно"));
            const auto made = named("Decl_BackUp_");
            QCOMPARE(made.size(), declBefore.size() + 1);
            for (const auto& f : made)
                if (std::find(declBefore.begin(), declBefore.end(), f) == declBefore.end()) *restoreFrom = f;
            // The declaration database replaced by that backup; the restart left for later.
            modal_->Expect("QFileDialog", [restoreFrom](QWidget* f) { AnswerFileDialog(f, *restoreFrom); });
            modal_->Expect("fmInfo", [](QWidget* q) {
                QTest::mouseClick(Child<QPushButton>(q, "btnNo"), Qt::LeftButton);
            });
            QTest::mouseClick(Child<QPushButton>(d, "SpeedButton1"), Qt::LeftButton);
            pending = bd->RestartPending();
            ran = true;
        });
        QTest::mouseClick(Child<QPushButton>(set, "SpeedButton5"), Qt::LeftButton);
        QVERIFY2(modal_->Done(), qPrintable("the database tools waited for " + modal_->Waiting()));
        QVERIFY(ran);
        NoErrorShown();
        QCOMPARE(named("Refs_BackUp_").size(), refsBefore.size() + 1);
        QVERIFY(!restoreFrom->empty());
        {
            const std::string copy = "Dravenholt_3112" + std::to_string(year - 1) + "_";
            bool kept = false;
            for (auto& e : fs::directory_iterator(backups))
                if (e.path().filename().string().rfind(copy, 0) == 0) kept = true;
            QVERIFY2(kept, "the year close kept its copy");
        }
        QVERIFY2(pending, "the program waits for its restart");
        QVERIFY(st_->MainDbRestored);
        QVERIFY(!st_->RefDbRestored);
        QVERIFY(msg_.Saw("Файл базы данных декларации успешно скопирован.\r\nТребуется перезапуск программы."));
        // Locked until the restart: no navigation, the shown screen disabled.
        QVERIFY(!Work().NavButton("sb_Set")->isEnabled());
        QVERIFY(!set->isEnabled());
        // The restored file holds every row the program had.
        QCOMPARE(st_->SLAllDecl->Count(), rows);
        db::Database restored;
        QVERIFY(restored.Open(st_->FileDataBase, DbKeyOf(*st_, TBackupKind::Register)));
        QCOMPARE(One(restored, "SELECT COUNT(*) FROM Declaration"), stored);
    }

    // 7. The program closed: the exit backups exist, nothing half-written is left in the
    // data root, and a second start opens the same organisation on the same quarter with
    // the same rows.
    void closeAndStartAgain() {
        QVERIFY2(started_, "the journey starts with its first step");
        const int kvart = st_->CurKvart;
        const int year = st_->CurYear;
        const int rows = st_->SLAllDecl->Count();
        const std::string backups = st_->PathBackUp;
        // A database replaced in the settings leaves the program locked for its restart:
        // the dashboard is read as it stands, and the replaced database gets no exit backup.
        const bool mainRestored = st_->MainDbRestored;
        const bool refRestored = st_->RefDbRestored;
        if (!mainRestored && !refRestored) Nav("sb_Main");
        const QString receipts = Child<QLineEdit>(Dashboard(Work()), "le_PrihCount")->text();
        const QString sales = Child<QLineEdit>(Dashboard(Work()), "le_RashCount")->text();
        // Backups are named by the second: one made at exit may replace a backup of the
        // same second, so the exit's are the files new or rewritten by the close.
        std::map<std::string, fs::file_time_type> before;
        for (auto& e : fs::directory_iterator(backups)) before[e.path().filename().string()] = e.last_write_time();
        Close();
        int declExit = 0, refsExit = 0;
        for (auto& e : fs::directory_iterator(backups)) {
            const std::string n = e.path().filename().string();
            const auto old = before.find(n);
            if (old != before.end() && old->second == e.last_write_time()) continue;
            if (n.rfind("Decl_BackUp_", 0) == 0) ++declExit;
            if (n.rfind("Refs_BackUp_", 0) == 0) ++refsExit;
        }
        QCOMPARE(declExit, mainRestored ? 0 : 1);
        QCOMPARE(refsExit, refRestored ? 0 : 1);
        const auto half = HalfWritten(root_->Path());
        QVERIFY2(half.empty(), half.empty() ? "" : half.front().c_str());

        QVERIFY(Start([](QWidget* d) {
            QTest::mouseClick(Child<QPushButton>(d, "btn_Ok"), Qt::LeftButton);  // the organisation of last time
        }));
        QCOMPARE(st_->CurOrg.Inn, std::string(kInn));
        QCOMPARE(int(st_->CurKvart), kvart);
        QCOMPARE(int(st_->CurYear), year);
        QCOMPARE(st_->SLAllDecl->Count(), rows);
        QCOMPARE(st_->SLKpp->Count(), 2);
        TfmMain* dash = Dashboard(Work());
        QVERIFY(dash);
        QCOMPARE(Child<QLineEdit>(dash, "le_PrihCount")->text(), receipts);
        QCOMPARE(Child<QLineEdit>(dash, "le_RashCount")->text(), sales);
        Close();
    }
};

DH_QTEST_MAIN(JourneyTest)
#include "JourneyTest.moc"
