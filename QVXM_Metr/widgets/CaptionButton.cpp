#include "CaptionButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

TCaptionButton::TCaptionButton(QWidget *parent) : QPushButton(parent) {}

void TCaptionButton::setCaptionColor(const QColor &color)
{
    if (color == CaptionColor)
        return;
    CaptionColor = color;
    update();
}

QColor TCaptionButton::captionColor() const
{
    return CaptionColor.isValid() ? CaptionColor : palette().color(QPalette::Active, QPalette::ButtonText);
}

void TCaptionButton::paintEvent(QPaintEvent *)
{
    // The steps of the style's own push button, with the colour given to the caption alone.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QStyleOptionButton caption = option;
    caption.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (CaptionColor.isValid()) {
        caption.palette.setColor(QPalette::Active, QPalette::ButtonText, CaptionColor);
        caption.palette.setColor(QPalette::Inactive, QPalette::ButtonText, CaptionColor);
    }
    painter.drawControl(QStyle::CE_PushButtonLabel, caption);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
