/*
 * Carries the FileDialogs and Desktop interfaces over to Qt, so that their callers need no Qt
 * types. The dialogs share one parent widget, given at construction or later by SetParent; the
 * desktop calls keep no state.
 */
#pragma once
// Qt implementations of the file-choosing and desktop ports.
#include <QPointer>
#include <QWidget>

#include "core/Desktop.h"
#include "core/FileDialogs.h"

namespace dh::ui {

class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }
    bool OpenFile(const std::string& title, const std::string& filter, const std::string& startDir,
                  std::string& chosen) override;
    bool OpenFiles(const std::string& title, const std::string& filter, const std::string& startDir,
                   std::vector<std::string>& chosen) override;
    bool SaveFile(const std::string& title, const std::string& filter, const std::string& suggested,
                  std::string& chosen) override;
    // On success filterIndex counts the picked filter from 1, with 0 for one not found in the
    // list; a cancel also sets it to 0.
    bool SaveFileAs(const std::string& title, const std::string& filter, const std::string& suggested,
                    std::string& chosen, int& filterIndex) override;
    bool ChooseFolder(const std::string& title, const std::string& startDir, std::string& chosen) override;

private:
    // Becomes null when the widget is destroyed, so a later dialog opens without a parent instead
    // of using a dangling pointer.
    QPointer<QWidget> parent_;
};

class QtDesktop : public Desktop {
public:
    bool OpenPath(const std::string& path) override;
    bool OpenUrl(const std::string& url) override;
    bool StartProgram(const std::string& program, const std::string& arguments) override;
};

} // namespace dh::ui
