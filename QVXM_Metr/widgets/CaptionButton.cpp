/*
 * Paints a push button in the style's own order, first the bevel, then the label, then the focus
 * frame. Only the label's option receives the chosen text colour, so the button's own palette
 * never changes. setCaption keeps the accessible name in step with the text through SpokenCaption.
 */
#include "CaptionButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

TCaptionButton::TCaptionButton(QWidget *parent) : QPushButton(parent) {}

void TCaptionButton::setCaptionColor(const QColor &color)
{
    // An equal colour returns early and schedules no repaint.
    if (color == CaptionColor)
        return;
    CaptionColor = color;
    update();
}

QString TCaptionButton::SpokenCaption(const QString &caption)
{
    // "С   Т   А   Р   Т" splits into five one-letter parts, joins to "СТАРТ" and becomes "Старт";
    // a caption with fewer than two parts, or with any part longer than one letter, such as "О К
    // ab", comes back unchanged.
    const QStringList letters = caption.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (letters.size() < 2)
        return caption;
    for (const QString &letter : letters)
        if (letter.size() != 1)
            return caption;
    const QString word = letters.join(QString());
    return word.left(1).toUpper() + word.mid(1).toLower();
}

void TCaptionButton::setCaption(const QString &caption)
{
    setText(caption);
    setAccessibleName(SpokenCaption(caption));
}

QColor TCaptionButton::captionColor() const
{
    // With no valid colour set, reports the palette's active button text.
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
    // Only the active and inactive groups take the colour, so a disabled button keeps the style's
    // greyed caption.
    if (CaptionColor.isValid()) {
        caption.palette.setColor(QPalette::Active, QPalette::ButtonText, CaptionColor);
        caption.palette.setColor(QPalette::Inactive, QPalette::ButtonText, CaptionColor);
    }
    painter.drawControl(QStyle::CE_PushButtonLabel, caption);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the base QStyleOption part of the button option, its state, palette and
        // rectangle among them, into the focus option.
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
