/*
 * Builds a small fixed-size window, owned by the main window, that shows one framed message asking
 * the operator to wait. The constructor sets its colours and font once and leaves it hidden. Each
 * time it is shown, it re-centres itself over the main window's frame.
 */
#include "Waiting.h"

#include <QLabel>

TWaitingPanel::TWaitingPanel(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("WaitingPanel"));
    setWindowTitle(QStringLiteral("Компенсация разбаланса"));
    setFixedSize(214, 173);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 251, 240)); // cream
    setPalette(palette);

    WatingLMDLabel = new QLabel(QStringLiteral("Придётся подождать примерно  3 - 4 сек."), this);
    WatingLMDLabel->setObjectName(QStringLiteral("WatingLMDLabel"));
    WatingLMDLabel->setGeometry(33, 21, 148, 132);
    WatingLMDLabel->setAlignment(Qt::AlignCenter);
    WatingLMDLabel->setWordWrap(true);
    WatingLMDLabel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    WatingLMDLabel->setLineWidth(2);
    WatingLMDLabel->setAutoFillBackground(true);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(24);
    WatingLMDLabel->setFont(font);
    QPalette labelPalette = WatingLMDLabel->palette();
    labelPalette.setColor(QPalette::Window, QColor(192, 220, 192)); // money green
    labelPalette.setColor(QPalette::WindowText, QColor(128, 0, 0)); // maroon
    WatingLMDLabel->setPalette(labelPalette);
    hide();
}

void TWaitingPanel::showEvent(QShowEvent *event)
{
    // Centring uses the parent's outer frame. Example: a frame at x 100 and 1224 wide, with this
    // panel 214 wide, gives x = 100 + (1224 - 214) / 2 = 605. Without a parent, the position is
    // left as it is.
    if (QWidget *main = parentWidget()) {
        const QRect frame = main->frameGeometry();
        move(frame.x() + (frame.width() - width()) / 2, frame.y() + (frame.height() - height()) / 2);
    }
    QWidget::showEvent(event);
}
