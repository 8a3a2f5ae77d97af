/*
 * Offers the register imports that are set as one open-dialog filter, runs the one that fits the
 * chosen file's extension, and builds the XML import. RunRegisterImport passes the editor and the
 * path to a hook from TRegisterImports. The hook made by XmlRegisterImport runs ImportXML, which
 * reaches back through TXmlImportPorts to ask for a division or supplier, show errors and append
 * rows.
 */
#include "transfer/ui/RegisterImport.h"

#include <QApplication>
#include <QPointer>
#include <memory>

#include "core/GlobalConst.h"
#include "core/TextGrid.h"
#include "platform/text/Text.h"
#include "references/ui/dfmFiltrSal.h"
#include "references/ui/dfmSelKPP.h"
#include "register/ui/dfmMove.h"
#include "transfer/ImportKinds.h"
#include "transfer/XmlImport.h"
#include "transfer/ui/dfmErrXML.h"

namespace dh::ui {

namespace {

// Hourglass for the life of the object.
struct WaitCursor {
    // Qt stacks override cursors, so the destructor pops the one pushed here, even when an import
    // throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Gives the extension in upper case without its dot: "/in/a.tar.xml" gives "XML". A dot before the
// last slash belongs to a directory, so "/a.b/file" gives an empty string.
std::string Extension(const std::string& file) {
    const auto slash = file.find_last_of('/');
    const auto dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return text::UpperCase(file.substr(dot + 1));
}

} // namespace

std::string RegisterImportFilter(const TRegisterImports& imports) {
    std::string filter, all;
    // Captions and masks alternate between "|" signs, while `all` gathers the masks with ";" for
    // the closing entry. With Dbf and Xml set the result is "Импорт из DBF|*.dbf|Импорт из
    // XML|*.xml|Импорт декларации|*.dbf;*.xml".
    auto add = [&](const char* caption, const char* masks) {
        if (!filter.empty()) filter += "|";
        filter += std::string(caption) + "|" + masks;
        if (!all.empty()) all += ";";
        all += masks;
    };
    if (imports.Dbf) add("Импорт из DBF", "*.dbf");
    if (imports.Xls) add("Импорт из XLS", "*.xls;*.xlsx");
    if (imports.Xml) add("Импорт из XML", "*.xml");
    if (filter.empty()) return {};
    return filter + "|Импорт декларации|" + all;
}

void RunRegisterImport(TfmMove& fm, FileDialogs& dialogs, const TRegisterImports& imports) {
    const std::string filter = RegisterImportFilter(imports);
    if (filter.empty()) return;
    TextGrid& grid = fm.Editor().Current();
    grid.SetFilterActive(false);
    std::string file;
    if (!dialogs.OpenFile(kImportDialogTitle, filter, {}, file) || file.empty()) {
        // The filter is already off by now, so leaving without a file has to turn it on again
        // here.
        grid.SetFilterActive(true);
        return;
    }
    {
        // The inner block ends the hourglass before the filter and the focus are restored.
        WaitCursor wait;
        // The file's extension decides, not the dialog entry the user picked.
        switch (static_cast<TImportFileKind>(FilterFileKind(Extension(file)))) {
        case TImportFileKind::Dbf:
            if (imports.Dbf) imports.Dbf(fm, file);
            break;
        case TImportFileKind::Xml:
            if (imports.Xml) imports.Xml(fm, file);
            break;
        case TImportFileKind::Workbook:
            if (imports.Xls) imports.Xls(fm, file);
            break;
        default: break;
        }
    }
    fm.Editor().Current().SetFilterActive(true);
    fm.FocusLastDataRow();
}

std::function<void(TfmMove&, const std::string&)> XmlRegisterImport(TProgramState& st, Messenger& msg,
                                                                  std::function<db::Database*()> refDb,
                                                                  QWidget* owner) {
    // Copies of the returned function share this holder, and thus one window. The QPointer turns
    // null when Qt deletes the window with its parent, and the next use then makes a new one.
    auto window = std::make_shared<QPointer<TfmErrXML>>();
    // `st` and `msg` are held by reference and must outlive the returned function.
    return [&st, &msg, refDb, owner, window](TfmMove& fm, const std::string& file) {
        db::Database* ref = refDb ? refDb() : nullptr;
        if (!ref) {
            msg.ShowMsg(ArrMsgXML[xrFailed], mkError);
            return;
        }
        TXmlImportPorts ports;
        ports.ChooseKpp = [&st, &fm](int& index) {
            TfmSelKPP d(st, fKppXML, &fm);
            if (TfmSelKPP::RunModal(d) != QDialog::Accepted) return false;
            index = d.Tag;
            // A negative Tag counts as no choice, even after the dialog was accepted.
            return index >= 0;
        };
        ports.ChooseSaler = [&st, &fm](TSaler& saler) {
            TfmFiltrSal d(st, &fm);
            // The inner query keeps the highest PK per INN, so a supplier with rows 3 and 9 is
            // listed once, from row 9.
            d.StrSQLS =
                    "SELECT ORGINN + ' - ' +  OrgName AS FN FROM  Saler where pk in (SELECT Max(Saler.PK) AS "
                    "[Max-PK] FROM Saler GROUP BY Saler.OrgINN)";
            d.fStat = fEdit;
            if (TfmFiltrSal::RunModal(d) != QDialog::Accepted) return false;
            const TChosenSaler c = d.Chosen();
            if (!c.Chosen) return false;
            saler.sInn = c.Inn;
            saler.sKpp = c.Kpp;
            saler.sName = c.Name;
            return true;
        };
        ports.ShowErrors = [&st, &msg, owner, window, &fm](const std::string& f, const std::string& sal,
                                                           const TStringList& errors) {
            const bool fresh = window->isNull();
            if (fresh) *window = new TfmErrXML(st, msg, owner ? owner : fm.window());
            TfmErrXML* w = window->data();
            w->fileName = f;
            w->sal = sal;
            w->setWindowTitle(QString::fromUtf8(kXmlErrCaption));
            w->SetLines(errors);
            if (fresh) w->FormCreate();
            // The hourglass of RunRegisterImport is still on the stack; an arrow covers it while
            // the modal window is open, and the restore uncovers it.
            QApplication::setOverrideCursor(Qt::ArrowCursor);
            TfmErrXML::RunModal(*w);
            QApplication::restoreOverrideCursor();
        };
        ports.AppendRows = [&fm](TRowList& rows) { return fm.Editor().AppendImportedRows(rows); };
        const int kind = fm.Editor().Tab();
        bool hasReturns = false;
        int result = xrFailed;
        try {
            result = ImportXML(st, *ref, kind, file, hasReturns, fm.Editor().WorkDate(), ports);
        } catch (const std::exception&) {
            msg.ShowMsg(kXmlReadError, mkError);
            // Leaves here so that the user gets the read error alone, without a result message
            // after it.
            return;
        }
        msg.ShowMsg(XmlImportMessage(result, kind, hasReturns), result == xrDone ? mkInfo : mkError);
    };
}

} // namespace dh::ui
