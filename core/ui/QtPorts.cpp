/*
 * Shows Qt's file and folder dialogs and hands paths, addresses and programs to the desktop for
 * callers that work with standard strings. Each dialog method converts its arguments with Q, waits
 * for the user and takes an empty result as a cancel, returning false with the caller's `chosen`
 * untouched. The desktop methods pass on Qt's own success flag.
 */
#include "core/ui/QtPorts.h"
#include "core/ui/QtText.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QUrl>

namespace dh::ui {

namespace {
} // namespace

bool QtFileDialogs::OpenFile(const std::string& title, const std::string& filter, const std::string& startDir,
                             std::string& chosen) {
    QString f = QFileDialog::getOpenFileName(parent_, Q(title), Q(startDir), Q(QtFileFilter(filter)));
    if (f.isEmpty()) return false;
    chosen = f.toStdString();
    return true;
}

bool QtFileDialogs::OpenFiles(const std::string& title, const std::string& filter, const std::string& startDir,
                              std::vector<std::string>& chosen) {
    const QStringList files = QFileDialog::getOpenFileNames(parent_, Q(title), Q(startDir), Q(QtFileFilter(filter)));
    if (files.isEmpty()) return false;
    chosen.clear();
    for (const QString& f : files) chosen.push_back(f.toStdString());
    return true;
}

bool QtFileDialogs::SaveFile(const std::string& title, const std::string& filter, const std::string& suggested,
                             std::string& chosen) {
    QString f = QFileDialog::getSaveFileName(parent_, Q(title), Q(suggested), Q(QtFileFilter(filter)));
    if (f.isEmpty()) return false;
    chosen = f.toStdString();
    return true;
}

bool QtFileDialogs::SaveFileAs(const std::string& title, const std::string& filter, const std::string& suggested,
                               std::string& chosen, int& filterIndex) {
    const QString filters = Q(QtFileFilter(filter));
    QString selected;
    QString f = QFileDialog::getSaveFileName(parent_, Q(title), Q(suggested), filters, &selected);
    filterIndex = 0;
    if (f.isEmpty()) return false;
    chosen = f.toStdString();
    // Qt reports the picked filter as text, so its place in the list gives the index, counted from
    // 1: the second entry is found at 1 and becomes 2. A text not in the list is found at -1 and
    // becomes 0.
    filterIndex = static_cast<int>(filters.split(QStringLiteral(";;")).indexOf(selected)) + 1;
    return true;
}

bool QtFileDialogs::ChooseFolder(const std::string& title, const std::string& startDir, std::string& chosen) {
    QString f = QFileDialog::getExistingDirectory(parent_, Q(title), Q(startDir));
    if (f.isEmpty()) return false;
    chosen = f.toStdString();
    return true;
}

// fromLocalFile keeps a character such as # in a file name from being read as part of a URL.
bool QtDesktop::OpenPath(const std::string& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path))); }

bool QtDesktop::OpenUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(Q(url))); }

bool QtDesktop::StartProgram(const std::string& program, const std::string& arguments) {
    // splitCommand keeps a double-quoted part with spaces as one argument. True means that the
    // program was started, not that it has finished; it runs on independently.
    return QProcess::startDetached(Q(program), QProcess::splitCommand(Q(arguments)));
}

} // namespace dh::ui
