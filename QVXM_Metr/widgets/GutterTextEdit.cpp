/*
 * Adds a line-number gutter, a child widget laid over the left viewport margin of a plain text
 * edit. The edit reserves that margin from gutterWidth and widens it as the block count gains
 * digits. Each updateRequest scrolls or repaints the gutter in step with the text, and the
 * gutter's own paint event calls back into paintGutter, which walks the visible blocks.
 */
#include "GutterTextEdit.h"

#include <QPainter>
#include <QTextBlock>

namespace {

class GutterArea : public QWidget {
public:
    explicit GutterArea(GutterTextEdit *edit) : QWidget(edit), owner(edit) {}
    // The hint's height of 0 is not used: resizeEvent sets the real geometry.
    QSize sizeHint() const override { return {owner->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *event) override { owner->paintGutter(event); }

private:
    GutterTextEdit *owner;
};

} // namespace

GutterTextEdit::GutterTextEdit(QWidget *parent) : QPlainTextEdit(parent), gutterArea(new GutterArea(this))
{
    connect(this, &QPlainTextEdit::blockCountChanged, this, &GutterTextEdit::updateGutterWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &GutterTextEdit::updateGutter);
    updateGutterWidth();
}

int GutterTextEdit::gutterWidth() const
{
    // Counts the digits of the block count with a minimum of three: 999 blocks give 3 digits, 1000
    // give 4, so the width is 10 plus four advances of '9'.
    int digits = 1;
    for (int count = qMax(1, blockCount()); count >= 10; count /= 10)
        ++digits;
    return 10 + fontMetrics().horizontalAdvance(u'9') * qMax(digits, 3);
}

void GutterTextEdit::updateGutterWidth()
{
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

void GutterTextEdit::updateGutter(const QRect &rect, int dy)
{
    // A scroll moves the gutter's pixels by the same dy; otherwise only the changed strip is
    // repainted.
    if (dy != 0)
        gutterArea->scroll(0, dy);
    else
        gutterArea->update(0, rect.y(), gutterArea->width(), rect.height());
    // An update that covers the whole viewport also recomputes the margin.
    if (rect.contains(viewport()->rect()))
        updateGutterWidth();
}

void GutterTextEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // Places the gutter at the left of the contents rectangle, over the margin that
    // setViewportMargins reserved.
    gutterArea->setGeometry(area.left(), area.top(), gutterWidth(), area.height());
}

void GutterTextEdit::paintGutter(QPaintEvent *event)
{
    QPainter painter(gutterArea);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    // Block geometry is in document coordinates; contentOffset shifts it into viewport
    // coordinates, which line up with the gutter.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    // The loop stops at the first block below the dirty area; invisible blocks and blocks above it
    // draw nothing but still advance top.
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, gutterArea->width() - 5, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}
