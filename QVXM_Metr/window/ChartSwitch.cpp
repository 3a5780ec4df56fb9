#include "ChartSwitch.h"

#include "ChartSettings.h"
#include "ChartWindow.h"
#include "FrameFanOut.h"
#include "IniFile.h"
#include "MessageDialog.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

ChartSwitch::ChartSwitch(const Window &window, TFrameFanOut &receivers)
    : QObject(window.Form), Host(window), Receivers(receivers)
{
    setObjectName(QStringLiteral("ChartSwitch"));
    Item = new QAction(QStringLiteral("Графики"), Host.Form);
    Item->setObjectName(QStringLiteral("ChartWindowMenuItem"));
    Item->setCheckable(true);
    Item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    Item->setShortcutContext(Qt::WindowShortcut);
    Item->setToolTip(
        QStringLiteral("Окно с трендом показаний всех каналов,\nосциллограммой и спектром выбранного канала"));
    // Right after the recording switch, before the items that follow it.
    const QList<QAction *> items = Host.Menu->actions();
    QAction *next = nullptr;
    for (qsizetype i = 0; i + 1 < items.size(); ++i)
        if (items[i]->objectName() == QLatin1String("RecordReadingsMenuItem"))
            next = items[i + 1];
    Host.Menu->insertAction(next, Item);
    // The short-cut works with the menu closed, here and in the chart window itself.
    Host.Form->addAction(Item);
}

void ChartSwitch::ChartWindowMenuItemClick(bool checked)
{
    if (!checked) {
        if (Opened)
            Opened->close();
        return;
    }
    if (!Opened) {
        // Made on first use: a program that never opens it never pays for it.
        Opened = new TChartWindow(Host.Form);
        Opened->addAction(Item);
        connect(Opened, &TChartWindow::VisibilityChanged, this, &ChartSwitch::VisibilityChanged);
        connect(Opened, &TChartWindow::SignalChannelChanged, this, [this](int) { FrameHookUp(); });
        try {
            Opened->ApplySettings(LoadChartSettings(IniFile(Host.SettingsPath())));
        } catch (const IniError &) {
            // An unreadable settings file only costs the remembered place and choices.
        }
    }
    Opened->show();
    Opened->raise();
    Opened->activateWindow();
}

void ChartSwitch::VisibilityChanged(bool shown)
{
    Item->setChecked(shown);
    FrameHookUp();
    if (!shown)
        SaveChartSettings();
}

TFrameReceiver *ChartSwitch::FrameReceiver() const
{
    return Opened && Opened->isVisible() ? Opened : nullptr;
}

// Called whenever the chart window opens or closes and whenever the channel it wants changes. The
// window stays a receiver from its first opening on, so that it always holds the plan of the run
// under way; closed, it ignores the frames, and the worker keeps no channel's signal for it.
void ChartSwitch::FrameHookUp()
{
    if (Opened && !Receiving) {
        Receivers.AddGuiReceiver(Opened);
        Receiving = true;
    }
    Receivers.RequestSignal(FrameReceiver() ? Opened->SignalChannel() : -1);
}

void ChartSwitch::SaveChartSettings()
{
    if (!Opened)
        return;
    // A settings file that is not there yet is left to the discovery, which fills it with the
    // defaults; the Opened's section joins it on the next close.
    const QString path = Host.SettingsPath();
    if (!QFileInfo::exists(path))
        return;
    try {
        IniFile ini(path);
        ::SaveChartSettings(ini, Opened->Settings());
        ini.Flush();
    } catch (const IniError &error) {
        MESSAGE_DIALOG_PARS pars;
        pars.Caption = QStringLiteral("ОШИБКА SaveIniFile()!!!");
        pars.ButtonCaptions = {QStringLiteral("Принято")};
        pars.Text = QStringLiteral("Не могу запомнить окно «Графики» в файле настроек!\n") + error.Message();
        pars.MinButtonWidth = 100;
        MessageDialog(Host.Form, pars, Host.ShortCutHookEnabled);
    }
}

void ChartSwitch::CloseChartWindow()
{
    if (Opened && Opened->isVisible())
        Opened->close();
}
