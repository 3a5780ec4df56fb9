#include "LedIndicator.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace {

// A plain widget reads as an unnamed pane; this one is a picture of a lamp, which screen
// readers say with its name and description (the indicator role has no AT-SPI counterpart).
QAccessibleInterface *LedAccessible(const QString &className, QObject *object)
{
    auto *led = qobject_cast<LedIndicator *>(object);
    if (!led || className != QLatin1String(LedIndicator::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(led, QAccessible::Graphic);
}

} // namespace

LedIndicator::LedIndicator(QWidget *parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&LedAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    const QColor face = palette().color(QPalette::Button);
    lit_ = face;
    unlit_ = face;
}

void LedIndicator::setColors(const QColor &lit, const QColor &unlit)
{
    lit_ = lit;
    unlit_ = unlit;
    update();
}

void LedIndicator::setLit(bool lit)
{
    on = lit;
    update();
}

void LedIndicator::setStateText(const QString &text)
{
    if (text != accessibleDescription())
        setAccessibleDescription(text);
}

void LedIndicator::setBordered(bool value)
{
    border = value;
    update();
}

void LedIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 2;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QColor fill = shownColor();
    if (!isEnabled() && fill != palette().color(QPalette::Button))
        fill = fill.darker(130);
    painter.setPen(border ? QPen(palette().color(QPalette::Dark), 1.0) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (fill != palette().color(QPalette::Button)) {
        // A small highlight so that a lit LED reads as a lamp, not as a flat dot.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 90));
        painter.drawEllipse(QRectF(circle.x() + side * 0.2, circle.y() + side * 0.15, side * 0.35, side * 0.3));
    }
}
