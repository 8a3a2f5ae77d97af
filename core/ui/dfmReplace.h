#pragma once
// The one find and replace dialog of the program, shown without blocking its caller. The
// find page serves any grid; the replace page serves the register editor, which hands in
// which cells may change and what a replaced cell sets off.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>

#include "core/Messenger.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace dh::ui {

class TGridView;

class TfmReplace : public QDialog {
    Q_OBJECT
public:
    // What the replace page needs from its caller.
    struct ReplaceHooks {
        // Whether the grid searched is still the one the caller shows; when it is not, a
        // replace ends the search and closes the dialog.
        std::function<bool()> GridShown;
        std::function<bool(int col, int row)> CanReplace;   // the caller's editable cells
        // Stores a replaced cell as the caller's own edit; false when refused.
        std::function<bool(int col, int row, const std::string& text)> WriteCell;
        std::function<void(int col, int row)> CellReplaced; // re-check the cell, count the edit
        std::function<void(int count)> ReplacedAll;         // after "Заменить все"
        std::function<void(bool)> EnableCaller;             // the caller off while replacing
    };

    explicit TfmReplace(Messenger& messenger, QWidget* parent = nullptr);

    // The grid searched (set by every caller before showing the dialog).
    QPointer<TGridView> SGFind;

    // Closes the dialog when visible, selects the find page, caption "Найти", client
    // height 90, points it at the grid and shows it without waiting.
    void ShowFind(TGridView* grid);
    // The same with the replace page and the caller's hooks.
    void ShowReplace(TGridView* grid, ReplaceHooks hooks);
    int Page() const;

public slots:
    void Button2Click();
    void Button3Click();
    void Button5Click();
    void Button6Click();
    void Button8Click();

private:
    void Open(TGridView* grid, int page);
    void FollowHost(QWidget* host);
    void Replace(bool all);

    Messenger& msg_;
    ReplaceHooks hooks_;
    // The main window; a modal dialog that calls the dialog holds it while it is open.
    QPointer<QWidget> home_;
    QStackedWidget* Notebook1_ = nullptr;
    QLineEdit *leFind_ = nullptr, *leStart_ = nullptr, *leFinish_ = nullptr;
    QRadioButton *ColumnCheck_ = nullptr, *TableCheck_ = nullptr;
    QPushButton *Button2_ = nullptr, *Button5_ = nullptr;
};

} // namespace dh::ui

namespace dh::ui {

// The program's one dialog: created on the first call, a child of the main window.
TfmReplace* CreateReplaceDialog(QWidget* mainWindow, Messenger& messenger);
// The dialog made by CreateReplaceDialog; null before.
TfmReplace* FindReplaceDialog(QWidget* mainWindow);

} // namespace dh::ui
