/*
 * Builds and runs a modal message box by hand rather than through QMessageBox. An icon sits at the
 * top left, the plain text wraps to its right, and a centred row holds one button for each bit set
 * in pars.Buttons. Everything is placed at fixed pixel positions inside a dialog 570 pixels wide,
 * whose height follows the wrapped text and the buttons. Each button ends the dialog with its own
 * StandardButton value. ShortCutHookDetach holds the caller's ESC flag off for the length of
 * exec().
 */
#include "MessageDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <utility>

namespace {

constexpr int DialogWidth = 570;
constexpr int FontPointSize = 12;
constexpr int Margin = 12;
constexpr int IconSpacing = 12;

// The error kind, and any kind value outside the four listed, gets the critical icon.
QStyle::StandardPixmap IconOf(std::uint8_t kind)
{
    switch (kind) {
    case mdWarning:
        return QStyle::SP_MessageBoxWarning;
    case mdInformation:
        return QStyle::SP_MessageBoxInformation;
    case mdConfirmation:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_MessageBoxCritical;
    }
}

// Used only when ButtonCaptions has fewer entries than there are buttons. Any button other than
// Yes, No and Cancel, such as Abort, falls through to the OK caption.
QString DefaultCaption(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return QStringLiteral("Да");
    case QMessageBox::No:
        return QStringLiteral("Нет");
    case QMessageBox::Cancel:
        return QStringLiteral("Отмена");
    default:
        return QStringLiteral("OK");
    }
}

// Restores the ESC rule however the dialog ends.
class ShortCutHookDetach {
public:
    // Saves the flag's current value and switches it off. With a null pointer nothing is saved or
    // restored, and Previous is never read.
    explicit ShortCutHookDetach(bool *enabled) : Enabled(enabled)
    {
        if (Enabled)
            Previous = std::exchange(*Enabled, false);
    }
    // Puts back the saved value rather than true, so a flag that was already off before the dialog
    // stays off.
    ~ShortCutHookDetach()
    {
        if (Enabled)
            *Enabled = Previous;
    }
    // Copying is deleted so that two objects can never restore the same flag.
    ShortCutHookDetach(const ShortCutHookDetach &) = delete;
    ShortCutHookDetach &operator=(const ShortCutHookDetach &) = delete;

private:
    bool *Enabled;
    bool Previous = true;
};

} // namespace

int MessageDialog(QWidget *parent, const MESSAGE_DIALOG_PARS &pars, bool *shortCutHookEnabled)
{
    // The dialog lives on the stack; the icon, text and buttons are created with it as parent and
    // are destroyed with it when the function returns.
    QDialog dialog(parent);
    dialog.setObjectName(MessageDialogNames::Dialog);
    dialog.setWindowTitle(pars.Caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setModal(true);

    QFont font = dialog.font();
    font.setPointSize(FontPointSize);
    dialog.setFont(font);
    // Only the error kind gets its own window colours; setAutoFillBackground makes the dialog
    // paint the palette's Window colour behind its children.
    if (pars.Kind == mdError) {
        QPalette palette = dialog.palette();
        palette.setColor(QPalette::Window, QColor(255, 128, 32));
        palette.setColor(QPalette::WindowText, Qt::white);
        dialog.setPalette(palette);
        dialog.setAutoFillBackground(true);
    }

    auto *icon = new QLabel(&dialog);
    icon->setObjectName(QStringLiteral("MessageDialogIcon"));
    // The icon size comes from the style's message-box metric, so the icon matches the size
    // QMessageBox would use.
    const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    icon->setPixmap(dialog.style()->standardIcon(IconOf(pars.Kind), nullptr, &dialog).pixmap(iconSize, iconSize));
    icon->setGeometry(Margin, Margin, iconSize, iconSize);

    // The text takes the whole width right of the icon and wraps inside it.
    auto *text = new QLabel(pars.Text, &dialog);
    text->setObjectName(MessageDialogNames::Text);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // With a 32-pixel icon, textLeft = 12 + 32 + 12 = 56 and textWidth = 570 - 56 - 12 = 502.
    const int textLeft = Margin + iconSize + IconSpacing;
    const int textWidth = DialogWidth - textLeft - Margin;
    // A short text still takes the icon's height, so the button row always starts below the icon.
    const int textHeight = std::max(text->heightForWidth(textWidth), iconSize);
    text->setGeometry(textLeft, Margin, textWidth, textHeight);

    const QFontMetrics metrics(font);
    QList<QPushButton *> buttons;
    int index = 0;
    // Bits are walked in ascending enum order, so the button order follows the enum and not the
    // caller's order. Only set bits advance index, so ButtonCaptions[0] names the lowest set
    // button; for Yes|No, Yes gets index 0 and No gets index 1.
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        const auto standard = QMessageBox::StandardButton(bit);
        if (!(pars.Buttons & standard))
            continue;
        const QString caption =
            index < pars.ButtonCaptions.size() ? pars.ButtonCaptions[index] : DefaultCaption(standard);
        auto *button = new QPushButton(caption, &dialog);
        button->setObjectName(MessageDialogNames::ButtonPrefix + QString::number(index));
        // The first button created is the default one, so Enter presses it.
        button->setAutoDefault(index == 0);
        button->setDefault(index == 0);
        // The width is the caption's advance plus 20 pixels of padding, raised to MinButtonWidth;
        // the height is the font's line height plus 15.
        button->resize(std::max(metrics.horizontalAdvance(caption) + 20, pars.MinButtonWidth), metrics.height() + 15);
        // The lambda captures the stack dialog by reference, which holds because the buttons can
        // only be clicked while exec() runs. done(standard) makes exec() return that button's bit.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, standard] { dialog.done(standard); });
        buttons.append(button);
        ++index;
    }
    // The buttons sit side by side, centred as a row, 10 pixels below the text.
    int rowWidth = 0;
    for (QPushButton *button : std::as_const(buttons))
        rowWidth += button->width();
    // A row of n buttons has n - 1 gaps of 10 pixels; an empty row adds 0, not -10.
    rowWidth += std::max<int>(0, int(buttons.size()) - 1) * 10;
    // Two 80-pixel buttons give rowWidth = 170 and x = (570 - 170) / 2 = 200.
    int x = (DialogWidth - rowWidth) / 2;
    // QRect::bottom() is top + height - 1, hence the + 1. With no buttons, bottom stays just under
    // the text and the dialog ends 10 pixels below it.
    int bottom = text->geometry().bottom() + 1;
    for (QPushButton *button : std::as_const(buttons)) {
        button->move(x, text->geometry().bottom() + 1 + 10);
        x += button->width() + 10;
        bottom = button->geometry().bottom() + 1;
    }
    dialog.setFixedSize(DialogWidth, bottom + 10);

    // Centred over the main window.
    const QRect owner = parent ? parent->frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
    dialog.move(owner.center() - QPoint(DialogWidth / 2, dialog.height() / 2));
    if (!buttons.isEmpty())
        buttons.first()->setFocus();

    // Created just before exec(), so the flag is off only while the dialog is running.
    ShortCutHookDetach detach(shortCutHookEnabled);
    const int result = dialog.exec();
    // Escape and the title-bar close button both give Rejected. Every standard button is a
    // non-zero bit, so a button result can never be confused with NoButton.
    return result == QDialog::Rejected ? int(QMessageBox::NoButton) : result;
}
