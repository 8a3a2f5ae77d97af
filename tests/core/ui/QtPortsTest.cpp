#include "tests/support/QtTestMain.h"
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/ui/QtPorts.h"

using namespace dh;
using namespace dh::ui;

namespace {

// Runs `open` and, once its file dialog is up, records the masks its file list applies
// and the filters it offers, then cancels it.
struct Seen {
    QStringList Masks, Filters;
};
Seen WhatTheDialogApplies(const std::function<void()>& open) {
    Seen seen;
    QTimer poll;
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
        QCOMPARE(save.Filters,
                 (QStringList{QString::fromUtf8("Таблицы (*.xlsx *.xls)"), QString::fromUtf8("Все файлы (*)")}));
        QCOMPARE(save.Masks, (QStringList{"*.xlsx", "*.xls"}));
        QVERIFY(chosen.empty());
    }
};

DH_QTEST_MAIN(QtPortsTest)
#include "QtPortsTest.moc"
