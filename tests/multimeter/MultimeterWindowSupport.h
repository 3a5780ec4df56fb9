#pragma once

// The demo module in a main window that has found it, for the tests that run the multimeter
// through the window.

#include "DiscoveryTestSupport.h"
#include "MultimeterTestSupport.h"
#include "QVXMAdcChannelPanel.h"

#include <optional>

namespace mmtest {

using namespace disctest;

inline const QString StartCaption = QStringLiteral("С   Т   А   Р   Т");
inline const QString NoValue = QStringLiteral("--------");
inline const QColor LedGreen(0, 128, 0);

// The demo module in a window that has found it, with the default settings of a first start.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<qvxsim::SimServer> server;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<DialogWatcher> watcher;
    // Set before startUp: what the settings file gives instead of the defaults.
    std::optional<QString> calcMethod;
    std::optional<double> maxAcqTime;

    explicit World(bool fast = true, qvxsim::Scenario scenario = qvxsim::Scenario::builtIn())
    {
        qvxsim::SimOptions options;
        options.fast = fast;
        server = std::make_unique<qvxsim::SimServer>(std::move(scenario), options);
        if (server->start())
            QVX_SetServerPortOverride(server->port());
    }
    ~World()
    {
        watcher.reset();
        form.reset();
        server.reset();
        QVX_SetServerPortOverride(0);
    }
    // Shows the window, waits for its discovery, and sets the channels as the demo feeds them:
    // DC on the even channels, AC on the odd ones, all on the 70 mV range.
    bool startUp()
    {
        const QString path = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
        writeSettings(path, Crate1, mmtest::Slot);
        if (calcMethod || maxAcqTime) {
            IniFile ini(path);
            if (calcMethod)
                ini.WriteString(SettingsKeys::ModuleSection, SettingsKeys::CalcMethod, *calcMethod);
            if (maxAcqTime)
                ini.WriteDouble(SettingsKeys::ModuleSection, SettingsKeys::MaxAcqTime, *maxAcqTime);
            ini.Flush();
        }
        form = std::make_unique<TMainForm>(nullptr, path);
        watcher = std::make_unique<DialogWatcher>(form.get());
        form->show();
        if (!QTest::qWaitFor([&] { return wintest::Controller(*form).StartupStage() == 3 && runOver(*form); }, 20000))
            return false;
        for (int c = 0; c < MultimeterChannels; ++c)
            panel(c)->ComputationMethodLMDComboBox->setCurrentIndex(c % 2);
        return wintest::Context(*form).ModuleState == msOpen && watcher->dialogs.isEmpty();
    }
    TQvxmAdcChannelFrame *panel(int c) const { return wintest::Panel(*form, c); }
    QPushButton *start() const { return form->Controls().StartMultimeterLMDSpeedButton; }
    // START pressed; true once every enabled channel shows a reading or a message has come.
    bool startAndWaitForReadings(int messagesBefore = 0)
    {
        for (TQvxmAdcChannelFrame *frame : wintest::Panels(*form))
            frame->Value1LMDEdit->clear();
        start()->click();
        return QTest::qWaitFor(
                   [&] {
                       if (watcher->dialogs.size() > messagesBefore)
                           return true;
                       for (TQvxmAdcChannelFrame *frame : wintest::Panels(*form))
                           if (frame->ChannelNumberLMDCheckBox->isChecked() && frame->Value1LMDEdit->text().isEmpty())
                               return false;
                       return true;
                   },
                   20000)
            && watcher->dialogs.size() == messagesBefore;
    }
    bool startIsBack() const { return start()->text() == StartCaption && !start()->isChecked(); }
    qvxsim::ModuleStats stats() const { return server->moduleStats(mmtest::Crate, mmtest::Slot); }
};

} // namespace mmtest
