/*
 * Draws a check box as a caption line centred above its indicator glyph, with the pair centred
 * vertically in the widget. glyphRect fixes the geometry from which the painted glyph, the caption
 * rectangle and the focus frame all follow, and sizeHint reserves room for the caption, the
 * spacing and the glyph.
 */
#include "CaptionAboveCheckBox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

CaptionAboveCheckBox::CaptionAboveCheckBox(QWidget *parent) : QCheckBox(parent) {}

QRect CaptionAboveCheckBox::glyphRect() const
{
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    const int textHeight = fontMetrics().height();
    const int used = textHeight + spacing + h;
    // The caption, spacing and glyph stack is centred vertically: height 40, text 16, spacing 4
    // and glyph 13 give used 33, a stack top of 3 and a glyph top of 23.
    const int top = (height() - used) / 2 + textHeight + spacing;
    return {(width() - w) / 2, top, w, h};
}

QSize CaptionAboveCheckBox::sizeHint() const
{
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    // Adds 8 pixels of width and 6 of height as margins; measuring with TextShowMnemonic leaves a
    // mnemonic '&' out of the width.
    return {text.width() + 8, text.height() + spacing + h + 6};
}

void CaptionAboveCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    const QRect glyph = glyphRect();
    // The caption spans the full width one text line above the glyph, spacing pixels higher, and
    // its text is centred in it.
    const QRect caption(0, glyph.top() - spacing - fontMetrics().height(), width(), fontMetrics().height());
    style()->drawItemText(&painter, caption, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic, option.palette,
                          isEnabled(), text(), QPalette::WindowText);

    QStyleOptionButton indicator = option;
    indicator.rect = glyph;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, &painter, this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame surrounds the caption, not the glyph, inset by 2 pixels on each side.
        focus.rect = caption.adjusted(2, 0, -2, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
