#pragma once
// A speed button of the navigation column: glyph above a caption that wraps in the
// narrow column, the button as tall as its lines. Flat unless it marks the screen shown.
#include <QToolButton>

namespace dh::ui {

class TNavButton : public QToolButton {
    Q_OBJECT
public:
    TNavButton(const QString& objectName, const QString& caption, QWidget* parent = nullptr);

    bool Flat() const { return autoRaise(); }
    void SetFlat(bool flat);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // As tall as the caption needs when it wraps at `width`, two lines at least.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where the caption is drawn.
    QRect TextRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace dh::ui
