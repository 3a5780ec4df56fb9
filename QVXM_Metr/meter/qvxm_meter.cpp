// qvxm_meter: the multimeter without a window, for benches driven by scripts. It runs the
// window's acquisition worker with a host of its own (HeadlessHost) and prints the frames.
#include "HeadlessHost.h"
#include "IniFile.h"
#include "MainThread.h"
#include "MeterDiscovery.h"
#include "MeterOptions.h"
#include "MeterPublisher.h"
#include "ModuleFacts.h"
#include "ModuleContext.h"
#include "SensorScale.h"
#include "SettingsKeys.h"
#include "SettingsLocation.h"
#include "StoredSettings.h"
#include "ValueTables.h"
#include "qvxcommon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

std::atomic<int> stopSignal{0};
// The running worker's stop request; the signal handler raises it at once.
std::atomic<std::atomic<bool> *> stopRequest{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
                  && std::atomic<std::atomic<bool> *>::is_always_lock_free,
              "raised from a signal handler");

// What a crate server still gets after a signal: a healthy one delivers the block in flight (a
// tenth of a second of data) and answers the stop and the close within it; a hung one is left.
// --help and the README name it.
constexpr std::uint32_t SignalGraceMs = 200;

extern "C" void OnStopSignal(int signal)
{
    stopSignal.store(signal);
    if (std::atomic<bool> *stop = stopRequest.load())
        stop->store(true);
    QVX_CancelWaits(SignalGraceMs);
}

void InstallStopSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second Ctrl+C ends the program at once, as without a handler.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away shows as a failed write, not as a killed program.
    std::signal(SIGPIPE, SIG_IGN);
}

void Say(const QString &text)
{
    const QByteArray bytes = QByteArrayLiteral("qvxm_meter: ") + text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Whether the file holds any key of the module settings that a run is made of.
bool HoldsModuleSettings(const IniFile &ini)
{
    namespace K = SettingsKeys;
    QStringList keys{K::CalcMethod,
                     K::AmplitudeType,
                     K::MaxAcqTime,
                     K::AllChannels,
                     K::CommonInputRange,
                     K::CommonComputationMethod,
                     K::SingleChannelRateIndex,
                     K::MultiChannelRateIndex,
                     K::CurrentIndex};
    for (const double range : ValueTables::InputRanges)
        for (const K::PrecisionKind kind : K::PrecisionKinds)
            keys << K::PrecisionKey(kind, range);
    for (int n = 1; n <= MultimeterChannels; ++n)
        keys << K::ChannelEnabledKey(n) << K::ChannelInputRangeKey(n) << K::ChannelComputationMethodKey(n);
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&ini](const QString &key) { return ini.Value(K::ModuleSection, key).has_value(); });
}

// The settings file to run with. The default file, when missing or holding no module key, gives
// the defaults, as the window does, without writing anything; a file named on the command line
// must hold settings. A file that cannot be read is refused with the settings layer's reason.
std::unique_ptr<IniFile> OpenSettings(const MeterOptions &options, int &exitCode)
{
    const bool named = !options.Settings.isEmpty();
    const QString path = named ? options.Settings : ProgramSettingsFilePath();
    try {
        auto ini = std::make_unique<IniFile>(path);
        QString defaultsBecause;
        if (!ini->ExistsOnDisk())
            defaultsBecause = QStringLiteral("нет файла настроек '%1'").arg(path);
        else if (!HoldsModuleSettings(*ini))
            defaultsBecause = QStringLiteral("в файле настроек '%1' нет ни одного известного ключа раздела \"%2\"")
                                  .arg(path, SettingsKeys::ModuleSection);
        if (defaultsBecause.isEmpty()) {
            Say(QStringLiteral("настройки из '%1'").arg(path));
            return ini;
        }
        if (named) {
            Say(defaultsBecause);
            exitCode = ExitUsage;
            return nullptr;
        }
        WriteDefaultApplicationSettings(*ini);
        WriteDefaultModuleSettings(*ini);
        Say(defaultsBecause + QStringLiteral(": штатные настройки"));
        return ini;
    } catch (const IniError &error) {
        Say(error.Message());
        exitCode = ExitUsage;
        return nullptr;
    }
}

// The exit of a run that a signal ended before it did what was asked: nothing shown yet, or the
// frames or the time asked for not done.
int SignalExit()
{
    return ExitSignalBase + stopSignal.load();
}

int Run(QCoreApplication &app, const MeterOptions &options)
{
    if (options.List) {
        std::vector<CrateListing> crates;
        const std::int32_t status = ListCrates(crates);
        if (stopSignal.load() != 0)
            return SignalExit();
        if (status != QVX_OK) {
            Say(QStringLiteral("нет сервера крейтов: %1").arg(QString::fromLatin1(QVX_StatusName(status))));
            return ExitNoServer;
        }
        const QByteArray text = ListingText(crates).toUtf8();
        // A listing whose modules were cut short by the signal is not printed.
        if (stopSignal.load() != 0)
            return SignalExit();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        return std::fflush(stdout) == 0 ? ExitSuccess : ExitUnexpected;
    }

    int exitCode = ExitSuccess;
    const std::unique_ptr<IniFile> settings = OpenSettings(options, exitCode);
    if (!settings)
        return exitCode;

    const TAcquisitionRequest request = RequestFromSettings(*settings);
    // A sensor that cannot serve leaves its channel in mV, and says so.
    for (int c = 0; c < MultimeterChannels; ++c) {
        const QString problem = SensorProblem(request.Sensors[std::size_t(c)]);
        if (!problem.isEmpty())
            Say(QStringLiteral("датчик канала %1 не учтён, канал в мВ: %2").arg(QString::number(c + 1), problem));
    }

    std::vector<CrateListing> crates;
    const std::int32_t listed = ListCrates(crates);
    if (stopSignal.load() != 0)
        return SignalExit();
    if (listed != QVX_OK) {
        Say(QStringLiteral("нет сервера крейтов: %1").arg(QString::fromLatin1(QVX_StatusName(listed))));
        return ExitNoServer;
    }
    QString crateSerial;
    int slot = 0;
    QString error;
    if (!ChooseModule(crates, options.Crate, options.Slot, crateSerial, slot, error)) {
        Say(error);
        return ExitNoModule;
    }

    // The module context as a discovery leaves it: one crate, its module selected and open.
    auto module = std::make_unique<TModuleContext>();
    QVXM_Init(&module->Qvxm);
    const QByteArray serial = crateSerial.toLatin1();
    std::strncpy(module->QvxmCrateSerials[0].data(), serial.constData(), module->QvxmCrateSerials[0].size() - 1);
    module->QvxmCrateCount = 1;
    module->QvxmModuleCount[0] = 1;
    module->QvxmSlots[0][0] = std::uint16_t(slot);
    module->SelectedCrate = 0;
    module->SelectedModule[0] = 0;
    const std::int32_t opened = module->OpenModule(serial.constData(), std::uint16_t(slot));
    if (stopSignal.load() != 0) {
        module->CloseModuleIfOpen();
        return SignalExit();
    }
    if (opened == QVX_ERR_BUSY) {
        Say(QStringLiteral("модуль QVXM в слоте %1 крейта '%2' занят другой программой")
                .arg(QString::number(slot), crateSerial));
        module->CloseModuleIfOpen();
        return ExitNoModule;
    }
    if (opened != QVX_OK) {
        Say(QStringLiteral("не могу открыть модуль QVXM в слоте %1 крейта '%2': %3")
                .arg(QString::number(slot), crateSerial, QString::fromLatin1(QVX_StatusName(opened))));
        module->CloseModuleIfOpen();
        return ExitNoModule;
    }
    module->ModuleState = msOpen;

    // Made before the host and the worker so that it ends after them: its end sends the last
    // frames and "offline". It has its own thread and bounded queue and only takes each step over,
    // so the worker calls it directly, beside the printer.
    const std::unique_ptr<MqttPublisher> publisher = MakeMeterPublisher(options.Mqtt, stderr);

    HeadlessHost host(*module, request, options.Format, options.Frames, stdout, stderr);
    if (publisher)
        host.FrameReceivers().AddDirectReceiver(publisher.get());
    TMainThread worker(&host, 0, 0);
    host.SetStopFlag(&worker.Terminated);
    host.SetStopSignal(&stopSignal);
    stopRequest.store(&worker.Terminated);
    // A signal that came while the module was being opened.
    if (stopSignal.load() != 0)
        worker.Terminated = true;

    bool timeUp = false;
    QElapsedTimer clock;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (options.Seconds > 0.0 && !timeUp && clock.elapsed() >= qint64(options.Seconds * 1000.0)) {
            timeUp = true;
            worker.Terminated = true;
        }
        if (worker.isFinished())
            app.quit();
    });
    clock.start();
    worker.start();
    poll.start();
    app.exec();
    worker.wait();
    stopRequest.store(nullptr);
    module->CloseModuleIfOpen();

    switch (host.RunFailure()) {
    case HeadlessHost::Failure::SetUp:
        return ExitSetupRefused;
    case HeadlessHost::Failure::Acquisition:
    case HeadlessHost::Failure::Output:
        return ExitAcquisition;
    case HeadlessHost::Failure::None:
        break;
    }
    const bool bounded = options.Frames > 0 || options.Seconds > 0.0;
    if (stopSignal.load() != 0 && (host.Frames() == 0 || (bounded && !host.FrameLimitReached() && !timeUp)))
        return SignalExit();
    return ExitSuccess;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Numbers are read and printed with "." whatever the locale says.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");

    MeterOptions options;
    QString error;
    if (!ParseMeterOptions(app.arguments().mid(1), options, error)) {
        Say(error + QStringLiteral(" (см. --help)"));
        return ExitUsage;
    }
    if (options.Help) {
        const QByteArray text = MeterHelpText().toUtf8();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        return ExitSuccess;
    }
    if (options.Port != 0)
        QVX_SetServerPortOverride(options.Port);
    InstallStopSignals();
    try {
        return Run(app, options);
    } catch (const std::exception &e) {
        Say(QStringLiteral("непредвиденная ошибка: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Say(QStringLiteral("непредвиденная ошибка"));
    }
    return ExitUnexpected;
}
