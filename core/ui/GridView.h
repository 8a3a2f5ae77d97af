#pragma once
// A QTableView set up for a TextGrid: the fixed rows as the header, column filters as
// drop-downs from the header of each column that offers one, widths, merged cells, bold
// rows and cell hints from the grid.
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/TextGrid.h"
#include "core/ui/GridModel.h"

class QMenu;

namespace dh::ui {

class TGridView : public QTableView {
    Q_OBJECT
public:
    explicit TGridView(TextGrid* grid, QWidget* parent = nullptr);

    TextGrid* Grid() const { return model_->Grid(); }
    TGridModel* GridModel() const { return model_; }

    // A choice in a column's drop-down (real column); true when handled. Otherwise the
    // clear entry removes the column's condition and any other entry becomes it.
    std::function<bool(int col, const std::string& value)> FilterSelect;

    // The drop-down entries of a real column (empty when it offers none).
    QStringList FilterEntries(int col) const;
    // What choosing an entry of the drop-down does; the filter is switched on.
    void ChooseFilter(int col, const QString& value);
    // Opens the drop-down of a real column under its header (not blocking).
    QMenu* PopupFilter(int col);

    // Real coordinates of the current cell, -1 when there is none.
    int CurrentCol() const;
    int CurrentRow() const;
    void FocusCell(int col, int row);
    // Sizes the columns without a width of their own to their contents.
    void AutoSizeColumns();
    // When on, a view hidden when its grid is refilled takes the grid's spans and widths
    // when it is next shown, before it is painted, rather than at once: for a screen of
    // several large grids of which one shows at a time, and which reads no hidden grid's
    // widths.
    void SetLayoutWhenShown(bool on) { layoutWhenShown_ = on; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Back to the first columns when the current cell shows whole there.
    void KeepLeftEdge();

private:
    void GridWasReset();
    void ApplyLayout();
    void ApplyWidths();
    int CaptionWidth(int section) const;
    void HeaderClicked(int section);

    TGridModel* model_;
    bool layoutWhenShown_ = false;
    bool layoutPending_ = false;  // reset while hidden; laid out when next shown
    bool leftPending_ = false;    // KeepLeftEdge waits for the view's width
};

class TGridHeader;

// Gives a view of a grid the grid's merged data cells as spans: a merge covers the rows and
// visible columns of its rectangle that are shown; one cut to a single cell is left out.
// Only the grid's merges are visited, never its rows one by one.
void ApplyGridSpans(QTableView& view, const TGridModel& model);

// Widens each column of a view of a grid to its contents, never narrowing it: the longest
// word of the column's own captions and the widest text of the first `sample` data rows
// (a cell merged over several columns does not count), at most `widest` pixels. The grid is
// never measured whole.
void FitColumnsToContents(QTableView& view, const TGridModel& model, int sample = 200, int widest = 640);
// What FitColumnsToContents widens each column to (by view column), without changing the
// view: every change of a width lays the header out anew, so a caller that sets the widths
// itself sets each once.
std::vector<int> ContentWidths(const QTableView& view, const TGridModel& model, int sample = 200, int widest = 640);

// Texts measured once in each font over several calls of ContentWidths, for views that
// show many of the same texts (the grids of one screen): a width is what the font gives.
class TextWidths {
public:
    int Of(const QFont& font, const QString& text);
    // The same for a text held as UTF-8, as the grids hold their cells: a text met again
    // is found without being made a QString.
    int Of(const QFont& font, std::string_view utf8);

private:
    struct Utf8Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    struct Measured {
        QFont Font;
        QFontMetrics Metrics;
        QHash<QString, int> Widths;
        std::unordered_map<std::string, int, Utf8Hash, std::equal_to<>> Utf8Widths;
    };
    Measured& In(const QFont& font);
    std::vector<std::unique_ptr<Measured>> fonts_;
    Measured* last_ = nullptr;
};
std::vector<int> ContentWidths(const QTableView& view, const TGridModel& model, TextWidths& widths, int sample = 200,
                               int widest = 640);

} // namespace dh::ui
