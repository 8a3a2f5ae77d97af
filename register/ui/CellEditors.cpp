/*
 * Gives each register cell an editor fitting its kind and carries text between cell and editor.
 * The screen supplies the kind, the real coordinates and the KPP entries through callbacks;
 * createEditor builds the widget, setEditorData fills it and setModelData writes the text back.
 * The last two know the editor only by its widget class, so a new kind of widget needs a branch in
 * both.
 */
#include "register/ui/CellEditors.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimeEdit>

namespace dh::ui {

namespace {
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
} // namespace

TCellEditor TCellEditorDelegate::KindOf(const QModelIndex& index) const {
    // Without both callbacks each cell gets the plain editor. An index with no real cell behind it
    // gives ceNone, for which createEditor returns null and no editing starts.
    if (!EditorOf || !RealCell) return cePlain;
    auto [col, row] = RealCell(index);
    if (col < 0 || row < 0) return ceNone;
    return EditorOf(col, row);
}

QWidget* TCellEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    switch (KindOf(index)) {
    case ceNone: return nullptr;
    case ceKppList: {
        auto* cb = new QComboBox(parent);
        cb->setObjectName(QStringLiteral("KppEditor"));
        cb->setEditable(false);
        if (KppList) cb->addItems(KppList());
        // The whole list opens without scrolling; the minimum of 1 covers an empty or missing
        // list.
        cb->setMaxVisibleItems(qMax(1, cb->count()));
        return cb;
    }
    case ceDate: {
        auto* de = new QDateEdit(parent);
        de->setObjectName(QStringLiteral("DateEditor"));
        de->setDisplayFormat(kDateFormat);
        de->setCalendarPopup(true);
        return de;
    }
    case ceTime: {
        auto* te = new QTimeEdit(parent);
        te->setObjectName(QStringLiteral("TimeEditor"));
        te->setDisplayFormat(kTimeFormat);
        return te;
    }
    case ceDigits: {
        auto* le = new QLineEdit(parent);
        le->setObjectName(QStringLiteral("DigitsEditor"));
        // The line edit is the validator's parent, so the two are destroyed together.
        le->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), le));
        return le;
    }
    case ceDecimal: {
        auto* le = new QLineEdit(parent);
        le->setObjectName(QStringLiteral("DecimalEditor"));
        // Takes a point or a comma: "-12,5" passes and "1.2.3" cannot be typed. An empty text, "-"
        // and "12." pass as well, so the receiver of the text must still check that it is a
        // number.
        le->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*([.,][0-9]*)?")), le));
        return le;
    }
    case cePlain: break;
    }
    auto* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (w) w->setObjectName(QStringLiteral("PlainEditor"));
    return w;
}

void TCellEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* cb = qobject_cast<QComboBox*>(editor)) {
        const int i = cb->findText(text);
        // A text that is not in the list selects the first entry, as the box is not editable and
        // cannot show it.
        cb->setCurrentIndex(i >= 0 ? i : 0);
    } else if (auto* de = qobject_cast<QDateEdit*>(editor)) {
        // Only the first ten characters are read, so "05.03.2021 10:15:00" still gives 05.03.2021.
        // An empty or unreadable date starts from today.
        QDate d = QDate::fromString(text.left(10), kDateFormat);
        de->setDate(d.isValid() ? d : QDate::currentDate());
    } else if (auto* te = qobject_cast<QTimeEdit*>(editor)) {
        QTime t = QTime::fromString(text, kTimeFormat);
        te->setTime(t.isValid() ? t : QTime(0, 0));
    } else if (auto* le = qobject_cast<QLineEdit*>(editor)) {
        le->setText(text);
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void TCellEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // The formats are the same as in setEditorData, so an untouched "05.03.2021" comes back as the
    // same text and the comparison below sees no change.
    QString text;
    if (auto* cb = qobject_cast<QComboBox*>(editor))
        text = cb->currentText();
    else if (auto* de = qobject_cast<QDateEdit*>(editor))
        text = de->date().toString(kDateFormat);
    else if (auto* te = qobject_cast<QTimeEdit*>(editor))
        text = te->time().toString(kTimeFormat);
    else if (auto* le = qobject_cast<QLineEdit*>(editor))
        text = le->text();
    else
        return QStyledItemDelegate::setModelData(editor, model, index);
    // Leaving an editor without a change must not validate (and mark) the cell.
    if (text == index.data(Qt::EditRole).toString()) return;
    // The model gets text for all of these editors, dates and times included.
    model->setData(index, text, Qt::EditRole);
}

} // namespace dh::ui

#include "moc_CellEditors.cpp"
