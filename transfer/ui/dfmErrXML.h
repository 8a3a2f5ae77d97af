#pragma once
// The XML error window "Ошибки XML": the fault lines of the last import and the offer to
// mail the supplier's file with them to the maker's support.
#include <QDialog>
#include <functional>
#include <string>

#include "core/Messenger.h"
#include "core/ProgramState.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace dh::ui {

class TfmErrXML : public QDialog {
    Q_OBJECT
public:
    TfmErrXML(TProgramState& state, Messenger& messenger, QWidget* parent = nullptr);

    std::string fileName;  // the imported file
    std::string sal;       // the supplier's name
    int TimePing = -1;     // round trip of the last echo reply, ms
    // The host echoed before PingAddress; the maker's web host unless a test sets it.
    std::string WebHost;
    // What WebHost starts as in a new window; a test on loopback sets it before the
    // window is made.
    static std::string DefaultWebHost;

    // The fault lines shown (the memo's lines replaced).
    void SetLines(const TStringList& lines);
    // Runs the window modally; exec() unless a test answers it.
    static std::function<int(TfmErrXML&)> RunModal;

public slots:
    // The reachability check, once per window: unticks the box when it fails and says why.
    void FormCreate();
    void Button1Click();

private:
    TProgramState& st_;
    Messenger& msg_;
    bool checked_ = false;
    QPlainTextEdit* mmo_err_;
    QCheckBox* Ch_XML_;
    QLabel* lbl_Ping_;
    QPushButton* Button1_;
};

} // namespace dh::ui
