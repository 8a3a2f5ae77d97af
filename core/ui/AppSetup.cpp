#include "core/ui/AppSetup.h"

#include "core/HugePages.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QTranslator>
#include <algorithm>

namespace dh::ui {

namespace {

// Widens a dialog to its title: the window managers of Linux draw the title in a bold
// font beside the window's buttons and cut what does not fit.
// Dialogs also stay whole on their screen: one that grows after it was placed over its
// parent (when its grids are filled) would run off the screen's edge.
class TitleFitter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t != QEvent::Show && t != QEvent::Resize) return false;
        auto* d = qobject_cast<QDialog*>(watched);
        if (!d || !d->isWindow()) return false;
        if (t == QEvent::Show) FitTitle(*d);
        if (d->isVisible()) KeepOnScreen(*d);
        return false;
    }
};

// The texts of Qt's file dialogs that Qt's own Russian catalogue lacks: the type column
// names folders, drives and files through a context the catalogue has no entries for.
class QtGapsTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        static const std::pair<const char*, const char*> texts[] = {
            {"Folder", "Папка"},   {"File Folder", "Папка"}, {"Drive", "Диск"}, {"Shortcut", "Ярлык"},
            {"Alias", "Ярлык"},    {"%1 File", "Файл %1"},   {"File", "Файл"},
        };
        for (const auto& [en, ru] : texts)
            if (qstrcmp(source, en) == 0) return QString::fromUtf8(ru);
        return {};
    }
};

// Qt moves on to the next part of a date when a typed digit fills a part; the separator a
// user types after it would skip the next part, so it is left out.
class TypedDateFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QDateTimeEdit*>(watched);
        if (!edit || event->type() != QEvent::KeyPress) return false;
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        const int part = edit->currentSectionIndex();
        const bool digit = typed.size() == 1 && typed[0].isDigit();
        const bool separator = typed.size() == 1 && typed[0].isPrint() && !typed[0].isLetterOrNumber();
        // The part a digit was typed into; after the digit the edit may stand in the next one.
        const int digitPart = lastDigitPart_;
        lastDigitPart_ = digit ? part : -1;
        return separator && digitPart >= 0 && part > digitPart;
    }

private:
    int lastDigitPart_ = -1;
};

} // namespace

void TakeTypedDates(QDateTimeEdit& edit) {
    if (edit.property("dhTypedDates").toBool()) return;
    edit.setProperty("dhTypedDates", true);
    edit.installEventFilter(new TypedDateFilter(&edit));
}

int TitleWidth(const QWidget& window) {
    QFont f = QApplication::font();
    f.setBold(true);
    // The title's margins and the close (and maybe the help) button.
    return QFontMetrics(f).horizontalAdvance(window.windowTitle()) + 90;
}

void FitTitle(QWidget& window) {
    int need = TitleWidth(window);
    if (const QScreen* s = window.screen()) need = std::min(need, s->availableGeometry().width());
    if (window.width() >= need) return;
    if (window.maximumWidth() < need) window.setMaximumWidth(need);
    window.setMinimumWidth(need);
}

void KeepOnScreen(QWidget& window) {
    const QScreen* s = window.screen();
    if (!s || window.isMaximized() || window.isFullScreen()) return;
    const QRect room = s->availableGeometry();
    QRect frame = window.frameGeometry();
    if (room.contains(frame)) return;
    const QSize decor = frame.size() - window.size();
    if (frame.width() > room.width() || frame.height() > room.height()) {
        window.resize(window.size().boundedTo(room.size() - decor));
        frame = window.frameGeometry();
    }
    const int x = std::clamp(frame.x(), room.left(), std::max(room.left(), room.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()));
    if (x != frame.x() || y != frame.y()) window.move(x, y);
}

void FitFieldToText(QLineEdit& field, int besides) {
    const QMargins m = field.textMargins();
    // The frame and the edit's own padding take a few pixels on each side.
    int need = field.fontMetrics().horizontalAdvance(field.text()) + m.left() + m.right() + 16;
    if (const QScreen* s = field.screen()) need = std::min(need, s->availableGeometry().width() - besides);
    field.setMinimumWidth(std::max(field.minimumWidth(), need));
}

void SetupApplication(QApplication& app) {
    KeepFreedMemoryForReuse();
    app.setApplicationName(QStringLiteral("Dravenholt"));
    // One look on every desktop, whatever the platform theme offers.
    app.setStyle(QStringLiteral("Fusion"));
    // The program speaks Russian whatever the environment's locale: calendars, file
    // dialogs and Qt's own number and date texts follow this default.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QStringList families = QFontDatabase::families(QFontDatabase::Cyrillic);
    QFont f = app.font();
    for (const char* want : {"DejaVu Sans", "Liberation Sans", "Noto Sans"}) {
        if (families.contains(QLatin1String(want))) {
            f.setFamily(QLatin1String(want));
            break;
        }
    }
    if (f.pointSize() <= 0 || f.pointSize() > 10) f.setPointSize(9);
    app.setFont(f);
    // Qt's own dialogs and buttons ("Cancel", "Look in", ...) in Russian; the translator
    // lives as long as the application. Without the translations Qt stays in English.
    auto* qtbase = new QTranslator(&app);
    if (qtbase->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qtbase);
    else
        delete qtbase;
    app.installTranslator(new QtGapsTranslator(&app));
    app.installEventFilter(new TitleFitter(&app));
}

} // namespace dh::ui
