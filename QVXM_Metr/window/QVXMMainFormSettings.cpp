// The settings file in the window: the default file, saving and loading, and their controls.
#include "QVXMMainForm.h"

#include "CoefficientPage.h"
#include "HandlerBusyGuard.h"
#include "IniFile.h"
#include "QVXMAdcChannelPanel.h"
#include "RateCurrentEntry.h"
#include "SensorDescriptions.h"
#include "StoredSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <optional>

namespace {

const QString CreateDefaultCaption = QStringLiteral("ОШИБКА CreateDefaultIniFile()!");
const QString SaveCaption = QStringLiteral("ОШИБКА SaveIniFile()!!!");

// The Save button stays disabled this long after a save, so that the operator sees it happen.
constexpr int SaveFeedbackMs = 500;

// The operation's own message first; below it what the system said, naming the file.
QString WithReason(const QString &message, const QString &reason)
{
    return reason.isEmpty() ? message : message + QStringLiteral("\n\n") + reason;
}

// Serial number of a crate item "1: <serial>"; nothing when the item carries none.
std::optional<QString> CrateSerialOfItem(const QString &item)
{
    const qsizetype colon = item.indexOf(QStringLiteral(": "));
    const QString serial = (colon < 0 ? item : item.mid(colon + 2)).trimmed();
    if (serial.isEmpty())
        return std::nullopt;
    return serial;
}

// Slot number of a module item "Слот 5: QVXM"; nothing when the item names no slot 1..16.
std::optional<int> SlotOfItem(const QString &item)
{
    static const QRegularExpression slotItem(QStringLiteral("^\\s*Слот\\s+(\\d{1,2})\\s*:"));
    const QRegularExpressionMatch match = slotItem.match(item);
    if (!match.hasMatch())
        return std::nullopt;
    const int slot = match.captured(1).toInt();
    if (slot < 1 || slot > 16)
        return std::nullopt;
    return slot;
}

} // namespace

bool TMainForm::CreateDefaultIniFile(const QString &path)
{
    SettingsFile.reset();
    if (path.isEmpty()) {
        QMessageBox::information(this, CreateDefaultCaption,
                                 QStringLiteral("Неправильное название файла штатных настроек!"));
        return false;
    }
    try {
        SettingsFile = std::make_unique<IniFile>(path);
    } catch (const IniError &error) {
        QMessageBox::information(
            this, CreateDefaultCaption,
            WithReason(QStringLiteral("Не могу создать файл штатных настроек '") + path + QStringLiteral("'!"),
                       error.Message()));
        return false;
    }
    // A refused flush leaves the previous file whole, so a failed half loses nothing on disk.
    try {
        WriteDefaultApplicationSettings(*SettingsFile);
        SettingsFile->Flush();
    } catch (const IniError &error) {
        QMessageBox::information(
            this, CreateDefaultCaption,
            WithReason(QStringLiteral("Не могу создать файл обычных настроек для приложения!"), error.Message()));
        return false;
    }
    try {
        WriteDefaultModuleSettings(*SettingsFile);
        SettingsFile->Flush();
    } catch (const IniError &error) {
        QMessageBox::information(
            this, CreateDefaultCaption,
            WithReason(QStringLiteral("Не могу создать файл обычных настроек для модуля!"), error.Message()));
        return false;
    }
    return true;
}

void TMainForm::SaveIniFile(const QString &path)
{
    ApplicationSettingsToSave application;
    if (StoredSettingsApplied || AutoSaveChosen)
        application.AutoSave = ui.AutoSaveSettingsLMDCheckBox->isChecked();
    application.WindowTop = y();
    application.WindowLeft = x();
    if (ui.QvxCratesComboBox->currentIndex() >= 0) {
        application.CrateSerial = CrateSerialOfItem(ui.QvxCratesComboBox->currentText());
        if (application.CrateSerial && ui.ModulesComboBox->currentIndex() >= 0)
            application.ModuleSlot = SlotOfItem(ui.ModulesComboBox->currentText());
    }

    ModuleSettingsToSave module;
    module.SingleChannelRateIndex = ui.SingleChannelAdcRateComboBox->currentIndex();
    module.MultiChannelRateIndex = ui.MultiChannelAdcRateComboBox->currentIndex();
    module.CurrentIndex = ui.CurrentValueLMDComboBox->currentIndex();
    module.AllChannels = ui.AllChannelsLMDCheckBox->checkState() == Qt::Checked;
    module.CommonRangeIndex = ui.CommonInputRangeLMDComboBox->currentIndex();
    module.CommonMethodIndex = ui.CommonComputationMethodLMDComboBox->currentIndex();
    for (int c = 0; c < MultimeterChannels; ++c) {
        const TQvxmAdcChannelFrame *frame = ChannelFrames[c];
        module.Channels[size_t(c)] = {frame->ChannelNumberLMDCheckBox->isChecked(),
                                      frame->InputRangeLMDComboBox->currentIndex(),
                                      frame->ComputationMethodLMDComboBox->currentIndex()};
    }

    SettingsFile.reset();
    QString openFailure;
    try {
        SettingsFile = std::make_unique<IniFile>(path);
    } catch (const IniError &error) {
        // An existing file that cannot be read is never overwritten: both halves report it.
        openFailure = error.Message();
    }

    // Each half is reported on its own; the module half is tried even after the first failed.
    const auto writeHalf = [&](const QString &failureText, const auto &write) {
        if (!SettingsFile) {
            QMessageBox::information(this, SaveCaption, WithReason(failureText, openFailure));
            return;
        }
        try {
            write(*SettingsFile);
            SettingsFile->Flush();
        } catch (const IniError &error) {
            QMessageBox::information(this, SaveCaption, WithReason(failureText, error.Message()));
        }
    };
    writeHalf(QStringLiteral("Не могу сохранить файл настроек приложения!"),
              [&](IniFile &ini) { SaveApplicationSettings(ini, application); });
    // Controls that never received the stored module settings hold nothing worth writing.
    if (StoredSettingsApplied)
        writeHalf(QStringLiteral("Не могу сохранить файл настроек модуля!"),
                  [&](IniFile &ini) { SaveModuleSettings(ini, module); });
    // The sensors' own section; a table never read nor edited leaves the file's as it is.
    if (Sensors().Known())
        writeHalf(QStringLiteral("Не могу сохранить описание датчиков!"), [&](IniFile &ini) { Sensors().Save(ini); });
}

bool TMainForm::LoadIniFile(IniFile *file)
{
    if (!file)
        return false;
    const IniFile &ini = *file;

    // Its change handler runs and enables or disables the Save button.
    ui.AutoSaveSettingsLMDCheckBox->setChecked(LoadAutoSave(ini));

    SettingsListSizes sizes;
    sizes.SingleChannelRates = ui.SingleChannelAdcRateComboBox->count();
    sizes.MultiChannelRates = ui.MultiChannelAdcRateComboBox->count();
    sizes.SupplyCurrents = ui.CurrentValueLMDComboBox->count();
    sizes.InputRanges = ui.CommonInputRangeLMDComboBox->count();
    sizes.ComputationMethods = ui.CommonComputationMethodLMDComboBox->count();
    const ModuleSettings stored = LoadModuleSettings(ini, sizes);

    CalcMethod = stored.CalcMethod;
    ui.ComputationModeLabLMDLabel->setText(CalcMethod);
    AmplitudeType = stored.AmplitudeType;
    ui.AmplitudeTypeLabLMDLabel->setText(AmplitudeType);
    MaxAcqTime = stored.MaxAcqTime;
    Precisions = stored.Precision;

    // The change handlers of the controls set below must not act on the half-loaded state.
    {
        HandlerBusyHold hold(HandlerBusy);

        ui.AllChannelsLMDCheckBox->setCheckState(stored.AllChannelsKey ? Qt::Checked : Qt::Unchecked);
        ui.CommonInputRangeLMDComboBox->setCurrentIndex(stored.CommonRangeIndex);
        ui.CommonComputationMethodLMDComboBox->setCurrentIndex(stored.CommonMethodIndex);

        for (int c = 0; c < MultimeterChannels; ++c) {
            TQvxmAdcChannelFrame *frame = ChannelFrames[c];
            const ChannelSettings &channel = stored.Channels[size_t(c)];
            frame->ChannelNumberLMDCheckBox->setCheckState(channel.Enabled ? Qt::Checked : Qt::Unchecked);
            frame->InputRangeLMDComboBox->setCurrentIndex(channel.RangeIndex);
            frame->ComputationMethodLMDComboBox->setCurrentIndex(channel.MethodIndex);
            frame->Value1LMDEdit->setText(QString::fromLatin1(NoValueText));
            frame->Value2LMDEdit->setText(QString::fromLatin1(NoValueText));
        }

        // The posted event is handled after the busy flag is clear, and turns the list item into
        // the nearest value the module can realise.
        const auto selectAndReevaluate = [this](QComboBox *box, int index) {
            box->setCurrentIndex(index);
            box->setEditable(true);
            QCoreApplication::postEvent(
                this, new TMainFormMessage(MSG_COMBOBOX_CHANGE_TEXT, reinterpret_cast<qintptr>(box), 0));
        };
        selectAndReevaluate(ui.SingleChannelAdcRateComboBox, stored.SingleChannelRateIndex);
        selectAndReevaluate(ui.MultiChannelAdcRateComboBox, stored.MultiChannelRateIndex);

        Entry->ShowRateBoxFor(stored.EnabledChannelCount);

        selectAndReevaluate(ui.CurrentValueLMDComboBox, stored.CurrentIndex);

        ui.AllChannelsLMDCheckBox->setCheckState(stored.AllChannelsState);
    }

    StoredSettingsApplied = true;
    Sensors().Load(ini);

    if (ModuleContext.ModuleState == msOpen)
        Coefficients->LoadCorrectionCoefficients(ModuleContext.Qvxm.CoefficientArea);
    return true;
}

void TMainForm::SaveSettingsButtonClick()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    ui.SaveSettingsButton->setEnabled(false);
    SaveIniFile(SettingsPath());
    QEventLoop pause;
    QTimer::singleShot(SaveFeedbackMs, &pause, &QEventLoop::quit);
    pause.exec();
    ui.SaveSettingsButton->setEnabled(true);
}

void TMainForm::AutoSaveSettingsLMDCheckBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    AutoSaveChosen = true;
    ui.SaveSettingsButton->setEnabled(!ui.AutoSaveSettingsLMDCheckBox->isChecked());
}

void TMainForm::SaveDefaultSettingsClick()
{
    // The defaults reach the controls with the next load; the window keeps its values until then.
    CreateDefaultIniFile(SettingsPath());
}

void TMainForm::SaveCurrentSettingsClick()
{
    SaveSettingsButtonClick();
}

void TMainForm::SaveSettingsOnClose()
{
    SaveIniFile(SettingsPath());
}

void TMainForm::DeleteSettingsFile()
{
    SettingsFile.reset();
}
