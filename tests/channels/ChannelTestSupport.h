#pragma once

// A main window with a module open against its own simulator, its channels set up by the
// settings file, and a watcher that answers and records every message box.

#include "DiscoveryTestSupport.h"

#include "QVXMAdcChannelPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace chantest {

inline const QString Dashes = QStringLiteral("--------");
inline const QString VoltageCaption = QStringLiteral("Напряжение, мВ");
inline const QString FrequencyCaption = QStringLiteral("Частота, кГц");
inline const QString StartCaption = QStringLiteral("С   Т   А   Р   Т");
inline const QString StopCaption = QStringLiteral("С   Т   О   П");

struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers every modal dialog and records the message boxes among them.
class BoxWatcher : public QObject {
public:
    BoxWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start();
    }
    QList<ShownBox> boxes;
    QStringList otherDialogs;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes.append({box->windowTitle(), box->text(), box->icon()});
            box->done(QMessageBox::Ok);
        } else {
            otherDialogs.append(modal->windowTitle());
            modal->close();
        }
    }

    QTimer timer_;
};

// How the settings file sets up the channels before the window opens.
struct Setup {
    quint16 enabledMask = 0; // bit c: channel c on
    int range = 0; // every channel's range index
    int method = 0; // every channel's method index
    QString calcMethod = QStringLiteral("fft");
};

// The module in slot 2 of the first crate supplies exactly n/128 mA for code n, so that the
// confirmed currents below are plain numbers.
inline qvxsim::Scenario ExactCurrentScenario(double step = 1.0 / 128.0)
{
    qvxsim::Scenario scenario = qvxsim::Scenario::builtIn();
    for (qvxsim::ModuleScenario &module : scenario.crates[0].modules) {
        if (module.slot == 2)
            qvx::model::setCoefPair(module.coefficients, qvx::model::kISrcPair, {0.0, step});
    }
    return scenario;
}

struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<qvxsim::SimServer> server;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<BoxWatcher> watcher;

    ~Bench()
    {
        form.reset();
        watcher.reset();
        server.reset();
        QVX_SetServerPortOverride(0);
    }

    // Starts the simulator, writes the settings and waits until the start-up discovery has
    // opened the module and applied the settings.
    bool start(const Setup &setup, qvxsim::Scenario scenario = ExactCurrentScenario())
    {
        server = disctest::startServer(std::move(scenario));
        if (!server)
            return false;
        const QString path = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
        disctest::writeSettings(path, disctest::Crate1, 2);
        {
            using namespace SettingsKeys;
            IniFile ini(path);
            ini.WriteString(ModuleSection, CalcMethod, setup.calcMethod);
            ini.WriteBool(ModuleSection, AllChannels, false);
            ini.WriteInteger(ModuleSection, CommonInputRange, setup.range);
            ini.WriteInteger(ModuleSection, CommonComputationMethod, setup.method);
            for (int c = 0; c < MultimeterChannels; ++c) {
                ini.WriteBool(ModuleSection, ChannelEnabledKey(c + 1), (setup.enabledMask >> c) & 1);
                ini.WriteInteger(ModuleSection, ChannelInputRangeKey(c + 1), setup.range);
                ini.WriteInteger(ModuleSection, ChannelComputationMethodKey(c + 1), setup.method);
            }
            ini.Flush();
        }
        watcher = std::make_unique<BoxWatcher>();
        form = std::make_unique<TMainForm>(nullptr, path);
        form->show();
        if (!QTest::qWaitFor([&] { return wintest::Controller(*form).StartupStage() == 3 && disctest::runOver(*form); },
                             20000))
            return false;
        // The re-evaluation that the settings reader posted has been handled.
        QCoreApplication::sendPostedEvents(form.get(), MSG_COMBOBOX_CHANGE_TEXT);
        return wintest::Context(*form).ModuleState == msOpen;
    }

    template <class T> T *control(const char *name) const { return form->findChild<T *>(QString::fromLatin1(name)); }
    QComboBox *box(const char *name) const { return control<QComboBox>(name); }
    QCheckBox *allChannels() const { return control<QCheckBox>("AllChannelsLMDCheckBox"); }
    QPushButton *startButton() const { return control<QPushButton>("StartMultimeterLMDSpeedButton"); }
    QWidget *channel(int c) const { return form->findChild<QWidget *>(QStringLiteral("QvxmAdcChannel%1Frame").arg(c)); }
    template <class T> T *inChannel(int c, const char *name) const
    {
        return channel(c)->findChild<T *>(QString::fromLatin1(name));
    }
    QCheckBox *channelBox(int c) const { return inChannel<QCheckBox>(c, "ChannelNumberLMDCheckBox"); }

    // START pressed: the acquisition worker runs and the button shows its stop caption.
    bool startMeasurement() const
    {
        QTest::mouseClick(startButton(), Qt::LeftButton);
        return wintest::Controller(*form).MainThread() != nullptr
            && QTest::qWaitFor([&] { return startButton()->text() == StopCaption; }, 5000);
    }
    // No worker left, and START is up with its start caption.
    bool measurementStopped() const
    {
        const WorkerController &controller = wintest::Controller(*form);
        return controller.MainThread() == nullptr && !controller.Context().MainThreadRunning
            && controller.Context().MultimeterStopped && !startButton()->isChecked()
            && startButton()->text() == StartCaption;
    }
};

} // namespace chantest
