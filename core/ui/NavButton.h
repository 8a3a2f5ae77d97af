#pragma once
// A speed button of the navigation column: glyph above a caption that wraps onto a
// second line in the narrow column. Flat unless it marks the screen shown.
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

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace dh::ui
