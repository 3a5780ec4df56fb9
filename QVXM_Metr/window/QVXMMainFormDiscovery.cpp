// The crate and module selectors, and the discovery worker's steps on the window.
#include "QVXMMainForm.h"

#include "HandlerBusyGuard.h"
#include "LedIndicator.h"
#include "MessageDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <utility>

// Ignored while another handler is busy, when no crate is selected, or when the same crate is
// chosen again. Otherwise the running measurement stops, the selection changes and discovery
// restarts in dmCrateChanged mode.
void TMainForm::QvxCratesComboBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    const int index = ui.QvxCratesComboBox->currentIndex();
    if (index < 0 || index == ModuleContext.SelectedCrate)
        return;
    StopThread();
    ModuleContext.SelectedCrate = std::uint16_t(index);
    StartInitDevicesThread(dmCrateChanged, false);
}

void TMainForm::ModulesComboBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    const int crate = ui.QvxCratesComboBox->currentIndex();
    const int module = ui.ModulesComboBox->currentIndex();
    // Both indices are checked against the crate count and that crate's module count before the
    // serial table is indexed.
    if (crate < 0 || crate >= ModuleContext.QvxmCrateCount || module < 0
        || module >= ModuleContext.QvxmModuleCount[crate])
        return;
    const TModuleContext::QvxSerial &serial = ModuleContext.QvxmModuleSerials[crate][module];
    // The serial is a fixed-size char array that may lack a terminator; qstrnlen stops at the
    // first zero byte or at the array's end.
    const QString chosen = QString::fromLatin1(serial.data(), qstrnlen(serial.data(), serial.size()));
    // The module already shown stays open as it is.
    if (chosen == ui.ModuleSerialNumberLMDLabel->text())
        return;
    StopThread();
    // The stored selection is written only for a crate index inside QVX_MAX_CRATES.
    if (ModuleContext.SelectedCrate < QVX_MAX_CRATES)
        ModuleContext.SelectedModule[ModuleContext.SelectedCrate] = std::uint16_t(module);
    StartInitDevicesThread(dmModuleChanged, false);
}

namespace {

const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);

// Neutral colour used for a pending indicator and for the reset firmware field.
QColor ButtonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

// The widget's font at the designed size, or smaller until `text` fits into `room` pixels:
// serial numbers and module items are longer on some crates than the designed fields.
void FitFont(QWidget *widget, const QString &text, int room)
{
    // The designed size is saved as a dynamic property on the first call, so later calls start
    // from it rather than from an already shrunk font. Starting at 9 pt, for example, the size
    // steps 8.5, 8.0 and so on, and stops at 6.0 even if the text is still too wide.
    const char *const designedSize = "designedPointSize";
    if (!widget->property(designedSize).isValid())
        widget->setProperty(designedSize, widget->font().pointSizeF());
    QFont font = widget->font();
    font.setPointSizeF(widget->property(designedSize).toDouble());
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(text) > room)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    widget->setFont(font);
}

// Room for text is the contents width less the margin on both sides and 2 px of slack.
int TextRoom(const QLabel *label)
{
    return label->contentsRect().width() - 2 * label->margin() - 2;
}

// Room for text is the style's edit-field width less 4 px.
int TextRoom(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width() - 4;
}

QColor LedColor(TDiscoveryLed state)
{
    switch (state) {
    case TDiscoveryLed::Ok:
        return Lime;
    case TDiscoveryLed::Bad:
        return Red;
    case TDiscoveryLed::Pending:
        break;
    }
    return ButtonFace();
}

// The indicator's state as a screen reader says it.
QString LedStateText(TDiscoveryLed state)
{
    switch (state) {
    case TDiscoveryLed::Ok:
        return QStringLiteral("в порядке");
    case TDiscoveryLed::Bad:
        return QStringLiteral("ошибка");
    case TDiscoveryLed::Pending:
        break;
    }
    return QStringLiteral("неизвестен");
}

// Fills a selector; the font shrinks until the longest item fits.
void FillSelector(QComboBox *box, const QStringList &items, int selected)
{
    // Every item is listed without scrolling. The longest item is chosen by character count, not
    // by pixel width.
    box->setCurrentIndex(-1);
    box->clear();
    box->addItems(items);
    box->setMaxVisibleItems(int(items.size()));
    QString longest;
    for (const QString &item : items)
        if (item.size() > longest.size())
            longest = item;
    FitFont(box, longest, TextRoom(box));
    box->setCurrentIndex(selected);
}

} // namespace

// DiscoveryCursorOverridden makes repeated calls push the wait cursor only once. EndDiscoveryUi
// pops it once.
void TMainForm::BeginDiscoveryUi()
{
    // No pop-up menu while the run changes the window under it.
    setContextMenuPolicy(Qt::NoContextMenu);
    ui.MainLMDPageControl->setEnabled(false);
    if (!DiscoveryCursorOverridden) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        DiscoveryCursorOverridden = true;
    }
    HandlerBusyHold hold(HandlerBusy);
    ui.MainLMDPageControl->setCurrentIndex(0);
    ui.StartMultimeterLMDSimplePanel->hide();
}

void TMainForm::DisableDiscoveryControls()
{
    HandlerBusyHold hold(HandlerBusy);
    SetControlsEnabled(ui.ModuleDetectionLMDGroupBox, false);
    SetControlsEnabled(ui.MainLMDSimplePanel, false);
}

// The detection group and the main panels are always re-enabled, while the measurement controls
// return only when a module is open. The save button is usable only when auto-save is off.
void TMainForm::EndDiscoveryUi(bool moduleOpen)
{
    {
        HandlerBusyHold hold(HandlerBusy);
        SetControlsEnabled(ui.ModuleDetectionLMDGroupBox, true);
        ui.SaveSettingsButton->setEnabled(!ui.AutoSaveSettingsLMDCheckBox->isChecked());
        ui.ModuleDetectionLMDGroupBox->update();
        ui.MainLMDSimplePanel->setEnabled(true);
        ui.MainLMDPageControl->setEnabled(true);
        ui.MultimeterLMDTabSheet->setEnabled(true);
        if (moduleOpen) {
            ui.AdcStreamLMDSimplePanel->setEnabled(true);
            SetControlsEnabled(ui.AdcGroupParsLMDGroupBox, true);
            ui.AdcIndividualParsLMDGroupBox->setEnabled(true);
            ui.AdcIndividualParsLMDScrollBox->setEnabled(true);
            ui.AdcIndividualParsLMDSimplePanel->setEnabled(true);
            EnableChannelFrames();
            ui.StartMultimeterLMDSpeedButton->setEnabled(true);
            ui.StartMultimeterLMDSimplePanel->show();
            ui.MultimeterLMDSimplePanel->setEnabled(true);
        }
    }
    // The pop-up menu is back once the run is over.
    setContextMenuPolicy(Qt::CustomContextMenu);
    if (std::exchange(DiscoveryCursorOverridden, false))
        QGuiApplication::restoreOverrideCursor();
}

// A coordinate of -1 keeps the window's current value on that axis.
void TMainForm::MoveWindow(int left, int top)
{
    QPoint position = pos();
    if (top != -1)
        position.setY(top);
    if (left != -1)
        position.setX(left);
    move(position);
}

void TMainForm::ShowCrateList(const QStringList &items, int selected)
{
    FillSelector(ui.QvxCratesComboBox, items, selected);
}

void TMainForm::ShowModuleList(const QStringList &items, int selected)
{
    FillSelector(ui.ModulesComboBox, items, selected);
}

void TMainForm::ShowDiscoveryStatus(const TDiscoveryStatus &status)
{
    HandlerBusyKeep keep(HandlerBusy);

    // The title carries the program version only once discovery is done; before that it shows
    // InitialCaption.
    const QString caption = status.Done
        ? QStringLiteral("QVXM_metr - %1.%2.%3").arg(QVXM_VERSION_MAJOR).arg(QVXM_VERSION_MINOR).arg(QVXM_VERSION_PATCH)
        : InitialCaption;
    setWindowTitle(caption);
    QCoreApplication::setApplicationName(caption);

    if (status.ClearSelectors)
        ui.QvxCratesComboBox->clear();
    if (status.ShowCrate) {
        // Indexed by the TDiscoveryLed value, so the order of these entries must follow the
        // enumeration's order; the same holds for moduleSuffixes.
        static const QString crateHints[] = {QStringLiteral("Статус QVX крейта -> ???"),
                                             QStringLiteral("Статус QVX крейта -> OK"),
                                             QStringLiteral("Статус QVX крейта -> BAD")};
        ui.QvxCrateStatusLed->setColor(LedColor(status.Crate));
        ui.QvxCrateStatusLed->setToolTip(crateHints[int(status.Crate)]);
        ui.QvxCrateStatusLed->setStateText(LedStateText(status.Crate));
    }
    if (status.ShowModule) {
        if (status.ClearSelectors)
            ui.ModulesComboBox->clear();
        static const QString moduleSuffixes[] = {QStringLiteral("'-> ???"), QStringLiteral("' -> OK"),
                                                 QStringLiteral("' -> BAD")};
        ui.ModuleStatusLed->setColor(LedColor(status.Module));
        ui.ModuleStatusLed->setToolTip(QStringLiteral("Статус модуля '") + status.ModuleName
                                       + moduleSuffixes[int(status.Module)]);
        // Kept so that ShowModuleOpenState can rebuild the tooltip later without a new status.
        ShownModuleName = status.ModuleName;
        ui.ModuleStatusLed->setStateText(LedStateText(status.Module));

        // An empty serial means no module is open. Placeholders are shown, and the firmware field
        // gets the neutral colours back.
        const bool open = !status.ModuleSerial.isEmpty();
        const QString serial = open ? status.ModuleSerial : QStringLiteral("????????");
        FitFont(ui.ModuleSerialNumberLMDLabel, serial, TextRoom(ui.ModuleSerialNumberLMDLabel));
        ui.ModuleSerialNumberLMDLabel->setText(serial);
        QLabel *firmware = ui.ModuleFirmwareVersionLMDLabel;
        if (open) {
            firmware->setText(status.FirmwareVersion);
        } else {
            QPalette palette = firmware->palette();
            palette.setColor(QPalette::Window, ButtonFace());
            palette.setColor(QPalette::WindowText, Qt::black);
            firmware->setPalette(palette);
            firmware->setText(QStringLiteral("????????"));
        }
        firmware->update();
    }
}

// msNone leaves the indicator as it is. An unchanged colour returns early, so repeated calls do
// not reset the tooltip and state text.
void TMainForm::ShowModuleOpenState()
{
    if (ModuleContext.ModuleState == msNone)
        return;
    const bool open = ModuleContext.ModuleState == msOpen;
    const QColor color = open ? Lime : Red;
    if (ui.ModuleStatusLed->shownColor() == color)
        return;
    ui.ModuleStatusLed->setColor(color);
    ui.ModuleStatusLed->setToolTip(QStringLiteral("Статус модуля '") + ShownModuleName
                                   + (open ? QStringLiteral("' -> OK") : QStringLiteral("' -> BAD")));
    ui.ModuleStatusLed->setStateText(open ? LedStateText(TDiscoveryLed::Ok)
                                          : LedStateText(TDiscoveryLed::Bad) + QStringLiteral(": модуль не открыт"));
}

// Returns 0 without showing anything when the window is hidden; otherwise it returns the dialog's
// result.
int TMainForm::ShowWorkerMessage(const QString &caption, const QString &text)
{
    // A run that outlives the closed window tells it nothing more.
    if (!isVisible())
        return 0;
    MESSAGE_DIALOG_PARS pars;
    pars.Caption = caption;
    pars.Kind = mdError;
    pars.Buttons = QMessageBox::Ok;
    pars.ButtonCaptions = {QStringLiteral("Принято")};
    pars.Text = text;
    return MessageDialog(this, pars, &ShortCutHookEnabled);
}

// Sets the flag and returns its previous value, so the caller can put it back later.
bool TMainForm::ExchangeHandlerBusy(bool busy)
{
    return std::exchange(HandlerBusy, busy);
}
