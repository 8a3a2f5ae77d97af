#pragma once
// The message dialog: every message, yes/no question and text prompt of the program.
// It sizes itself to the text and centres itself over the main window (over the screen
// while there is none yet).
#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>

#include "core/Messenger.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace dh::ui {

class TfmShowInf : public QDialog, public Messenger {
    Q_OBJECT
public:
    // Where everything goes for one kind, given the size the label takes for its text.
    struct Layout {
        QSize Client;
        QPoint Label;
        QString Caption;      // empty: the window keeps its previous caption
        int Icon = -1;        // -1 none; 0 Err, 1 Conf, 2 Inf, 3 Warn
        QString Butt1Text;
        QPoint Butt1;
        bool Butt2Shown = false;
        QString Butt2Text;
        QPoint Butt2;
        bool EditShown = false;
        int EditTop = 0;
    };
    static constexpr int kIconTop = 20;
    static constexpr int kIconLeft = 14;
    static constexpr int kButtonWidth = 100;
    static constexpr int kButtonHeight = 30;
    static Layout ComputeLayout(QSize label, int kind, int editHeight);

    explicit TfmShowInf(QWidget* parent = nullptr);

    // The window the dialog centres over; none centres it on the screen.
    static void SetMainWindow(QWidget* w);
    static QWidget* MainWindow();

    // Lays the dialog out for a text and kind without showing it.
    void Prepare(const QString& text, int kind);

    int ShowMsg(const std::string& text, int kind) override;
    int ShowInputMsg(const std::string& text, int kind, std::string& value, bool masked = false) override;
    void ClearInput() override;

    void done(int r) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

    // The widest the text may be for the dialog to fit on the screen it shows on.
    int MaxLabelWidth() const;

private:
    int Run();

    QLabel* lbl_;
    QLabel* icons_[4] = {};
    QPushButton* butt1_;
    QPushButton* butt2_;
    QLineEdit* edit1_;
};

// The program's one dialog, created on first use and kept until the application ends.
TfmShowInf& fmShowInf();

} // namespace dh::ui
