#include "core/ui/AppSetup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QStyle>
#include <QTranslator>

namespace dh::ui {

void SetupApplication(QApplication& app) {
    app.setApplicationName(QStringLiteral("Dravenholt"));
    // One look on every desktop, whatever the platform theme offers.
    app.setStyle(QStringLiteral("Fusion"));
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
}

} // namespace dh::ui
