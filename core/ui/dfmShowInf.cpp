/*
 * Lays out one reusable modal dialog for a text and a message kind, runs it and returns 1 for the
 * first button or 2 for other ways out. ShowMsg and ShowInputMsg set the echo mode, call Prepare
 * to measure the text and place the widgets by ComputeLayout, then block in Run until done is
 * called. The same widgets serve the next message, so Prepare resets what an earlier kind left
 * behind. The typed text is not part of that: it stays until ClearInput.
 */
#include "core/ui/dfmShowInf.h"

#include <QApplication>
#include <algorithm>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include "core/ui/Colors.h"

namespace dh::ui {

namespace {

// A guarded pointer turns null when the window is destroyed, so a message shown after that centres
// on the screen.
QPointer<QWidget> g_mainWindow;

const char* const kCaptions[] = {"Ошибка", "Подтверждение", "Ввод данных", "Информация", "Внимание"};
const char* const kIconNames[] = {"Err", "Conf", "Inf", "Warn"};
// Indexed by kind, gives the index into icons_: kinds 1 and 2 share the question icon, so kind 3
// takes icon 2 and kind 4 takes icon 3.
const int kIconOfKind[] = {0, 1, 1, 2, 3};

// Texts come with "\n\r" or "\r\n" line ends; a label draws a stray CR as a glyph.
QString LabelText(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    // A CR standing alone is dropped, not turned into a line break: "a\rb" is shown as "ab".
    t.remove(QLatin1Char('\r'));
    return t;
}

} // namespace

// The two height cases meet without a jump: a label 47 high gives top 44 - 23 = 21 and one 48 high
// gives top 20, both with a dialog height of 123. A kind outside 0 to 4 keeps the defaults, so it
// gets no icon and no caption.
TfmShowInf::Layout TfmShowInf::ComputeLayout(QSize label, int kind, int editHeight) {
    Layout l;
    int h, top;
    if (label.height() > 47) {
        h = label.height() + 75;
        top = 20;
    } else {
        h = 123;
        top = 44 - label.height() / 2;
    }
    int w, left;
    if (label.width() > 241) {
        w = label.width() + 108;
        left = 88;
    } else {
        w = 350;
        // Up to 173 wide the text is centred, so a width of 100 starts at (350 - 100) / 2 = 125.
        // Centring wider texts would push them left of 88, towards the icon, so they are pinned
        // there.
        left = label.width() > 173 ? 88 : (w - label.width()) / 2;
    }
    l.Label = QPoint(left, top);
    l.Butt1Text = QStringLiteral("OK");
    l.Butt1 = QPoint(w / 2 - 50, h - 40);
    if (kind >= 0 && kind <= 4) {
        l.Caption = QString::fromUtf8(kCaptions[kind]);
        l.Icon = kIconOfKind[kind];
    }
    if (kind == mkConfirm) {
        l.Butt1Text = QString::fromUtf8("Да");
        l.Butt1.setX(w / 2 - 110);
        l.Butt2Shown = true;
        l.Butt2Text = QString::fromUtf8("Нет");
        l.Butt2 = QPoint(w / 2 + 30, h - 40);
    } else if (kind == mkInput) {
        h += editHeight;
        l.EditShown = true;
        // This equals the old height minus 50: with h at 123 and a field 30 high, h becomes 153,
        // the field spans 73 to 103 and the buttons start at 113.
        l.EditTop = h - editHeight - 50;
        // The buttons sit on the bottom edge, so both move down with the grown height.
        l.Butt1 = QPoint(w / 2 - 110, h - 40);
        l.Butt2Shown = true;
        l.Butt2Text = QString::fromUtf8("Отмена");
        l.Butt2 = QPoint(w / 2 + 10, h - 40);
    }
    l.Client = QSize(w, h);
    return l;
}

TfmShowInf::TfmShowInf(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmShowInf"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FromTColor(clFormBack));
    setPalette(pal);

    lbl_ = new QLabel(this);
    lbl_->setObjectName(QStringLiteral("Lbl"));
    QFont lf = font();
    lf.setPixelSize(22);
    lbl_->setFont(lf);
    lbl_->setTextFormat(Qt::PlainText);
    lbl_->setWordWrap(false);

    const QStyle::StandardPixmap pix[] = {QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxQuestion,
                                          QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning};
    for (int i = 0; i < 4; ++i) {
        icons_[i] = new QLabel(this);
        icons_[i]->setObjectName(QString::fromLatin1(kIconNames[i]));
        icons_[i]->setFixedSize(63, 63);
        icons_[i]->setPixmap(style()->standardIcon(pix[i]).pixmap(63, 63));
        icons_[i]->move(kIconLeft, 1000);
        icons_[i]->hide();
    }

    butt1_ = new QPushButton(QStringLiteral("OK"), this);
    butt1_->setObjectName(QStringLiteral("Butt1"));
    butt1_->setDefault(true);
    butt1_->setAutoDefault(true);
    butt1_->resize(kButtonWidth, kButtonHeight);
    connect(butt1_, &QPushButton::clicked, this, [this] { done(1); });

    butt2_ = new QPushButton(QString::fromUtf8("Нет"), this);
    butt2_->setObjectName(QStringLiteral("Butt2"));
    // Enter still presses butt1_ while this button has the focus, since a button without
    // auto-default leaves Enter to the dialog's default button.
    butt2_->setAutoDefault(false);
    butt2_->resize(kButtonWidth, kButtonHeight);
    connect(butt2_, &QPushButton::clicked, this, [this] { done(2); });

    edit1_ = new QLineEdit(this);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    QFont ef = font();
    ef.setPixelSize(22);
    ef.setBold(true);
    edit1_->setFont(ef);
    // The height has to follow the larger font before the first Prepare, which passes it to
    // ComputeLayout as the room for the field.
    edit1_->resize(edit1_->width(), edit1_->sizeHint().height());
}

int TfmShowInf::MaxLabelWidth() const {
    QScreen* screen = nullptr;
    if (QWidget* mw = MainWindow(); mw && mw->isVisible()) screen = mw->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const int avail = screen ? screen->availableGeometry().width() : 1024;
    // The label's left margin and the right one, and room for the window frame.
    return std::max(241, avail - 108 - 40);
}

void TfmShowInf::SetMainWindow(QWidget* w) { g_mainWindow = w; }
QWidget* TfmShowInf::MainWindow() { return g_mainWindow.data(); }

void TfmShowInf::Prepare(const QString& text, int kind) {
    setResult(0);
    const QString shown = LabelText(text);
    // An earlier long text may have left wrapping on, and adjustSize would then not measure the
    // natural width that is compared with the limit below.
    lbl_->setWordWrap(false);
    lbl_->setText(shown);
    lbl_->adjustSize();
    // A text wider than the screen wraps within it: the dialog keeps its margins and the
    // label breaks its lines, long paths after their separators.
    const int widest = MaxLabelWidth();
    if (lbl_->width() > widest) {
        QString wrapped = shown;
        wrapped.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
        wrapped.replace(QLatin1Char('\\'), QStringLiteral("\\\u200B"));
        lbl_->setText(wrapped);
        lbl_->setWordWrap(true);
        lbl_->resize(widest, lbl_->heightForWidth(widest));
    }
    const Layout l = ComputeLayout(lbl_->size(), kind, edit1_->height());

    // The size is fixed before the centring below, which reads width() and height().
    setFixedSize(l.Client);
    lbl_->move(l.Label);

    QRect host;
    if (QWidget* mw = MainWindow(); mw && mw->isVisible())
        host = mw->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        host = s->availableGeometry();
    if (host.isValid()) move(host.left() + (host.width() - width()) / 2, host.top() + (host.height() - height()) / 2);

    for (int i = 0; i < 4; ++i) {
        icons_[i]->move(kIconLeft, i == l.Icon ? kIconTop : 1000);
        icons_[i]->setVisible(i == l.Icon);
    }
    if (!l.Caption.isEmpty()) setWindowTitle(l.Caption);

    butt1_->setText(l.Butt1Text);
    butt1_->move(l.Butt1);
    butt2_->setText(l.Butt2Shown ? l.Butt2Text : butt2_->text());
    butt2_->move(l.Butt2Shown ? l.Butt2 : QPoint(butt2_->x(), 1000));
    butt2_->setEnabled(l.Butt2Shown);
    butt2_->setVisible(l.Butt2Shown);

    edit1_->setGeometry(88, l.EditShown ? l.EditTop : 1000, l.Client.width() - 88 - 20, edit1_->height());
    edit1_->setEnabled(l.EditShown);
    edit1_->setVisible(l.EditShown);
    butt1_->setDefault(true);
}

int TfmShowInf::Run() {
    QCoreApplication::processEvents();
    return exec();
}

int TfmShowInf::ShowMsg(const std::string& text, int kind) {
    edit1_->setEchoMode(QLineEdit::Normal);
    Prepare(QString::fromStdString(text), kind);
    return Run();
}

// `value` is output only: the field opens with what the last prompt left in it, not with the value
// passed in. It is filled on cancel as well, so callers must look at the result before using it.
int TfmShowInf::ShowInputMsg(const std::string& text, int kind, std::string& value, bool masked) {
    edit1_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    Prepare(QString::fromStdString(text), kind);
    int r = Run();
    value = edit1_->text().toStdString();
    edit1_->setEchoMode(QLineEdit::Normal);
    return r;
}

void TfmShowInf::ClearInput() { edit1_->clear(); }

// Every way out other than the first button counts as "Нет"/"Отмена".
void TfmShowInf::done(int r) { QDialog::done(r == 1 ? 1 : 2); }
void TfmShowInf::reject() { done(2); }

// The enabled state set by Prepare tells a prompt from a plain message. Selecting everything lets
// typing replace text left from the last prompt.
void TfmShowInf::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (edit1_->isEnabled()) {
        edit1_->setFocus();
        edit1_->selectAll();
    } else {
        butt1_->setFocus();
    }
}

// The dialog has no parent, so the post routine is what ends its life. The application object must
// exist before the first call.
TfmShowInf& fmShowInf() {
    static QPointer<TfmShowInf> inst;
    if (!inst) {
        inst = new TfmShowInf();
        // Widgets must go before the application object does.
        qAddPostRoutine([] { delete inst.data(); });
    }
    return *inst;
}

} // namespace dh::ui

#include "moc_dfmShowInf.cpp"
