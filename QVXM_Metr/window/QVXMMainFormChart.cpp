// The chart window "Графики": the pop-up menu item and Ctrl+G that open and close it, its
// geometry and choices in a section of their own, and the one place where it meets the frames.
#include "QVXMMainForm.h"

#include "ChartSettings.h"
#include "ChartWindow.h"
#include "IniFile.h"
#include "MessageDialog.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

void TMainForm::SetupChartWindow()
{
    ChartWindowMenuItem = new QAction(QStringLiteral("Графики"), this);
    ChartWindowMenuItem->setObjectName(QStringLiteral("ChartWindowMenuItem"));
    ChartWindowMenuItem->setCheckable(true);
    ChartWindowMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    ChartWindowMenuItem->setShortcutContext(Qt::WindowShortcut);
    ChartWindowMenuItem->setToolTip(
        QStringLiteral("Окно с трендом показаний всех каналов,\nосциллограммой и спектром выбранного канала"));
    // Right after the recording switch, before the items that follow it.
    const QList<QAction *> items = PopupMenu->actions();
    QAction *next = nullptr;
    for (qsizetype i = 0; i + 1 < items.size(); ++i)
        if (items[i]->objectName() == QLatin1String("RecordReadingsMenuItem"))
            next = items[i + 1];
    PopupMenu->insertAction(next, ChartWindowMenuItem);
    // The short-cut works with the menu closed, here and in the chart window itself.
    addAction(ChartWindowMenuItem);
    connect(ChartWindowMenuItem, &QAction::triggered, this, &TMainForm::ChartWindowMenuItemClick);
}

void TMainForm::ChartWindowMenuItemClick(bool checked)
{
    if (!checked) {
        if (ChartWindow)
            ChartWindow->close();
        return;
    }
    if (!ChartWindow) {
        // Made on first use: a program that never opens it never pays for it.
        ChartWindow = new TChartWindow(this);
        ChartWindow->addAction(ChartWindowMenuItem);
        connect(ChartWindow, &TChartWindow::VisibilityChanged, this, &TMainForm::ChartWindowVisibilityChanged);
        connect(ChartWindow, &TChartWindow::SignalChannelChanged, this, &TMainForm::ChartSignalChannelChanged);
        try {
            ChartWindow->ApplySettings(loadChartSettings(IniFile(SettingsPath())));
        } catch (const IniError &) {
            // An unreadable settings file only costs the remembered place and choices.
        }
    }
    ChartWindow->show();
    ChartWindow->raise();
    ChartWindow->activateWindow();
}

void TMainForm::ChartWindowVisibilityChanged(bool shown)
{
    ChartWindowMenuItem->setChecked(shown);
    ChartFrameHookUp();
    if (!shown)
        SaveChartSettings();
}

void TMainForm::ChartSignalChannelChanged(int)
{
    ChartFrameHookUp();
}

TFrameReceiver *TMainForm::ChartFrameReceiver() const
{
    return ChartWindow && ChartWindow->isVisible() ? ChartWindow : nullptr;
}

// Called whenever the chart window opens or closes and whenever the channel it wants changes. The
// window stays a receiver from its first opening on, so that it always holds the plan of the run
// under way; closed, it ignores the frames, and the worker keeps no channel's signal for it.
void TMainForm::ChartFrameHookUp()
{
    if (ChartWindow && !ChartWindowReceiving) {
        FrameFanOut.AddGuiReceiver(ChartWindow);
        ChartWindowReceiving = true;
    }
    FrameFanOut.RequestSignal(ChartFrameReceiver() ? ChartWindow->SignalChannel() : -1);
}

void TMainForm::SaveChartSettings()
{
    if (!ChartWindow)
        return;
    // A settings file that is not there yet is left to the discovery, which fills it with the
    // defaults; the chart's section joins it on the next close.
    const QString path = SettingsPath();
    if (!QFileInfo::exists(path))
        return;
    try {
        IniFile ini(path);
        saveChartSettings(ini, ChartWindow->Settings());
        ini.flush();
    } catch (const IniError &error) {
        MESSAGE_DIALOG_PARS pars;
        pars.Caption = QStringLiteral("ОШИБКА SaveIniFile()!!!");
        pars.ButtonCaptions = {QStringLiteral("Принято")};
        pars.Text = QStringLiteral("Не могу запомнить окно «Графики» в файле настроек!\n") + error.message();
        pars.MinButtonWidth = 100;
        MessageDialog(this, pars, &ShortCutHookEnabled);
    }
}

void TMainForm::CloseChartWindow()
{
    if (ChartWindow && ChartWindow->isVisible())
        ChartWindow->close();
}
