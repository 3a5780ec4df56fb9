// One QVXM through qvxmapi against a simulator started per test: the set-up sequence, frames
// converted back to the scenario's signals, balancing, the wiring check, module faults, and the
// cancel of the waits that a program ending on a signal asks for.

#include "DeviceTestSupport.h"

#include <QtTest>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace devtest;

namespace {

const qvxsim::ModuleScenario &truthOf(Sim &sim)
{
    return *sim->scenario().module(kCrate, kSlot);
}

// One received block: received is what acquire returned, values and status hold the conversion,
// and processStatus is QVXM_ProcessData's result. processStatus stays QVX_OK when the receive came
// up short and nothing was converted.
struct Frame {
    int64_t received = 0;
    std::vector<double> values;
    std::vector<uint32_t> status;
    int32_t processStatus = QVX_OK;
};

// Receives WordsPerFrame × samplesPerChannel words, chunk words per receive, then converts them in
// one call. For example, 4 channels give 8 words per frame, so 300 samples need 2400 words. On a
// short receive the words are not converted and values stays empty, so callers compare received
// before they index anything.
Frame takeFrame(TQVXM &m, uint32_t samplesPerChannel, uint32_t chunk)
{
    Frame f;
    std::vector<uint32_t> words(static_cast<size_t>(m.WordsPerFrame) * samplesPerChannel);
    f.received = acquire(m, words, chunk);
    // Only a complete buffer is handed to QVXM_ProcessData; a partial one goes back as it is, with
    // received below the size asked for.
    if (f.received != static_cast<int64_t>(words.size()))
        return f;
    // count goes in as a word count and comes back as the number of values written, so values is
    // sized for every word and trimmed after the call. status keeps its word-count size.
    uint32_t count = static_cast<uint32_t>(words.size());
    f.values.resize(count);
    f.status.resize(count);
    f.processStatus = QVXM_ProcessData(&m, words.data(), f.values.data(), &count, f.status.data(), nullptr, 0);
    f.values.resize(count);
    return f;
}

} // namespace

class TestQvxModule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every enabled channel's converted values equal its signal within one ADC step.
    void framesMatchTheSignals_data()
    {
        // channels is the mask of enabled channels, and wide is the mask of those set to the wider
        // range. rate is the total conversion rate over all channels. chunk is the number of words
        // per receive call.
        QTest::addColumn<uint32_t>("channels");
        QTest::addColumn<uint32_t>("wide");
        QTest::addColumn<double>("rate");
        QTest::addColumn<uint32_t>("chunk");
        // Channels 6, 7, 12 and 15 carry more than 35 mV.
        QTest::newRow("one channel 50 kHz") << 0x0008u << 0x0000u << 50000.0 << 5000u;
        // 0x90C0 sets bits 6, 7, 12 and 15, the channels above 35 mV. With 16 channels a frame is
        // 32 words, and 999 is no multiple of 32, so the receive pieces end inside frames.
        QTest::newRow("16 channels 20 kHz") << 0xFFFFu << 0x90C0u << 20000.0 << 999u;
        // The requested rate lies a hair under 15 kHz. The achieved rate only has to be within 10
        // Hz of it. The 1501-word pieces split the 4-word frames of two channels.
        QTest::newRow("channels 3 and 9, 15 kHz") << 0x0208u << 0x0000u << 14999.999999999998 << 1501u;
        // Both enabled channels (7 and 15) are on the wider range, so every value uses the wide
        // conversion.
        QTest::newRow("two wide channels 2 kHz") << 0x8080u << 0x8080u << 2000.0 << 200u;
    }
    void framesMatchTheSignals()
    {
        QFETCH(uint32_t, channels);
        QFETCH(uint32_t, wide);
        QFETCH(double, rate);
        QFETCH(uint32_t, chunk);
        Sim sim;
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        SetupRequest q;
        q.channels = channels;
        q.wideRanges = wide;
        q.rateHz = rate;
        const SetupResult s = setUp(m, q);
        QVERIFY2(s.status == QVX_OK, s.failedCall);
        // The achieved rate may differ from the request by up to 10 Hz; the achieved current must
        // be 7 mA within 0.01.
        QVERIFY(std::fabs(s.achievedHz - rate) <= 10.0);
        QVERIFY(std::fabs(s.achievedMa - 7.0) <= 0.01);
        const int n = m.ChannelCount;
        // Two words per converted value and one value per enabled channel in each frame.
        QCOMPARE(m.WordsPerFrame, 2 * n);
        // FrameRate is per channel: the total rate divided by the channel count. For example, 16
        // channels at 20 kHz give 1250 frames per second.
        QCOMPARE(m.FrameRate, s.achievedHz / n);

        const uint32_t samples = 300;
        const Frame f = takeFrame(m, samples, chunk);
        QCOMPARE(f.received, int64_t(m.WordsPerFrame) * samples);
        QCOMPARE(f.processStatus, QVX_OK);
        // Checks one value per two words. For example, with 2 channels and 300 samples, received
        // is 1200 words and values holds 600, and 600 × 4 equals 1200 × 2.
        QCOMPARE(f.values.size() * size_t(m.WordsPerFrame), size_t(f.received) * size_t(n));

        // Values come interleaved in channel-table order, so value k·n+p was converted
        // (k·n+p)/rate seconds after the first. These times feed the sine fit, so the channels'
        // phase offsets are taken into account.
        const double conversionRate = s.achievedHz;
        for (int p = 0; p < n; ++p) {
            const TQVXMChannelEntry e = m.ChannelTable[p];
            const qvxsim::ChannelSignal &sig = truthOf(sim).channels[e.Channel];
            // The tolerance is one and a half ADC steps of the channel's own range, so wide
            // channels get a larger margin.
            const double tol = 1.5 * lsbMv(e.Range);
            std::vector<double> t, mv;
            for (uint32_t k = 0; k < samples; ++k) {
                t.push_back(static_cast<double>(k * n + p) / conversionRate);
                // Converted values are in volts and the scenario's signals in millivolts.
                mv.push_back(f.values[k * n + p] * 1e3);
                QCOMPARE(f.status[k * n + p], 0u); // nothing clipped
            }
            // A channel with no amplitude must read offset plus DC in every sample. Otherwise a
            // sine of the known frequency is fitted, and its residual, amplitude and level are
            // each held to the same tolerance.
            if (sig.AmplitudeMv == 0.0) {
                for (double v : mv)
                    QVERIFY2(std::fabs(v - (sig.OffsetMv + sig.DcMv)) <= tol,
                             qPrintable(QStringLiteral("channel %1: %2 mV").arg(e.Channel).arg(v, 0, 'f', 6)));
            } else {
                const SineFit fit = fitSine(t, mv, sig.FrequencyHz);
                QVERIFY2(fit.maxResidual <= tol,
                         qPrintable(QStringLiteral("channel %1 residual %2").arg(e.Channel).arg(fit.maxResidual)));
                QVERIFY(std::fabs(fit.amplitude - sig.AmplitudeMv) <= tol);
                QVERIFY(std::fabs(fit.dc - (sig.OffsetMv + sig.DcMv)) <= tol);
            }
        }
        // acquire leaves the module stopped, so Close is reached with no acquisition running.
        QCOMPARE(m.Running, uint8_t(0));
        QVXM_Close(&m);
    }

    void inputBeyondTheRangeIsClipped()
    {
        Sim sim;
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        SetupRequest q;
        // Only channel 6 is enabled, on the default range, so every value hits the top code.
        q.channels = 1u << 6; // 60 mV DC on the 35 mV range
        QCOMPARE(setUp(m, q).status, QVX_OK);
        const Frame f = takeFrame(m, 10, 100);
        QCOMPARE(f.processStatus, QVX_OK);
        // The clipped value must equal the top ADC code converted with coefficient pair 0. Status
        // 1 marks the value as clipped.
        TQVXMCoefPair adc{};
        QVXM_GetCoefPair(&m, 0, &adc);
        const double limit = qvx::model::voltsOf(qvx::model::kCodeMax, 0, {adc.First, adc.Second});
        QCOMPARE(f.values.front(), limit);
        QCOMPARE(f.status.front(), 1u);
        // The limit stays under 35.1 mV although the input is 60 mV, so the value is clipped and
        // not converted past the range.
        QVERIFY(limit * 1e3 < 35.1);
    }

    void balancingRemovesTheUnbalance()
    {
        Sim sim;
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        const auto &truth = truthOf(sim);
        uint32_t result = 0;
        // The result mask returns the channels that were balanced; the simulator's balancedMask
        // confirms that the module balanced them too.
        QCOMPARE(QVXM_TareOffset(&m, 0x0005u, &result), QVX_OK); // channels 0 and 2
        QCOMPARE(result, 0x0005u);
        QCOMPARE(sim->moduleStats(kCrate, kSlot).balancedMask, 0x0005u);

        SetupRequest q;
        // 0x15 sets bits 0, 2 and 4: two balanced channels and one that was not.
        q.channels = 0x0015u; // 0, 2 and 4 (DC levels)
        // The same set-up runs with the module's tare on and then off. The balance done above
        // stays stored, so only the tare flag changes what is read.
        for (bool tare : {true, false}) {
            q.tare = tare;
            QCOMPARE(setUp(m, q).status, QVX_OK);
            QCOMPARE(sim->moduleStats(kCrate, kSlot).tareEnabled, uint8_t(tare));
            const Frame f = takeFrame(m, 20, 60);
            QCOMPARE(f.processStatus, QVX_OK);
            const int channelOf[3] = {0, 2, 4};
            for (int p = 0; p < 3; ++p) {
                const auto &sig = truth.channels[static_cast<size_t>(channelOf[p])];
                // Channel 4 was never balanced, so it keeps its offset even with tare on. With
                // tare off, every channel reads offset plus DC.
                const bool balanced = tare && channelOf[p] != 4;
                const double expected = balanced ? sig.DcMv : sig.OffsetMv + sig.DcMv;
                // values[p] is the first sample of table position p. The 0.0006 mV margin demands
                // a near-exact DC match.
                QVERIFY2(std::fabs(f.values[static_cast<size_t>(p)] * 1e3 - expected) <= 0.0006,
                         qPrintable(QStringLiteral("tare %1 channel %2: %3")
                                        .arg(tare)
                                        .arg(channelOf[p])
                                        .arg(f.values[static_cast<size_t>(p)] * 1e3)));
            }
        }
        // Not while acquiring, and a module that fails to balance says so.
        QCOMPARE(QVXM_Start(&m), QVX_OK);
        // Balancing is refused while acquiring, with a state error; Stop then makes the next
        // balance call valid again.
        QCOMPARE(QVXM_TareOffset(&m, 1, &result), QVX_ERR_STATE);
        QCOMPARE(QVXM_Stop(&m), QVX_OK);
        qvxsim::ModuleFaults faults;
        faults.tareFails = true;
        // The tare fault is set only now, after the successful balances above, so just the last
        // call sees it.
        sim->setModuleFaults(kCrate, kSlot, faults);
        QCOMPARE(QVXM_TareOffset(&m, 1, &result), QVX_ERR_DEVICE);
        QVXM_Close(&m);
    }

    void wiringFaultsReachTheStatusBits_data()
    {
        QTest::addColumn<int>("wiring");
        QTest::addColumn<int>("expected");
        // wiring is the fault byte the simulator reports, and expected is the status setUp must
        // return with it.
        QTest::newRow("sound") << 0x00 << QVX_OK;
        QTest::newRow("reference open") << 0x04 << QVX_ERR_WIRING;
        QTest::newRow("reference short and line U open") << 0x28 << QVX_ERR_WIRING;
        QTest::newRow("line U open") << 0x20 << QVX_ERR_WIRING;
        QTest::newRow("other fault") << 0x01 << QVX_ERR_WIRING;
    }
    void wiringFaultsReachTheStatusBits()
    {
        QFETCH(int, wiring);
        QFETCH(int, expected);
        Sim sim;
        QVERIFY(sim.ok());
        qvxsim::ModuleFaults faults;
        faults.wiring = static_cast<uint8_t>(wiring);
        sim->setModuleFaults(kCrate, kSlot, faults);
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        SetupRequest q;
        q.channels = 0x0003u;
        const SetupResult s = setUp(m, q);
        QCOMPARE(s.status, expected);
        // failedCall names the first call that failed; every wiring fault surfaces in
        // QVXM_InitMeasParams.
        if (expected != QVX_OK)
            QCOMPARE(QByteArray(s.failedCall), QByteArray("QVXM_InitMeasParams"));
        // The wiring byte reaches the data status unchanged whether set-up failed or not.
        QCOMPARE(int(s.dataStatus.Wiring), wiring);
        QCOMPARE(s.dataStatus.Checked, uint8_t(3));
        QVXM_Close(&m);
    }

    void setUpRejectsWhatTheModuleCannotDo()
    {
        Sim sim;
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        TQVXMDataStatus st{};
        // Measurement parameters are refused before SetADC has run, and so is Start.
        QCOMPARE(QVXM_InitMeasParams(&m, 3, 224, &st), QVX_ERR_STATE); // before SetADC
        QCOMPARE(QVXM_Start(&m), QVX_ERR_STATE);
        SetupRequest q;
        q.channels = 0x0003u;
        QCOMPARE(setUp(m, q).status, QVX_OK);
        // The channel table is edited in the record itself, after a good set-up, so only SetADC's
        // own checks decide.
        m.ChannelTable[1].Range = 255; // a range box with no selection
        QCOMPARE(QVXM_SetADC(&m), QVX_ERR_ARGUMENT);
        m.ChannelTable[1].Range = 0;
        // An empty channel table is rejected just like a range with no selection.
        m.ChannelCount = 0;
        QCOMPARE(QVXM_SetADC(&m), QVX_ERR_ARGUMENT);
        QVXM_Close(&m);
    }

    void processDataRejectsForeignWords()
    {
        Sim sim;
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        SetupRequest q;
        q.channels = 0x0003u;
        QCOMPARE(setUp(m, q).status, QVX_OK);
        // Eight words are two frames of the two enabled channels, four words each.
        std::vector<uint32_t> words(8);
        QCOMPARE(acquire(m, words, 8), int64_t(8));
        std::vector<double> values(4);
        // An odd word count would split a value. The call fails with QVX_ERR_DATA and resets count
        // to 0.
        uint32_t count = 7; // half a value
        QCOMPARE(QVXM_ProcessData(&m, words.data(), values.data(), &count, nullptr, nullptr, 0), QVX_ERR_DATA);
        QCOMPARE(count, 0u);
        // Six words are one and a half frames, three whole values, so the partial frame is
        // accepted.
        count = 6; // starts at a frame boundary but ends inside a frame: still whole values
        QCOMPARE(QVXM_ProcessData(&m, words.data(), values.data(), &count, nullptr, nullptr, 0), QVX_OK);
        QCOMPARE(count, 3u);
        count = 6; // shifted by one value: channel 1's words where channel 0 belongs
        // Starting two words in puts channel 1 where channel 0 is expected, and the conversion
        // refuses the block.
        QCOMPARE(QVXM_ProcessData(&m, words.data() + 2, values.data(), &count, nullptr, nullptr, 0), QVX_ERR_DATA);
        QVXM_Close(&m);
    }

    void moduleFaultsDuringFrames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expected");
        // kind picks which fault counter is set to 2. An expected value of 0 stands for the
        // short-block case, checked by count below.
        QTest::newRow("receive error after 2 frames") << 0 << QVX_ERR_DEVICE;
        QTest::newRow("short frame after 2 frames") << 1 << 0;
        QTest::newRow("connection dropped after 2 frames") << 2 << QVX_ERR_CLOSED;
    }
    void moduleFaultsDuringFrames()
    {
        QFETCH(int, kind);
        QFETCH(int, expected);
        Sim sim;
        QVERIFY(sim.ok());
        qvxsim::ModuleFaults faults;
        (kind == 0       ? faults.recvErrorAfterFrames
             : kind == 1 ? faults.shortFrameAfterFrames
                         : faults.dropAfterFrames) = 2;
        sim->setModuleFaults(kCrate, kSlot, faults);
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        SetupRequest q;
        // Eight channels make 16-word frames, so 1600 words are 100 frames, received 400 words at
        // a time.
        q.channels = 0x00FFu;
        QCOMPARE(setUp(m, q).status, QVX_OK);
        std::vector<uint32_t> words(1600);
        // Both full acquisitions succeed; the fault shows only on the receive that follows them.
        QCOMPARE(acquire(m, words, 400), int64_t(1600));
        QCOMPARE(acquire(m, words, 400), int64_t(1600));
        QCOMPARE(QVXM_Start(&m), QVX_OK);
        // Recv returns the number of words received, or a negative error code; 5000 is its
        // timeout.
        const int32_t r = QVXM_Recv(&m, words.data(), nullptr, 400, 5000);
        if (expected == 0)
            QCOMPARE(r, 200); // a short block is a positive count below the one asked for
        else
            QCOMPARE(r, expected);
        if (kind == 2) {
            // After the drop, Stop fails too, yet the record still counts as open until Close
            // releases it.
            QCOMPARE(QVXM_Stop(&m), QVX_ERR_CLOSED); // the module cannot be reached any more
            QCOMPARE(QVXM_IsOpened(&m), QVX_OK); // but the record still needs closing
        } else {
            QCOMPARE(QVXM_Stop(&m), QVX_OK);
        }
        QCOMPARE(QVXM_Close(&m), QVX_OK);
        // After Close the record reports not open, in every fault case.
        QCOMPARE(QVXM_IsOpened(&m), QVX_ERR_NOT_OPEN);
    }

    void failingStopKeepsTheModuleRunning()
    {
        Sim sim;
        QVERIFY(sim.ok());
        qvxsim::ModuleFaults faults;
        faults.stopFails = true;
        sim->setModuleFaults(kCrate, kSlot, faults);
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        QCOMPARE(setUp(m, {}).status, QVX_OK);
        QCOMPARE(QVXM_Start(&m), QVX_OK);
        QCOMPARE(QVXM_Stop(&m), QVX_ERR_DEVICE);
        // A failed Stop leaves the record marked as running.
        QCOMPARE(m.Running, uint8_t(1));
        QCOMPARE(QVXM_Close(&m), QVX_OK);
        // QTRY_VERIFY retries, because the simulator learns of the close on its own side, after
        // Close returns.
        QTRY_VERIFY(!sim->moduleStats(kCrate, kSlot).open); // closing released it anyway
        QVERIFY(!sim->moduleStats(kCrate, kSlot).running);
    }

    // The server goes away while a receive waits for real-time data.
    void serverDiesDuringReceive()
    {
        // Words are paced in real time here (unlike the other tests' simulator), so the large
        // receive is still waiting when the server stops.
        Sim sim(quietScenario(), false);
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        SetupRequest q;
        q.rateHz = 2000.0;
        QCOMPARE(setUp(m, q).status, QVX_OK);
        QCOMPARE(QVXM_Start(&m), QVX_OK);
        // The server is stopped 300 ms in, far inside the receive's 5000 ms timeout, so the error
        // must come from the lost connection and not from the timeout.
        std::thread killer([&sim] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sim->stop();
        });
        // 20000 words at 2000 conversions per second, two words each, are five seconds of data.
        std::vector<uint32_t> words(20000); // five seconds of data
        const int32_t r = QVXM_Recv(&m, words.data(), nullptr, 20000, 5000);
        killer.join();
        QCOMPARE(r, QVX_ERR_CLOSED);
        // Stop must fail once the server is gone; the exact negative code is not fixed.
        QVERIFY(QVXM_Stop(&m) < 0);
        QCOMPARE(QVXM_Close(&m), QVX_OK);
    }

    void hangingServerTimesOut_data()
    {
        QTest::addColumn<bool>("duringReceive");
        QTest::newRow("receive") << true;
        QTest::newRow("stop") << false;
    }
    void hangingServerTimesOut()
    {
        QFETCH(bool, duringReceive);
        Sim sim;
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        QCOMPARE(setUp(m, {}).status, QVX_OK);
        QCOMPARE(QVXM_Start(&m), QVX_OK);
        // The hang is set only after Start, so set-up and start are still answered.
        qvxsim::ServerFaults f;
        f.hang = true;
        sim->setServerFaults(f);
        std::vector<uint32_t> words(100);
        if (duringReceive)
            QCOMPARE(QVXM_Recv(&m, words.data(), nullptr, 100, 300), QVX_ERR_TIMEOUT);
        else
            QCOMPARE(QVXM_Stop(&m), QVX_ERR_TIMEOUT);
        // Every later call fails at once instead of waiting again.
        QCOMPARE(QVXM_Recv(&m, words.data(), nullptr, 100, 300), QVX_ERR_CLOSED);
        QCOMPARE(QVXM_Close(&m), QVX_OK);
    }

    // A cancel from another thread, as from a signal handler, ends a receive that waits for a hung
    // server after its grace, well before the receive's own timeout; the record fails at once from
    // then on, and so does a new connection. The simulator's own waits are not cut: a client that
    // was idle meanwhile is still served.
    void cancelEndsTheWaitsForAHungServer()
    {
        Sim sim;
        QVERIFY(sim.ok());
        // The destructor lifts the cancel even when a failed QCOMPARE returns early. Without it,
        // the process-wide cancel would stay in force for the tests that follow.
        struct Resume {
            ~Resume() { QVX_ResumeWaits(); }
        } resume;
        // This connection is opened before the hang and left idle. It is used again after the
        // resume to show that the simulator still serves it.
        TQVX idle;
        QVX_Init(&idle);
        QCOMPARE(QVX_Open(&idle), QVX_OK);
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        QCOMPARE(setUp(m, {}).status, QVX_OK);
        QCOMPARE(QVXM_Start(&m), QVX_OK);
        qvxsim::ServerFaults hang;
        hang.hang = true;
        sim->setServerFaults(hang);

        std::atomic<int32_t> received{QVX_OK};
        std::vector<uint32_t> words(100);
        // The receive runs on its own thread because the cancel must come from another one; its
        // result is read only after join.
        std::thread receiver([&] { received = QVXM_Recv(&m, words.data(), nullptr, 100, 5000); });
        // The request is on its way; whether it has been read yet does not matter.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QElapsedTimer clock;
        clock.start();
        // Starts the cancel; the receive must end within 2.5 s of it, while its own timeout is 5
        // s.
        QVX_CancelWaits(100);
        receiver.join();
        const qint64 latency = clock.elapsed();
        qInfo("the receive ended %lld ms after the cancel", static_cast<long long>(latency));
        QCOMPARE(received.load(), QVX_ERR_CANCELLED);
        QVERIFY2(latency < 2500, qPrintable(QStringLiteral("%1 ms").arg(latency)));
        // The cancelled record fails at once from now on, with QVX_ERR_CLOSED.
        QCOMPARE(QVXM_Stop(&m), QVX_ERR_CLOSED);
        TQVX late;
        QVX_Init(&late);
        clock.restart();
        // A new connection while the cancel is in force fails with QVX_ERR_CANCELLED, also within
        // 2.5 s.
        QCOMPARE(QVX_Open(&late), QVX_ERR_CANCELLED);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));

        // The cancel is lifted here, before the idle connection is used; the guard's later call
        // runs a second time.
        QVX_ResumeWaits();
        sim->setServerFaults({});
        char crates[QVX_MAX_CRATES][QVX_SERIAL_LEN] = {};
        QCOMPARE(QVX_GetCrates(&idle, crates), QVX_OK);
        // The idle connection still lists the crates, with kCrate first.
        QCOMPARE(QByteArray(crates[0]), QByteArray(kCrate));
        QCOMPARE(QVX_Close(&idle), QVX_OK);
        QCOMPARE(QVXM_Close(&m), QVX_OK);
    }

    // Real-time pacing: a receive that asks for more than its timeout covers fails in time.
    void receiveHonoursItsTimeout()
    {
        Sim sim(quietScenario(), false);
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        SetupRequest q;
        q.rateHz = 2000.0;
        QCOMPARE(setUp(m, q).status, QVX_OK);
        // The first acquisition is delivered at its real-time pace within a 5000 ms timeout. The
        // later receive asks for more words than 300 ms can deliver.
        std::vector<uint32_t> words(400); // 0.2 s of data, delivered when due
        QCOMPARE(acquire(m, words, 200, 5000), int64_t(400));
        QCOMPARE(QVXM_Start(&m), QVX_OK);
        std::vector<uint32_t> more(4000); // 2 s of data in 0.3 s
        QCOMPARE(QVXM_Recv(&m, more.data(), nullptr, 4000, 300), QVX_ERR_TIMEOUT);
        QCOMPARE(QVXM_Close(&m), QVX_OK);
    }

    // The record is opened on one thread and used by another, as the workers do.
    void recordMovesBetweenThreads()
    {
        Sim sim;
        QVERIFY(sim.ok());
        TQVXM m;
        QCOMPARE(openModule(m), QVX_OK);
        std::atomic<int64_t> received{0};
        // set-up and acquisition run on a second thread, with the record opened on this one. join
        // comes before Close, so the record is never used by two threads at once.
        std::thread worker([&] {
            SetupRequest q;
            q.channels = 0x000Fu;
            if (setUp(m, q).status != QVX_OK)
                return;
            // Four channels make 8-word frames, so 1000 frames are 8000 words.
            std::vector<uint32_t> words(8 * 1000);
            received = acquire(m, words, 1000);
        });
        worker.join();
        QCOMPARE(received.load(), int64_t(8000));
        QCOMPARE(QVXM_Close(&m), QVX_OK);
    }
};

QTEST_GUILESS_MAIN(TestQvxModule)
#include "tst_qvxmodule.moc"
