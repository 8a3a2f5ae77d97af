#pragma once
// The header of a grid view drawn from the grid's fixed rows: one band per fixed row, each
// caption wrapped within its cell, and cells merged over several columns or rows where the
// grid merges its header cells. Only the fixed rows and the column widths are read, never
// the data.
#include <QHash>
#include <QHeaderView>
#include <QPair>
#include <QString>
#include <functional>
#include <vector>

#include "core/TextGrid.h"

namespace dh::ui {

class TGridModel;

class TGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TGridHeader(QWidget* parent = nullptr);

    // One caption cell as drawn, in the header's viewport coordinates.
    struct Cell {
        QRect Rect;
        QString Text;
        int Col = -1;  // real column of the cell's first section
        int Row = 0;   // fixed row
        bool Icon = false;
    };
    // The cells of the sections now in view.
    std::vector<Cell> Cells() const;
    // Where a cell's caption goes, and how it is drawn there.
    QRect TextRect(const Cell& c) const;
    static int TextFlags() { return Qt::AlignCenter | Qt::TextWordWrap; }
    // Where the caption is painted: its text rectangle, or the part of it in view when
    // the cell runs out of view and the caption fits that part.
    QRect PaintRect(const Cell& c) const;

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel* model) override;

    // Gives the sections these widths (by logical index; a section past the end keeps its
    // width), each changed one in turn as resizeSection does, with the bands laid out once
    // after the last rather than after each.
    void ResizeSections(const std::vector<int>& widths);

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Relayout();
    TGridModel* Model() const;
    int Bands() const;
    // The merge of a header cell, cut to the fixed rows (the cell itself when not merged).
    GridSpan SpanAt(int col, int row) const;
    // The tops of the bands, one more than there are bands (the last is the height).
    std::vector<int> BandTops() const;
    // Calls f(span, first, last, logical) once per caption: for each merged header cell at the
    // first section in view order that shows it (first..last are the sections it covers).
    void ForEachCaption(const std::function<void(const GridSpan&, int, int, int)>& f) const;
    QString CaptionText(const GridSpan& s, int logical) const;
    // Whether the caption reaches the last band, where the filter arrow of its column is drawn.
    bool CaptionIcon(const GridSpan& s, int logical) const;
    // The first and last section in view order that show real columns c1..c2; -1 none.
    std::pair<int, int> Sections(int c1, int c2) const;
    int TextHeight(const QString& text, int width) const;

    // Wrapped caption heights by text and width: the bands are measured at every layout
    // and paint, and shaping the same captions again each time made wide grids slow to open.
    mutable QHash<QPair<QString, int>, int> heights_;
    int paintedOffset_ = 0;  // the scroll offset of the last paint
    bool resizing_ = false;  // in ResizeSections: the layout waits for its end
    bool relayoutDue_ = false;
};

} // namespace dh::ui
