#include "register/ui/MoveChoosers.h"

#include "core/ui/GridView.h"
#include "references/ui/dfmFiltrRef.h"
#include "references/ui/dfmSelKPP.h"
#include "register/RefChoice.h"
#include "register/ui/dfmMove.h"

namespace dh::ui {

void SetReferenceChoosers(TfmMove& editor, TProgramState& state) {
    editor.ChooseKpp = [&state, &editor](const std::string&, std::string& chosen) {
        chosen = TfmSelKPP::Choose(state, fKppCorrectEan, &editor);
        return !chosen.empty();
    };
    editor.ReferenceChooser = [&state](TfmMove& fm, int menuPage) {
        // The editor's menu numbers its pages 0 suppliers, 1 products; the look-up's are
        // 0 products, 1 suppliers.
        const int page = menuPage == 0 ? 1 : 0;
        bool entered = false;
        TfmFiltrRef::Run(
            state, page,
            [&fm, &entered](int kind, const std::vector<std::string>& result) {
                TMoveEditor& e = fm.Editor();
                const int row = fm.CurrentView()->CurrentRow();
                if (!e.Current().IsDataRow(row)) return;
                // Entered as the user would type them, so the editor fills and checks the row.
                for (const auto& [col, text] :
                     ReferenceChoiceEntries(e.Current(), row, static_cast<TTypeForm>(e.Tab()), kind, result))
                    entered = e.SetCellText(col, row, text) || entered;
            },
            &fm);
        return entered;
    };
    editor.ApplyToolbarState();
}

} // namespace dh::ui
