/*
 * Runs a DBF or XLS import into the editor's current tab and tells the user how it ended. Both
 * imports take the same path: filter off, reference connection fetched, importer run with a
 * context, and the editor told of the rows added. Once the cursor and filter are back, one message
 * is shown and the last row gets the focus. DbfXlsImports wraps the two as callbacks over one
 * shared set of ports.
 */
#include "transfer/ui/DbfXlsImport.h"

#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <cctype>
#include <exception>

#include "core/OrgDatabase.h"
#include "core/ui/GridView.h"
#include "references/ProductDbf.h"
#include "register/ui/dfmMove.h"
#include "transfer/ImportKinds.h"
#include "transfer/RegisterDbfImport.h"
#include "transfer/RegisterXlsImport.h"

namespace dh::ui {

namespace {

// The hourglass while the import runs, the grid's filter off; both restored on every path.
class TImportScope {
public:
    // The filter's state has to be read here, before the body switches it off.
    explicit TImportScope(TextGrid& grid) : grid_(grid), filter_(grid.FilterActive()) {
        grid_.SetFilterActive(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TImportScope() {
        QApplication::restoreOverrideCursor();
        // The filter comes back if it was active before or if the grid holds filters now.
        grid_.SetFilterActive(filter_ || grid_.HasFilters());
    }
    TImportScope(const TImportScope&) = delete;
    TImportScope& operator=(const TImportScope&) = delete;

private:
    TextGrid& grid_;
    bool filter_;
};

std::string WithDetail(const std::string& text, const std::string& detail) {
    return detail.empty() ? text : text + "\n" + detail;
}

void FocusLastRow(TfmMove& fm) {
    TextGrid& g = fm.Editor().Current();
    // Nothing happens without a view or with an empty grid, which has no last row to focus.
    if (TGridView* v = fm.CurrentView(); v && g.DataRowCount() > 0) v->FocusCell(g.FixedCols(), g.LastDataRow());
}

} // namespace

bool ImportDbfIntoEditor(TfmMove& fm, const std::string& file, TEditorImportPorts& ports) {
    TMoveEditor& ed = fm.Editor();
    const int tab = ed.Tab();
    std::string text;
    // Starts as an error, so only the path that reaches a finished import reports information.
    int kind = mkError;
    bool added = false;
    {
        TImportScope scope(ed.Current());
        try {
            db::Database* ref = RefConnection(ports.st).Get();
            // Checked before the connection, so a file of the wrong structure is named as such
            // even when the reference is unavailable.
            if ((tab == fPrihod || tab == fVPost || tab == fRashod) && IsErrDbfStruct(file, tab != fRashod)) {
                text = kDbfNotRegisterFile;
            } else if (!ref) {
                text = WithDetail(ArrMsgDBF[dirFailed], RefConnection(ports.st).LastError());
            } else {
                TRegisterImportContext ctx(ports.st, *ref);
                ctx.bar = ports.bar;
                ctx.CreateQueryGrid = ports.QueryGrid;
                const int code = ImportDBF(ctx, tab, file, ed.Current(), ed.WorkDate());
                if (code == dirDone) {
                    ed.RowsImported(tab, ctx.Added);
                    // A finished import that added no rows still shows the information message,
                    // but the function returns false.
                    added = ctx.Added > 0;
                    kind = mkInfo;
                }
                // The result code is the index into the message array; only a failure gets the
                // context's error text appended.
                text = code == dirFailed ? WithDetail(ArrMsgDBF[dirFailed], ctx.Error)
                                         : std::string(ArrMsgDBF[static_cast<std::size_t>(code)]);
            }
        } catch (const std::exception&) {
            text = kImportReadErrorDbf;
        }
    }
    // Shown after the scope has closed, so the hourglass is gone while the user reads the message.
    ports.msg.ShowMsg(text, kind);
    FocusLastRow(fm);
    return added;
}

bool ImportXlsIntoEditor(TfmMove& fm, const std::string& file, TEditorImportPorts& ports) {
    TMoveEditor& ed = fm.Editor();
    const int tab = ed.Tab();
    std::string text;
    int kind = mkError;
    bool added = false;
    {
        TImportScope scope(ed.Current());
        try {
            db::Database* ref = RefConnection(ports.st).Get();
            if (!ref) {
                text = WithDetail(kXlsImportFailed, RefConnection(ports.st).LastError());
            } else {
                TRegisterImportContext ctx(ports.st, *ref);
                ctx.bar = ports.bar;
                ctx.CreateQueryGrid = ports.QueryGrid;
                if (ImportXLS(ctx, tab, file, ed.Current())) {
                    ed.RowsImported(tab, ctx.Added);
                    // Success alone counts here, whatever the number of rows, unlike the DBF
                    // import.
                    added = true;
                    kind = mkInfo;
                    text = kXlsImportDone;
                } else {
                    text = WithDetail(kXlsImportFailed, ctx.Error);
                }
            }
        } catch (const std::exception&) {
            text = kImportReadErrorXls;
        }
    }
    ports.msg.ShowMsg(text, kind);
    FocusLastRow(fm);
    return added;
}

TRegisterImports DbfXlsImports(TProgramState& st, Messenger& msg, Progress* bar, std::function<TextGrid*()> queryGrid) {
    TRegisterImports out;
    // Both callbacks and their copies share this object, which lives as long as any of them. `bar`
    // is kept as a plain pointer and must outlive them.
    auto ports = std::make_shared<TEditorImportPorts>(TEditorImportPorts{st, msg, bar, std::move(queryGrid)});
    out.Dbf = [ports](TfmMove& fm, const std::string& file) { ImportDbfIntoEditor(fm, file, *ports); };
    out.Xls = [ports](TfmMove& fm, const std::string& file) { ImportXlsIntoEditor(fm, file, *ports); };
    return out;
}

} // namespace dh::ui
