/*
 * Draws a tool button as an icon above a caption wrapped to the button's width, leaving only the
 * panel to the style. Measuring and painting use the same margins and text flags, so a change to
 * either must reach both or captions get cut. SetFlat stores the mark of the current screen as the
 * auto-raise state, which paintEvent reads back.
 */
#include "core/ui/NavButton.h"

#include <QPainter>
#include <algorithm>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace dh::ui {

namespace {
constexpr int kIcon = 24;
constexpr int kTop = 6;        // above the glyph
constexpr int kGap = 4;        // glyph to caption
constexpr int kBottom = 6;     // below the caption
constexpr int kSide = 2;       // either side of the caption
constexpr int kWidth = 90;     // the width asked for before the column sets one
constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
} // namespace

TNavButton::TNavButton(const QString& objectName, const QString& caption, QWidget* parent) : QToolButton(parent) {
    setObjectName(objectName);
    setText(caption);
    // Line breaks go without a space in their place: "Ab\ncd" becomes "Abcd".
    setToolTip(QString(caption).replace(QLatin1Char('\n'), QString()));
    setAutoRaise(true);
    setIconSize(QSize(kIcon, kIcon));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void TNavButton::SetFlat(bool flat) {
    setAutoRaise(flat);
    setProperty("marked", !flat);
    update();
}

int TNavButton::heightForWidth(int width) const {
    const QFontMetrics fm = fontMetrics();
    const int textWidth = std::max(1, width - 2 * kSide);
    // The height of 10000 merely leaves room for wrapping. Two lines are always reserved, so
    // shorter captions give equal heights: with 16-pixel lines, 40 + 32 = 72.
    const int lines = fm.boundingRect(QRect(0, 0, textWidth, 10000), kTextFlags, text()).height();
    return kTop + kIcon + kGap + std::max(2 * fm.height(), lines) + kBottom;
}

QSize TNavButton::sizeHint() const { return {kWidth, heightForWidth(kWidth)}; }

QSize TNavButton::minimumSizeHint() const { return {60, heightForWidth(width())}; }

QRect TNavButton::TextRect() const {
    const int top = kTop + kIcon + kGap;
    return {kSide, top, width() - 2 * kSide, height() - top - kBottom};
}

void TNavButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // Text and icon are emptied so the style does not draw them a second time in its own layout.
    opt.text.clear();
    opt.icon = QIcon();
    if (!autoRaise()) {
        // The mark of the current screen: a sunken, tinted panel.
        opt.state |= QStyle::State_Sunken | QStyle::State_On;
        // Filled before the control is drawn, so that the style's panel goes over the tint.
        p.fillRect(rect().adjusted(1, 1, -1, -1), QColor(0xC6, 0xE2, 0xCC));
    }
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    QRect iconRect((width() - kIcon) / 2, kTop, kIcon, kIcon);
    icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(TextRect(), kTextFlags, text());
}

} // namespace dh::ui

#include "moc_NavButton.cpp"
