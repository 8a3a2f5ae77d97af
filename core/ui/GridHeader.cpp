/*
 * Draws the grid's fixed rows as a header of one or more bands, whose captions may cover several
 * columns and bands. ForEachCaption finds the captions in view order; BandTops measures the bands
 * with it, and Cells turns both into the rectangles that paintEvent draws. sizeHint reports the
 * height of the same bands, so changed widths or header data go through Relayout to make the view
 * ask again. Three column numbers are in play: the visual place, the logical section and the
 * grid's real column, which RealCol gives for a section.
 */
#include "core/ui/GridHeader.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>

#include "core/ui/GridModel.h"

namespace dh::ui {

namespace {

constexpr int kPadX = 4;  // on each side of a caption
constexpr int kPadY = 3;

} // namespace

TGridHeader::TGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setDefaultAlignment(Qt::AlignCenter);
    // The band heights follow the widths: the view lays itself out again.
    connect(this, &QHeaderView::sectionResized, this, &TGridHeader::Relayout);
}

void TGridHeader::setModel(QAbstractItemModel* m) {
    if (m == model()) return;
    // The old model is disconnected while model() still returns it. Together with the early return
    // for an unchanged model, this keeps Relayout from being connected twice.
    if (model()) {
        disconnect(model(), &QAbstractItemModel::headerDataChanged, this, &TGridHeader::Relayout);
        disconnect(model(), &QAbstractItemModel::modelReset, this, &TGridHeader::Relayout);
    }
    QHeaderView::setModel(m);
    if (!m) return;
    connect(m, &QAbstractItemModel::headerDataChanged, this, &TGridHeader::Relayout);
    connect(m, &QAbstractItemModel::modelReset, this, &TGridHeader::Relayout);
}

// While ResizeSections runs, the request is only noted and carried out once at its end.
void TGridHeader::Relayout() {
    if (resizing_) {
        relayoutDue_ = true;
        return;
    }
    emit geometriesChanged();
    viewport()->update();
}

// Sets many widths with a single relayout. Every resizeSection call that changes a width signals
// sectionResized and so reaches Relayout; thirty changed columns would otherwise lay the view out
// thirty times.
void TGridHeader::ResizeSections(const std::vector<int>& widths) {
    resizing_ = true;
    relayoutDue_ = false;
    // Clears the flag even if a resize throws; left set, it would hold back all later relayouts.
    struct Done {
        TGridHeader& h;
        ~Done() { h.resizing_ = false; }
    } done{*this};
    // Surplus widths are ignored, and sections without a width keep theirs.
    const int n = std::min(count(), static_cast<int>(widths.size()));
    for (int s = 0; s < n; ++s)
        if (widths[static_cast<std::size_t>(s)] != sectionSize(s)) resizeSection(s, widths[static_cast<std::size_t>(s)]);
    // Cleared here and not left to the guard, which runs after Relayout: with the flag still set,
    // Relayout would merely note itself as due again.
    resizing_ = false;
    if (relayoutDue_) Relayout();
}

// Null without a model or with one of another class; the callers then fall back to a plain header
// of one band.
TGridModel* TGridHeader::Model() const { return qobject_cast<TGridModel*>(model()); }

int TGridHeader::Bands() const {
    const TGridModel* m = Model();
    return m ? std::max(1, m->Grid()->FixedRows()) : 1;
}

// A span that reaches below the fixed rows is cut at the last band, so the header never counts
// rows it does not show.
GridSpan TGridHeader::SpanAt(int col, int row) const {
    const TGridModel* m = Model();
    if (!m) return {col, row, col, row};
    GridSpan s = m->Grid()->SpanAt(col, row);
    s.Row2 = std::min(s.Row2, Bands() - 1);
    return s;
}

// The leftmost and rightmost shown sections whose real column lies in c1..c2, as logical indexes.
// The walk is in visual order, so moved columns are respected; {-1, -1} means that none is shown.
std::pair<int, int> TGridHeader::Sections(int c1, int c2) const {
    int first = -1, last = -1;
    const TGridModel* m = Model();
    for (int v = 0; v < count(); ++v) {
        const int logical = logicalIndex(v);
        if (isSectionHidden(logical)) continue;
        const int real = m ? m->RealCol(logical) : logical;
        if (real < c1 || real > c2) continue;
        if (first < 0) first = logical;
        last = logical;
    }
    return {first, last};
}

// The height of the text when laid out in the given width, remembered by text and width, because
// measuring is repeated for every layout and paint.
int TGridHeader::TextHeight(const QString& text, int width) const {
    if (text.isEmpty()) return fontMetrics().height();
    width = std::max(1, width);
    const QPair<QString, int> key(text, width);
    if (auto it = heights_.constFind(key); it != heights_.constEnd()) return *it;
    // Dragging a column edge adds a key for each new width, so the store is emptied once it passes
    // 4096 entries.
    if (heights_.size() > 4096) heights_.clear();
    const int h = fontMetrics().boundingRect(QRect(0, 0, width, 100000), TextFlags(), text).height();
    heights_.insert(key, h);
    return h;
}

void TGridHeader::changeEvent(QEvent* e) {
    // The remembered heights hold for one font and style only.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) heights_.clear();
    QHeaderView::changeEvent(e);
}

// Calls f with the span, its first and last shown logical sections, and the section at which it
// was found. A caption is reported at its leftmost shown section, so one over several columns
// comes once.
void TGridHeader::ForEachCaption(const std::function<void(const GridSpan&, int, int, int)>& f) const {
    const TGridModel* m = Model();
    const int bands = Bands();
    // The first and last place in view order of each real column's sections: a caption's
    // sections are then found from the columns it covers, not from a walk over all sections.
    struct Places {
        // Indexes into `shown`; -1 marks a real column with no section in view order.
        int First = -1, Last = -1;
    };
    std::vector<int> shown;  // the real column of each section shown, in view order
    std::vector<int> sectionAt;
    std::vector<Places> places;
    for (int v = 0; v < count(); ++v) {
        const int logical = logicalIndex(v);
        if (isSectionHidden(logical)) continue;
        const int real = m ? m->RealCol(logical) : logical;
        shown.push_back(real);
        sectionAt.push_back(logical);
        // A negative column cannot index `places`; its captions are looked up through Sections
        // below.
        if (real < 0) continue;
        if (static_cast<std::size_t>(real) >= places.size()) places.resize(static_cast<std::size_t>(real) + 1);
        Places& p = places[static_cast<std::size_t>(real)];
        const int at = static_cast<int>(shown.size()) - 1;
        if (p.First < 0) p.First = at;
        p.Last = at;
    }
    for (std::size_t v = 0; v < shown.size(); ++v) {
        const int logical = sectionAt[v];
        const int real = shown[v];
        for (int r = 0; r < bands; ++r) {
            const GridSpan s = SpanAt(real, r);
            // A caption over bands 0 and 1 is handled at band 0 and skipped at band 1.
            if (s.Row1 != r) continue;
            if (s.Col1 < 0) {
                const auto [first, last] = Sections(s.Col1, s.Col2);
                if (first == logical) f(s, first, last, logical);
                continue;
            }
            int first = -1, last = -1;
            // `places` ends at the highest real column shown, so a span over hidden columns beyond
            // it must be cut.
            const int c1 = s.Col1, c2 = std::min(s.Col2, static_cast<int>(places.size()) - 1);
            // For a caption over columns 2-4 with column 2 hidden, 3 at place 6 and 4 at place 5,
            // this gives first 5 and last 6, and the caption is reported when the outer walk
            // stands at place 5.
            for (int c = c1; c <= c2; ++c) {
                const Places& p = places[static_cast<std::size_t>(c)];
                if (p.First < 0) continue;
                if (first < 0 || p.First < first) first = p.First;
                last = std::max(last, p.Last);
            }
            if (first >= 0 && sectionAt[static_cast<std::size_t>(first)] == logical)
                f(s, logical, sectionAt[static_cast<std::size_t>(last)], logical);
        }
    }
}

// The text comes from the span's top left cell, so it is found even when that column is hidden.
QString TGridHeader::CaptionText(const GridSpan& s, int logical) const {
    const TGridModel* m = Model();
    return m ? QString::fromStdString(m->Grid()->Cell(s.Col1, s.Row1))
             : model()->headerData(logical, Qt::Horizontal).toString();
}

bool TGridHeader::CaptionIcon(const GridSpan& s, int logical) const {
    // A caption that ends above the last band shows no icon, so group captions stay without one.
    return s.Row2 >= Bands() - 1 && !model()->headerData(logical, Qt::Horizontal, Qt::DecorationRole).isNull();
}

// Returns one edge more than there are bands: band r runs from tops[r] to tops[r + 1], and the
// last entry is the full height. Captions within one band set the heights first; those over
// several wait in `tall` until these are known.
std::vector<int> TGridHeader::BandTops() const {
    const int bands = Bands();
    std::vector<int> h(static_cast<std::size_t>(bands), fontMetrics().height() + 2 * kPadY);
    struct Tall {
        GridSpan Span;
        int Need;
    };
    std::vector<Tall> tall;
    ForEachCaption([&](const GridSpan& s, int first, int last, int logical) {
        // Measured from the left edge of the first section to the right edge of the last, so it
        // includes whatever stands between them.
        const int width = sectionPosition(last) + sectionSize(last) - sectionPosition(first);
        int textWidth = width - 2 * kPadX;
        if (CaptionIcon(s, logical)) textWidth -= iconSize().width() + kPadX;
        const int need = TextHeight(CaptionText(s, logical), textWidth) + 2 * kPadY;
        if (s.Row2 == s.Row1)
            h[static_cast<std::size_t>(s.Row1)] = std::max(h[static_cast<std::size_t>(s.Row1)], need);
        else
            tall.push_back({s, need});
    });
    // A caption over several bands takes what it lacks from its last band.
    for (const Tall& t : tall) {
        const int last = std::min(t.Span.Row2, bands - 1);
        int have = 0;
        for (int r = t.Span.Row1; r <= last; ++r) have += h[static_cast<std::size_t>(r)];
        // With bands of 20 and 20 and a need of 50, the last band grows to 30, and the edges
        // become 0, 20 and 50.
        if (have < t.Need) h[static_cast<std::size_t>(last)] += t.Need - have;
    }
    std::vector<int> tops(static_cast<std::size_t>(bands) + 1, 0);
    for (int r = 0; r < bands; ++r) tops[static_cast<std::size_t>(r) + 1] = tops[static_cast<std::size_t>(r)] + h[static_cast<std::size_t>(r)];
    return tops;
}

std::vector<TGridHeader::Cell> TGridHeader::Cells() const {
    std::vector<Cell> out;
    if (!model()) return out;
    const int bands = Bands();
    const std::vector<int> tops = BandTops();
    ForEachCaption([&](const GridSpan& s, int first, int last, int logical) {
        const int x1 = sectionViewportPosition(first);
        const int x2 = sectionViewportPosition(last) + sectionSize(last);
        // Captions wholly outside the viewport are dropped; one partly in view keeps its full
        // rectangle, whose left edge may be negative.
        if (x2 <= 0 || x1 >= viewport()->width()) return;
        const int r = s.Row1;
        Cell c;
        const int bottom = tops[static_cast<std::size_t>(std::min(s.Row2, bands - 1)) + 1];
        c.Rect = QRect(x1, tops[static_cast<std::size_t>(r)], x2 - x1, bottom - tops[static_cast<std::size_t>(r)]);
        c.Text = CaptionText(s, logical);
        // The real column of the leftmost shown section, which differs from s.Col1 when that
        // column is hidden.
        c.Col = Model() ? Model()->RealCol(logical) : logical;
        c.Row = r;
        c.Icon = CaptionIcon(s, logical);
        out.push_back(c);
    });
    return out;
}

// Takes off the same margins and icon width that BandTops subtracts before measuring; changed in
// one place alone, the text would no longer fit its band.
QRect TGridHeader::TextRect(const Cell& c) const {
    QRect r = c.Rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    if (c.Icon) r.setLeft(r.left() + iconSize().width() + kPadX);
    return r;
}

QRect TGridHeader::PaintRect(const Cell& c) const {
    // A caption over columns partly scrolled out of view is centred over the part in view
    // when it fits there, so that a wide group keeps its caption in sight.
    const QRect whole = TextRect(c);
    const QRect seen = whole.intersected(viewport()->rect());
    // Wholly hidden or wholly visible text areas need no shift.
    if (seen.width() <= 0 || seen.width() == whole.width()) return whole;
    const QRect need = fontMetrics().boundingRect(QRect(0, 0, seen.width(), 100000), TextFlags(), c.Text);
    // If 120 of 300 pixels are in view, a caption 80 wide is centred in those 120, provided its
    // height fits too.
    return need.width() <= seen.width() && need.height() <= seen.height() ? seen : whole;
}

QSize TGridHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    if (model()) s.setHeight(BandTops().back());
    return s;
}

void TGridHeader::paintEvent(QPaintEvent* e) {
    if (!model()) {
        QHeaderView::paintEvent(e);
        return;
    }
    // A scroll moves the pixels drawn and paints only the strip it uncovers, but a caption
    // over columns partly in view is placed anew for every offset: the whole band is
    // painted again, or the moved pixels would leave pieces of the old caption behind.
    if (offset() != paintedOffset_) {
        // Stored before the update is requested, so the full repaint finds the offsets equal and
        // does not request another.
        paintedOffset_ = offset();
        if (e->rect() != viewport()->rect()) viewport()->update();
    }
    QPainter p(viewport());
    for (const Cell& c : Cells()) {
        if (!c.Rect.intersects(e->rect())) continue;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = c.Rect;
        // The style draws just the section's background here; the caption is drawn below, with its
        // own wrapping and place.
        opt.text.clear();
        opt.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        if (c.Icon) {
            // headerData expects a logical section, so the cell's real column is translated back.
            const int logical = Sections(c.Col, c.Col).first;
            const QIcon icon =
                qvariant_cast<QIcon>(model()->headerData(logical, Qt::Horizontal, Qt::DecorationRole));
            const QSize is = iconSize();
            // The icon sits at the bottom left, in the strip TextRect keeps free of text.
            icon.paint(&p, QRect(c.Rect.left() + kPadX, c.Rect.bottom() - is.height() - kPadY, is.width(), is.height()));
        }
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(PaintRect(c), TextFlags(), c.Text);
    }
}

} // namespace dh::ui

#include "moc_GridHeader.cpp"
