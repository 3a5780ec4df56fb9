/*
 * Paints the cells of one coefficient table and manages a single in-place QLineEdit, reporting its
 * opening, every user edit and its keys through the three callback members the owner sets.
 * createEditor records the editor and its cell, and destroyEditor forgets them. eventFilter hands
 * the editor's keys to EditorKey before the base delegate's own handling of Enter, Escape and Tab.
 * Cell writes go through TextWritten when it is set, otherwise straight to the model.
 */
#include "CoefficientGridDelegate.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

const QColor CoefficientGridDelegate::LabelCellColor(255, 255, 208);
const QColor CoefficientGridDelegate::LabelRow3Color(255, 128, 192);
const QColor CoefficientGridDelegate::ValueRow3Color(128, 128, 255);
const QColor CoefficientGridDelegate::FocusFrameColor(0, 0, 255);
const QColor CoefficientGridDelegate::LabelTextColor(128, 0, 0);

namespace {

// The style hint lets Qt pick a similar family when the named one is not installed.
QFont CellFont(const QString &family, int pointSize, bool bold, QFont::StyleHint hint)
{
    QFont font(family, pointSize, bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(hint);
    return font;
}

} // namespace

CoefficientGridDelegate::CoefficientGridDelegate(Kind tableKind, QObject *parent)
    : QStyledItemDelegate(parent), TableKind(tableKind)
{
}

QLineEdit *CoefficientGridDelegate::Editor() const
{
    // QPointer resets itself when the widget is deleted, and destroyEditor clears it, so null
    // means no editor is open.
    return FEditor.data();
}

void CoefficientGridDelegate::CloseEditor()
{
    if (QLineEdit *open = FEditor.data()) {
        // commitData makes the view call setModelData, so the text reaches TextWritten before
        // closeEditor lets the view destroy the editor through destroyEditor; NoHint leaves the
        // current cell where it is.
        Q_EMIT commitData(open);
        Q_EMIT closeEditor(open, QAbstractItemDelegate::NoHint);
    }
}

void CoefficientGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    // The view's own palette comes first, so the colours set on the table itself are the ones
    // painted.
    const QPalette &palette = option.widget ? option.widget->palette() : option.palette;
    const QColor tableColor = palette.color(QPalette::Base);
    const QColor fontColor = palette.color(QPalette::Text);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int row = index.row();
    const int column = index.column();

    painter->save();
    // Row 0 is the header: button-coloured, with a larger font and no frame, and none of the row 3
    // or label colouring below applies to it.
    if (row == 0) {
        painter->setFont(CellFont(QStringLiteral("Arial"), 14, false, QFont::SansSerif));
        painter->fillRect(option.rect, palette.color(QPalette::Button));
        painter->setPen(fontColor);
        painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, text);
        painter->restore();
        return;
    }

    // Only an AdcOrDac table treats column 0 as a label; in a Current table column 0 gets the
    // black Tahoma font instead.
    const bool labelColumn = column == 0 && TableKind == Kind::AdcOrDac;
    QColor textColor = fontColor;
    if (labelColumn) {
        painter->setFont(CellFont(QStringLiteral("Courier New"), 13, true, QFont::TypeWriter));
        textColor = LabelTextColor;
    } else if (column == 0) {
        painter->setFont(CellFont(QStringLiteral("Tahoma"), 12, false, QFont::SansSerif));
        textColor = Qt::black;
    } else {
        painter->setFont(CellFont(QStringLiteral("Tahoma"), 12, false, QFont::SansSerif));
    }

    // Column 0 takes LabelRow3Color on row 3 whatever the kind, LabelCellColor on other rows of a
    // label column, and the base colour otherwise; value columns change only on row 3.
    QColor background = tableColor;
    if (column == 0)
        background = row == 3 ? LabelRow3Color : labelColumn ? LabelCellColor : tableColor;
    else if (row == 3)
        background = ValueRow3Color;
    painter->fillRect(option.rect, background);

    // The frame's outline covers the pixels from one inside the cell's left and top edges to
    // two inside its right and bottom edges.
    const QRect inner = option.rect.adjusted(1, 1, -2, -2);
    const bool focused = option.state & QStyle::State_HasFocus;
    // Only the focused cell gets the blue frame; elsewhere the frame takes LabelCellColor in
    // column 0 and the base colour in other columns, and the brush fills its inside with the
    // cell's background.
    painter->setPen(QPen(focused ? FocusFrameColor : column == 0 ? LabelCellColor : tableColor, 1));
    painter->setBrush(background);
    painter->drawRect(inner);

    painter->setPen(textColor);
    painter->drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter->restore();
}

QWidget *CoefficientGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                               const QModelIndex &index) const
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    // The editor's parent is the view's viewport, so its parent widget is the view, and the edit
    // takes the view's font rather than the painted cell's font.
    if (auto *view = qobject_cast<QAbstractItemView *>(parent ? parent->parentWidget() : nullptr))
        edit->setFont(view->font());
    // Only the latest editor is tracked; the persistent index keeps pointing at the same cell if
    // the model's rows move.
    FEditor = edit;
    EditorIndex = index;
    // textEdited fires for typing but not for setText, so refreshing the editor in setEditorData
    // does not call TextWritten again.
    connect(edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (TextWritten && EditorIndex.isValid())
            TextWritten(EditorIndex, text);
    });
    // Runs before setEditorData fills the editor, while the cell still holds its text from before
    // the edit.
    if (EditorOpened)
        EditorOpened(index);
    return edit;
}

void CoefficientGridDelegate::setEditorData(QWidget *editorWidget, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editorWidget);
    if (!edit)
        return;
    // The view hands every change of the cell back; an unchanged text keeps the caret where it is.
    const QString text = index.data(Qt::DisplayRole).toString();
    if (edit->text() != text)
        edit->setText(text);
}

void CoefficientGridDelegate::setModelData(QWidget *editorWidget, QAbstractItemModel *model,
                                           const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editorWidget);
    if (!edit)
        return;
    // With TextWritten set, the owner does the writing; the model is written directly only when no
    // callback is attached.
    if (TextWritten)
        TextWritten(index, edit->text());
    else
        model->setData(index, edit->text(), Qt::EditRole);
}

void CoefficientGridDelegate::destroyEditor(QWidget *editorWidget, const QModelIndex &index) const
{
    // Destroying an editor other than the tracked one leaves the record alone, so a late
    // destruction of an older editor cannot forget a newer one that is open.
    if (editorWidget == FEditor.data()) {
        FEditor.clear();
        EditorIndex = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editorWidget, index);
}

bool CoefficientGridDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Only editors are watched; one that is being destroyed is no longer a QLineEdit, and its
    // last events (focus out, hide) must not reach the view that may be going with it.
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit)
        return false;
    // Events of an editor other than the tracked one skip the callback and go straight to the base
    // delegate.
    if (edit == FEditor.data()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // A consumed key never reaches the base delegate, which would otherwise commit and
            // close on Enter, close on Escape and move on Tab.
            if (EditorKey && EditorKey(static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::FocusOut:
            // The edit outlives a loss of focus, for instance to a message about the value; Enter,
            // Escape or another cell ends it.
            return false;
        default:
            break;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
