#include "core/ui/GridView.h"

#include "core/ui/GridHeader.h"

#include <algorithm>

#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>

namespace dh::ui {

namespace {
int LongestWord(const QFontMetrics& fm, const QString& text);
} // namespace

TGridView::TGridView(TextGrid* grid, QWidget* parent) : QTableView(parent), model_(new TGridModel(grid, this)) {
    setHorizontalHeader(new TGridHeader(this));
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this] { leftPending_ = false; });
    setModel(model_);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    // One height for every row: the view never measures rows, however many there are.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TGridView::HeaderClicked);
    connect(model_, &QAbstractItemModel::modelReset, this, &TGridView::GridWasReset);
    ApplyLayout();
}

void TGridView::GridWasReset() {
    if (layoutWhenShown_ && !isVisible()) {
        layoutPending_ = true;
        return;
    }
    layoutPending_ = false;
    ApplyLayout();
}

void TGridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (leftPending_) KeepLeftEdge();
}

void TGridView::showEvent(QShowEvent* event) {
    if (layoutPending_) {
        layoutPending_ = false;
        ApplyLayout();
    }
    // The view scrolls to a cell focused while it was hidden when it is shown, in the width
    // it has then; the cell is looked at again in the width it gets.
    QTableView::showEvent(event);
    if (leftPending_) KeepLeftEdge();
}

void TGridView::ApplyLayout() {
    // Spans first: a merged cell does not count towards its columns' widths.
    ApplyGridSpans(*this, *model_);
    ApplyWidths();
}

void TGridView::ApplyWidths() {
    // A column offering a filter shows the drop-down arrow before its caption.
    const int arrow = style()->pixelMetric(QStyle::PM_SmallIconSize) + 4;
    for (int s = 0; s < model_->columnCount(); ++s) {
        const int col = model_->RealCol(s);
        const int w = Grid()->ColWidth(col);
        if (w > 0) setColumnWidth(s, std::max(w + (Grid()->OffersFilter(col) ? arrow : 0), CaptionWidth(s)));
        else setColumnWidth(s, std::max(columnWidth(s), CaptionWidth(s)));
    }
    // A name longer than its column's design width widens the column rather than being cut.
    FitColumnsToContents(*this, *model_);
}

int TGridView::CaptionWidth(int section) const {
    // Never narrower than the caption (with its drop-down arrow): a column sized by its
    // data may well be empty.
    QFont f = horizontalHeader()->font();
    f.setBold(true);
    const int col = model_->RealCol(section);
    const int arrow = Grid()->OffersFilter(col) ? style()->pixelMetric(QStyle::PM_SmallIconSize) + 4 : 0;
    const QFontMetrics fm(f);
    const TextGrid& g = *Grid();
    if (g.FixedRows() <= 1)
        return fm.horizontalAdvance(model_->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString()) + 16 +
               arrow;
    // Captions of several bands wrap within their cells: the longest word of each caption
    // of this column alone must fit; one merged over several columns shares their widths.
    int need = 0;
    for (int r = 0; r < g.FixedRows(); ++r)
        if (g.SpanAt(col, r).Cols() == 1) need = std::max(need, LongestWord(fm, QString::fromStdString(g.Cell(col, r))));
    return need + 16 + arrow;
}

void TGridView::AutoSizeColumns() {
    for (int s = 0; s < model_->columnCount(); ++s)
        if (Grid()->ColWidth(model_->RealCol(s)) == 0) {
            resizeColumnToContents(s);
            setColumnWidth(s, std::max(columnWidth(s), CaptionWidth(s)));
        }
}

QStringList TGridView::FilterEntries(int col) const {
    QStringList out;
    if (!Grid()->OffersFilter(col)) return out;
    for (const std::string& v : Grid()->FilterValues(col)) out << QString::fromStdString(v);
    return out;
}

void TGridView::ChooseFilter(int col, const QString& value) {
    std::string v = value.toStdString();
    if (FilterSelect && FilterSelect(col, v)) return;
    TextGrid* g = Grid();
    g->BeginUpdate();
    if (v == TextGrid::kClearFilter)
        g->ClearFilter(col);
    else
        g->SetFilter(col, v);
    if (!g->FilterActive()) g->SetFilterActive(true);
    g->EndUpdate();
}

QMenu* TGridView::PopupFilter(int col) {
    QStringList entries = FilterEntries(col);
    if (entries.isEmpty()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("FilterMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& e : entries) {
        QAction* a = menu->addAction(e);
        connect(a, &QAction::triggered, this, [this, col, e] { ChooseFilter(col, e); });
    }
    int section = -1;
    for (int s = 0; s < model_->columnCount(); ++s)
        if (model_->RealCol(s) == col) section = s;
    QPoint at(horizontalHeader()->sectionViewportPosition(section), horizontalHeader()->height());
    menu->popup(horizontalHeader()->mapToGlobal(at));
    return menu;
}

void TGridView::HeaderClicked(int section) { PopupFilter(model_->RealCol(section)); }

int TGridView::CurrentCol() const { return model_->RealCol(currentIndex()); }
int TGridView::CurrentRow() const { return model_->RealRow(currentIndex()); }

void TGridView::FocusCell(int col, int row) {
    QModelIndex i = model_->IndexOf(col, row);
    if (i.isValid()) {
        setCurrentIndex(i);
        scrollTo(i);
        KeepLeftEdge();
    }
}

void TGridView::KeepLeftEdge() {
    const QModelIndex i = currentIndex();
    leftPending_ = false;
    if (!i.isValid()) return;
    const int right = columnViewportPosition(i.column()) + horizontalOffset() + columnWidth(i.column());
    // A view not laid out yet tries again when it gets its width, unless the user scrolled.
    leftPending_ = right > viewport()->width();
    if (!leftPending_) horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

namespace {

template <class Measure>
int LongestWord(const QString& text, Measure measure) {
    int w = 0;
    // Made once: a pattern is compiled anew for every expression made from it.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) w = std::max(w, measure(word));
    return w;
}

int LongestWord(const QFontMetrics& fm, const QString& text) {
    return LongestWord(text, [&](const QString& word) { return fm.horizontalAdvance(word); });
}

} // namespace

void ApplyGridSpans(QTableView& view, const TGridModel& model) {
    view.clearSpans();
    const TextGrid& grid = *model.Grid();
    if (grid.RowCount() <= grid.FixedRows()) return;
    for (const GridSpan& m : grid.Merges(grid.FixedRows())) {
        int firstCol = -1, cols = 0;
        for (int c = m.Col1; c <= m.Col2; ++c) {
            if (grid.IsHiddenColumn(c)) continue;
            if (firstCol < 0) firstCol = c;
            ++cols;
        }
        if (firstCol < 0 || !grid.RowShown(m.Row1)) continue;
        int rows = 0;
        for (int r = m.Row1; r <= m.Row2; ++r)
            if (grid.RowShown(r)) ++rows;
        if (cols * rows <= 1) continue;
        const QModelIndex at = model.IndexOf(firstCol, m.Row1);
        if (at.isValid()) view.setSpan(at.row(), at.column(), rows, cols);
    }
}

TextWidths::Measured& TextWidths::In(const QFont& font) {
    if (!last_ || !(last_->Font == font)) {
        last_ = nullptr;
        for (const auto& m : fonts_)
            if (m->Font == font) last_ = m.get();
        if (!last_) {
            fonts_.push_back(std::make_unique<Measured>(Measured{font, QFontMetrics(font), {}, {}}));
            last_ = fonts_.back().get();
        }
    }
    return *last_;
}

int TextWidths::Of(const QFont& font, const QString& text) {
    Measured& m = In(font);
    const auto at = m.Widths.constFind(text);
    return at != m.Widths.constEnd() ? *at : *m.Widths.insert(text, m.Metrics.horizontalAdvance(text));
}

int TextWidths::Of(const QFont& font, std::string_view utf8) {
    Measured& m = In(font);
    if (const auto at = m.Utf8Widths.find(utf8); at != m.Utf8Widths.end()) return at->second;
    const int width = Of(font, QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    m.Utf8Widths.emplace(std::string(utf8), width);
    return width;
}

std::vector<int> ContentWidths(const QTableView& view, const TGridModel& model, int sample, int widest) {
    TextWidths widths;
    return ContentWidths(view, model, widths, sample, widest);
}

std::vector<int> ContentWidths(const QTableView& view, const TGridModel& model, TextWidths& widths, int sample,
                               int widest) {
    const int rows = std::min(model.rowCount(), sample);
    const TextGrid& grid = *model.Grid();
    const QFont headerFont = view.horizontalHeader()->font();
    // The item's own margins on both sides, and a pixel of the grid line.
    const int pad = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 6;
    // Texts repeat down a column (divisions, dates, names): each is measured once in each
    // font.
    const QFont viewFont = view.font();
    std::vector<int> out(static_cast<std::size_t>(std::max(model.columnCount(), 0)));
    if (out.empty()) return out;
    // The rows sampled, and the font each is drawn in: the model's font is its row's (bold
    // rows and the footer), so it is asked once a row; rows in one font share one QFont.
    std::vector<int> realRows(static_cast<std::size_t>(std::max(rows, 0)));
    std::vector<QFont> fonts;
    std::vector<std::size_t> fontOf(realRows.size());
    for (int r = 0; r < rows; ++r) {
        realRows[static_cast<std::size_t>(r)] = model.RealRow(r);
        const QVariant f = model.index(r, 0).data(Qt::FontRole);
        const QFont font = f.isValid() ? f.value<QFont>() : viewFont;
        std::size_t k = 0;
        while (k < fonts.size() && !(fonts[k] == font)) ++k;
        if (k == fonts.size()) fonts.push_back(font);
        fontOf[static_cast<std::size_t>(r)] = k;
    }
    for (int s = 0; s < model.columnCount(); ++s) {
        const int col = model.RealCol(s);
        int need = 0;
        for (int r = 0; r < grid.FixedRows(); ++r) {
            // A caption over several columns shares their widths.
            if (grid.SpanAt(col, r).Cols() == 1)
                need = std::max(need, LongestWord(QString::fromStdString(grid.Cell(col, r)),
                                                  [&](const QString& word) { return widths.Of(headerFont, word); }) +
                                          10);
        }
        for (int r = 0; r < rows; ++r) {
            if (view.columnSpan(r, s) > 1) continue;
            // What the model shows in the cell, as the grid holds it.
            const std::string& text = grid.Cell(col, realRows[static_cast<std::size_t>(r)]);
            if (text.empty()) continue;
            const int width = widths.Of(fonts[fontOf[static_cast<std::size_t>(r)]], std::string_view(text));
            need = std::max(need, width + pad);
        }
        out[static_cast<std::size_t>(s)] = std::min(need, widest);
    }
    return out;
}

void FitColumnsToContents(QTableView& view, const TGridModel& model, int sample, int widest) {
    const std::vector<int> need = ContentWidths(view, model, sample, widest);
    for (int s = 0; s < static_cast<int>(need.size()); ++s)
        if (need[static_cast<std::size_t>(s)] > view.columnWidth(s)) view.setColumnWidth(s, need[static_cast<std::size_t>(s)]);
}

} // namespace dh::ui

#include "moc_GridView.cpp"
