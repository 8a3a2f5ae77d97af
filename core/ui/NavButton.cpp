#include "core/ui/NavButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace dh::ui {

namespace {
constexpr int kIcon = 24;
}

TNavButton::TNavButton(const QString& objectName, const QString& caption, QWidget* parent) : QToolButton(parent) {
    setObjectName(objectName);
    setText(caption);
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

QSize TNavButton::sizeHint() const {
    const int line = fontMetrics().height();
    return {90, 6 + kIcon + 4 + 2 * line + 6};
}

QSize TNavButton::minimumSizeHint() const { return {60, sizeHint().height()}; }

void TNavButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    if (!autoRaise()) {
        // The mark of the current screen: a sunken, tinted panel.
        opt.state |= QStyle::State_Sunken | QStyle::State_On;
        p.fillRect(rect().adjusted(1, 1, -1, -1), QColor(0xC6, 0xE2, 0xCC));
    }
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    QRect iconRect((width() - kIcon) / 2, 6, kIcon, kIcon);
    icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    QRect textRect(2, iconRect.bottom() + 4, width() - 4, height() - iconRect.bottom() - 6);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

} // namespace dh::ui
