// Builds the application object and the main window.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QString::fromUtf8("Декларирование оборота алкогольной продукции в организациях розничной торговли"));
    auto* label = new QLabel(QString::fromUtf8("Dravenholt, версия " DH_VERSION));
    label->setAlignment(Qt::AlignCenter);
    w.setCentralWidget(label);
    w.resize(1024, 700);
    w.show();
    return app.exec();
}
