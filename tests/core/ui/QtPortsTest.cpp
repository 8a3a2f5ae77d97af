/*
 * Opens the program's file dialogs for real and inspects them from a timer, because the call that
 * opens a modal dialog does not return until it closes. The first test checks how the program's
 * filter strings reach Qt, the second that the dialog's texts are Russian. In both, the timer
 * rejects the dialog, so the open call must report failure.
 */
#include "tests/support/QtTestMain.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/ui/AppSetup.h"
#include "core/ui/QtPorts.h"

using namespace dh;
using namespace dh::ui;

namespace {

// Runs `open` and, once its file dialog is up, records the masks its file list applies
// and the filters it offers, then cancels it.
struct Seen {
    QStringList Masks, Filters;
};
// Blocks until the dialog is closed. If open returns without showing a dialog, both lists stay
// empty and the caller's comparisons fail.
Seen WhatTheDialogApplies(const std::function<void()>& open) {
    Seen seen;
    QTimer poll;
    // The timer fires inside the dialog's own event loop. A tick that comes before the dialog is
    // up does nothing and the next one tries again.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        poll.stop();
        if (auto* model = d->findChild<QFileSystemModel*>()) seen.Masks = model->nameFilters();
        seen.Filters = d->nameFilters();
        d->reject();
    });
    poll.start(10);
    open();
    return seen;
}

} // namespace

class QtPortsTest : public QObject {
    Q_OBJECT
private slots:
    void openAndSaveDialogsApplyTheProgramsFilters() {
        QtFileDialogs dialogs;
        std::string chosen;
        Seen open = WhatTheDialogApplies(
            [&] { QVERIFY(!dialogs.OpenFile("Выбор архива для восстановления: ", "Файлы архива|*.zip", "", chosen)); });
        QCOMPARE(open.Filters, QStringList{QString::fromUtf8("Файлы архива (*.zip)")});
        QCOMPARE(open.Masks, QStringList{"*.zip"});

        Seen save = WhatTheDialogApplies([&] {
            QVERIFY(!dialogs.SaveFile("Экспорт", "Таблицы|*.xlsx;*.xls|Все файлы|*.*", "", chosen));
        });
        // The string is split at each bar into caption and masks: "*.xlsx;*.xls" becomes "(*.xlsx
        // *.xls)", and "*.*" becomes "(*)".
        QCOMPARE(save.Filters,
                 (QStringList{QString::fromUtf8("Таблицы (*.xlsx *.xls)"), QString::fromUtf8("Все файлы (*)")}));
        // The masks in force are those of the first filter, the one selected on opening.
        QCOMPARE(save.Masks, (QStringList{"*.xlsx", "*.xls"}));
        QVERIFY(chosen.empty());
    }

    // Qt's own file dialog in Russian: its captions and buttons, and the type it gives a
    // folder in its list.
    void theFileDialogSpeaksRussian() {
        // Has to run before the dialog is created, since the captions are read from it as built.
        SetupApplication(*qApp);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QString::fromUtf8("Архив")));
        QtFileDialogs dialogs;
        std::string chosen;
        QStringList english;
        QString folderType;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            auto* model = d->findChild<QFileSystemModel*>();
            const QModelIndex folder = model ? model->index(dir.path() + QString::fromUtf8("/Архив")) : QModelIndex();
            // QFileSystemModel reads folders in the background, so the check waits until the
            // folder's row is listed.
            if (!folder.isValid() || model->rowCount(folder.parent()) == 0) return;
            poll.stop();
            // Column 2 of QFileSystemModel is the file type.
            folderType = model->index(folder.row(), 2, folder.parent()).data().toString();
            // Two Latin letters in a row count as English; a lone letter passes.
            const QRegularExpression latin("[A-Za-z]{2,}");
            for (const QLabel* l : d->findChildren<QLabel*>())
                if (l->isVisible() && l->text().contains(latin)) english << l->text();
            for (const QAbstractButton* b : d->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->text().contains(latin)) english << b->text();
            d->reject();
        });
        poll.start(10);
        const std::string start = dir.path().toStdString();
        QVERIFY(!dialogs.OpenFile("Выбор файла декларации XML", "Шифрование и подпись XML|*.xml", start, chosen));
        QCOMPARE(folderType, QString::fromUtf8("Папка"));
        QVERIFY2(english.isEmpty(), qPrintable(english.join(", ")));
    }
};

DH_QTEST_MAIN(QtPortsTest)
#include "QtPortsTest.moc"
