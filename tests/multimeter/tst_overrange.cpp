// Over range through the acquisition worker against an in-process simulator: the flag of a
// frame follows the module's own clip flag at the codes on both sides of each limit (under
// either method and any calibration), exactly the channels beyond their range are flagged with
// the others' readings as they were, the flag clears in the frame after the signal comes back,
// and balancing brings a channel back within its range when the module can balance it.
#include "AcquisitionHost.h"
#include "FrameFanOut.h"
#include "MainThread.h"
#include "MultimeterTestSupport.h"
#include "qvxmodel.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

using namespace mmtest;
namespace model = qvx::model;

namespace {

// The worker's steps, with a hook inside the display step while the worker waits for it.
class FakeHost : public QObject, public TAcquisitionHost {
public:
    TModuleContext context;
    TAcquisitionRequest request;
    std::function<void(const TFrameReadings &)> onShow;
    QList<TFrameReadings> frames;
    QStringList reports;
    bool over = false;
    TFrameFanOut receivers{this};

    QObject *StepContext() override { return this; }
    TModuleContext &Module() override { return context; }
    TFrameFanOut &FrameReceivers() override { return receivers; }
    void BeginRunUi() override {}
    TAcquisitionRequest ReadAcquisitionRequest() override { return request; }
    void RunBegins(const TRunPlan &) override {}
    void ShowReadings(const TFrameReadings &readings) override
    {
        frames.append(readings);
        if (onShow)
            onShow(readings);
    }
    void ResetIndicators(const std::array<bool, 16> &) override {}
    void ReportMessage(const QString &text) override { reports.append(text); }
    void EndRunUi() override { over = true; }
};

// `count` frames of one run, the worker stopped and gone afterwards.
bool RunFrames(FakeHost &host, int count)
{
    host.frames.clear();
    host.over = false;
    auto worker = std::make_unique<TMainThread>(&host, 0, 0);
    worker->start();
    const bool got = QTest::qWaitFor([&] { return host.frames.size() >= count || host.over; }, 20000)
        && host.frames.size() >= count;
    worker->Terminated = true;
    // The worker's last steps are served until its thread is gone.
    const bool ended = QTest::qWaitFor([&] { return worker->isFinished(); }, 20000) && worker->wait(5000);
    return ended && got && host.reports.isEmpty();
}

qvxsim::ModuleScenario &DemoModule(qvxsim::Scenario &scenario)
{
    return *const_cast<qvxsim::ModuleScenario *>(scenario.module(Crate, Slot));
}

qvxsim::ChannelSignal Dc(double mv, double offsetMv = 0.0)
{
    qvxsim::ChannelSignal s;
    s.DcMv = mv;
    s.OffsetMv = offsetMv;
    return s;
}

// Millivolts that the module converts to `code` on `range` with `pair`.
double InputOfCode(std::int32_t code, int range, const model::CoefPair &pair)
{
    return model::voltsOf(code, range, pair) * 1000.0;
}

TAcquisitionRequest OverRangeRequest(const char *method)
{
    TAcquisitionRequest request = demoRequest(0xFFFF, method);
    for (int c = 0; c < OverRangeChannels; ++c)
        request.Range[c] = 0;
    return request;
}

// Every channel but the over-range ones reads the scenario's truth, unflagged.
void VerifyOthers(const TFrameReadings &frame, const qvxsim::ModuleScenario &module, const std::set<int> &overRange)
{
    for (int c = 0; c < MultimeterChannels; ++c) {
        QCOMPARE(frame.Overload[c], overRange.count(c) == 1);
        if (overRange.count(c))
            continue;
        const int method = c % 2;
        const ChannelReading &r = frame.Readings[c];
        const double shown = (method == 0 ? r.DcValue : r.AcValue) * 1000.0;
        QVERIFY2(std::fabs(shown - truthMv(module, c, method)) <= toleranceMv(module, c, method),
                 qPrintable(QStringLiteral("channel %1: %2 mV").arg(c + 1).arg(shown, 0, 'f', 6)));
    }
}

} // namespace

class TestOverRange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sixteen DC channels, eight per range, each held at one input: the codes on either side of
    // each limit and inputs far beyond them. A channel is flagged exactly when the module's
    // converter clips its input, not one code earlier.
    void flagFollowsTheModulesClipFlag_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("seed"); // 0: a calibration with an inverted gain and an offset
        for (const char *method : {"sum", "fft"})
            for (int seed : {457, 1003, 0})
                QTest::addRow("%s, %s", method, seed ? qPrintable(QStringLiteral("seed %1").arg(seed)) : "inverted")
                    << QString::fromLatin1(method) << seed;
    }
    void flagFollowsTheModulesClipFlag()
    {
        QFETCH(QString, method);
        QFETCH(int, seed);
        qvxsim::Scenario scenario = qvxsim::Scenario::builtIn();
        qvxsim::ModuleScenario &module = DemoModule(scenario);
        if (seed > 0) {
            module.coefficients = model::defaultCoefficientArea(std::uint32_t(seed));
        } else {
            model::setCoefPair(module.coefficients, 0, {-0.998, 0.37});
            model::setCoefPair(module.coefficients, 1, {-1.003, -0.52});
        }
        const std::int32_t codes[8] = {model::kCodeMin,     model::kCodeMin + 1, model::kCodeMin + 2,
                                       model::kCodeMax - 2, model::kCodeMax - 1, model::kCodeMax};
        std::array<bool, MultimeterChannels> clipped{};
        TAcquisitionRequest request = demoRequest(0xFFFF, qPrintable(method), 0.05);
        for (int c = 0; c < MultimeterChannels; ++c) {
            const int range = c / 8;
            const int k = c % 8;
            const model::CoefPair pair = model::coefPair(module.coefficients, range);
            const double fullScaleMv = model::kRangeMv[std::size_t(range)];
            // Six codes around the limits, then half the range beyond each limit.
            const double mv = k < 6 ? InputOfCode(codes[k], range, pair)
                                    : (k == 6 ? -1.0 : 1.0) * 1.5 * fullScaleMv / std::fabs(pair.first);
            module.channels[std::size_t(c)] = Dc(mv);
            bool clip = false;
            const std::int32_t code = model::codeOf(mv, range, pair, clip);
            if (k < 6)
                QCOMPARE(code, codes[k]);
            clipped[c] = clip;
            request.Range[c] = range;
            request.Method[c] = 0;
        }
        Sim sim(scenario);
        FakeHost host;
        host.request = request;
        QVERIFY(openDemoModule(host.context));
        QVERIFY2(RunFrames(host, 1), qPrintable(host.reports.join(QLatin1Char('|'))));
        for (int c = 0; c < MultimeterChannels; ++c)
            QVERIFY2(host.frames[0].Overload[c] == clipped[c],
                     qPrintable(QStringLiteral("channel %1: flag %2, clipped %3")
                                    .arg(c + 1)
                                    .arg(host.frames[0].Overload[c])
                                    .arg(clipped[c])));
        // Both ends clip, and the last codes below them do not.
        QCOMPARE(std::count(clipped.begin(), clipped.end(), true), 8);
    }

    // One DC and one AC channel beyond the 35 mV range are flagged, one at its last code below
    // the limit is not, and every other channel reads as it did; once both signals come back
    // within the range the very next frame is unflagged and reads them.
    void flagClearsInTheFrameAfter_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("sum") << "sum";
        QTest::newRow("fft") << "fft";
    }
    void flagClearsInTheFrameAfter()
    {
        QFETCH(QString, method);
        Sim sim(overRangeScenario());
        FakeHost host;
        host.request = OverRangeRequest(qPrintable(method));
        QVERIFY(openDemoModule(host.context));
        qvxsim::ChannelSignal dc = sim.module().channels[0];
        qvxsim::ChannelSignal ac = sim.module().channels[1];
        dc.DcMv = 20.0;
        ac.AmplitudeMv = 20.0;
        // The module is stopped and the worker waits: the next frame is the first with the change.
        host.onShow = [&](const TFrameReadings &) {
            if (host.frames.size() == 1) {
                sim->setChannelSignal(Crate, Slot, 0, dc);
                sim->setChannelSignal(Crate, Slot, 1, ac);
            }
        };
        QVERIFY2(RunFrames(host, 2), qPrintable(host.reports.join(QLatin1Char('|'))));

        const TFrameReadings &clipped = host.frames[0];
        VerifyOthers(clipped, sim.module(), {0, 1});
        // The clipped readings are the plausible numbers the flag warns of: at the range's end,
        // well below the truth.
        QVERIFY(std::fabs(clipped.Readings[0].DcValue * 1000.0 - 35.0) < 0.1);
        QVERIFY(clipped.Readings[1].AcValue * 1000.0 < 60.0 / std::sqrt(2.0) * 0.8);

        qvxsim::ModuleScenario changed = sim.module();
        changed.channels[0] = dc;
        changed.channels[1] = ac;
        VerifyOthers(host.frames[1], changed, {});
    }

    // A bridge whose unbalance drives its channel beyond the range: after balancing the channel
    // is within range and unflagged; one beyond the balancing's reach stays flagged.
    void balancingBringsAChannelBack()
    {
        qvxsim::Scenario scenario = qvxsim::Scenario::builtIn();
        qvxsim::ModuleScenario &module = DemoModule(scenario);
        module.channels[0] = Dc(0.0, 40.0);
        module.channels[1] = Dc(0.0, -60.0); // the balancing reaches 50 mV
        Sim sim(scenario);
        FakeHost host;
        host.request = demoRequest(0x0003, "sum", 0.1);
        host.request.Range = {0, 0};
        host.request.Method = {0, 0};
        QVERIFY(openDemoModule(host.context));
        QVERIFY(RunFrames(host, 1));
        QVERIFY(host.frames[0].Overload[0] && host.frames[0].Overload[1]);

        std::uint32_t balanced = 0;
        QCOMPARE(QVXM_TareOffset(&host.context.Qvxm, 0x0003, &balanced), QVX_OK);
        QCOMPARE(balanced, 0x0001u);
        host.request.Compensation = true;
        QVERIFY(RunFrames(host, 1));
        const TFrameReadings &after = host.frames[0];
        QVERIFY(!after.Overload[0]);
        QVERIFY2(std::fabs(after.Readings[0].DcValue * 1000.0) <= 0.001,
                 qPrintable(QString::number(after.Readings[0].DcValue * 1000.0)));
        QVERIFY(after.Overload[1]);
    }
};

QTEST_GUILESS_MAIN(TestOverRange)
#include "tst_overrange.moc"
