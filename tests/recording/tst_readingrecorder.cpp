// The recording table and file without a window: each field as the panels print it (per kind
// and input range), the same row as CSV and as JSON, a file that a spreadsheet reads, a new
// name beside an existing file, every failure reported with the file's name, the run's plan that
// all of it is formatted from, and the recorder on its own thread, whose full queue costs rows
// only with one message.
#include "ModuleContext.h"
#include "ReadingRecorder.h"
#include "RecordingReceiver.h"
#include "RecordingTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

Q_DECLARE_METATYPE(TFrameReadings)
Q_DECLARE_METATYPE(TRunPlan)

namespace {

const QDateTime Start(QDate(2025, 1, 31), QTime(14, 5, 7, 123));
const QString StartText = QStringLiteral("2025-01-31 14:05:07.123");

// Channel 1 DC on 35 mV, channel 2 AC on 70 mV, channel 6 AC on 35 mV; channel 4 is off.
TRunPlan MixedRun(const char *method)
{
    TRunPlan run;
    run.CrateSerial = QStringLiteral("QVX-2301");
    run.Slot = 2;
    run.ModuleSerial = QStringLiteral("QVXM-0210457");
    run.FirmwareVersion = QStringLiteral("312");
    run.AdcRate = 20000.0;
    run.FrameRate = 6666.666666666667;
    run.SupplyCurrent = 6.9995512;
    run.CalcMethod = QString::fromLatin1(method);
    run.AmplitudeType = QStringLiteral("rms");
    run.Enabled[0] = run.Enabled[1] = run.Enabled[5] = true;
    run.Method = {0, 1, 0, 1, 0, 1};
    run.Range = {0, 1, 0, 0, 0, 0};
    // DC 2 and 8 places, AC 3 and 6, frequency 1 and 5, by input range 35 / 70 mV.
    run.Precisions = {{{2, 8}, {3, 6}, {1, 5}}};
    return run;
}

TFrameReadings MixedFrame(bool spectral)
{
    TFrameReadings frame;
    frame.Spectral = spectral;
    frame.Enabled[0] = frame.Enabled[1] = frame.Enabled[5] = true;
    frame.Readings[0].DcValue = 0.0012345;
    frame.Readings[1].AcValue = 0.0070710678;
    frame.Readings[1].Frequency = spectral ? 50.0 : 0.0;
    frame.Readings[5].AcValue = std::numeric_limits<double>::quiet_NaN();
    frame.Readings[5].Frequency = spectral ? 1234.5 : 0.0;
    frame.Overload[1] = true;
    return frame;
}

QString ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestReadingRecorder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One frame in both forms: the fields as the panels print them, "--------" in CSV and null
    // in JSON for a value that is not a number.
    void rowsAsThePanelsPrint_data()
    {
        QTest::addColumn<TRunPlan>("run");
        QTest::addColumn<TFrameReadings>("frame");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("fft: a frequency for each AC channel")
            << MixedRun("fft") << MixedFrame(true)
            << QStringList{"time",       "frame",  "ch1_mV",  "ch1_overload", "ch2_mV",
                           "ch2_kHz",    "ch2_overload", "ch6_mV", "ch6_kHz", "ch6_overload"}
            << QStringList{StartText, "7", "1.23", "0", "7.071068", "0.05000", "1", "--------", "1.2", "0"};
        QTest::newRow("sum: no frequency column")
            << MixedRun("sum") << MixedFrame(false)
            << QStringList{"time", "frame", "ch1_mV", "ch1_overload", "ch2_mV", "ch2_overload", "ch6_mV", "ch6_overload"}
            << QStringList{StartText, "7", "1.23", "0", "7.071068", "1", "--------", "0"};
        TRunPlan zero = MixedRun("sum");
        zero.Precisions[0][0] = 0;
        TFrameReadings tiny = MixedFrame(false);
        tiny.Readings[0].DcValue = -0.0000004;
        tiny.Readings[5].AcValue = 0.0000123456;
        tiny.Overload = {true, false, false, false, false, true};
        QTest::newRow("no decimals, a negative value that rounds to zero")
            << zero << tiny
            << QStringList{"time", "frame", "ch1_mV", "ch1_overload", "ch2_mV", "ch2_overload", "ch6_mV", "ch6_overload"}
            << QStringList{StartText, "7", "0", "1", "7.071068", "0", "0.012", "1"};
    }
    void rowsAsThePanelsPrint()
    {
        QFETCH(TRunPlan, run);
        QFETCH(TFrameReadings, frame);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, fields);

        const RecordingTable csv(run, RecordingFormat::Csv);
        QCOMPARE(csv.Row(frame, 7, Start), fields.join(QLatin1Char(';')).toUtf8() + '\n');
        QCOMPARE(QString::fromUtf8(csv.TitleLine()).count(QLatin1Char(';')), keys.size() - 1);

        const QByteArray line = RecordingTable(run, RecordingFormat::Jsonl).Row(frame, 7, Start);
        QVERIFY(line.endsWith('\n') && line.count('\n') == 1);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + line));
        QCOMPARE(object.keys().size(), keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QJsonValue value = object.value(keys[i]);
            if (i == 0)
                QCOMPARE(value.toString(), fields[i]);
            else if (fields[i] == QLatin1String("--------"))
                QVERIFY2(value.isNull(), qPrintable(keys[i]));
            else
                QCOMPARE(value.toDouble(), fields[i].toDouble());
        }
    }

    // Channels with a sensor: their values in the units after every mV and kHz column, in the
    // digits of the mV scaled by the factor, AC without the offset; the units in the titles, in
    // the JSON rows (escaped) and, with each line, in the description. A channel that is off
    // gets no column, whatever its sensor.
    void sensorColumns()
    {
        TRunPlan run = MixedRun("fft");
        run.Sensors[0] = {true, QStringLiteral("Сила"), QStringLiteral("к\"Н\\"), SensorScaling::Sheet, {2.0, 1.0}};
        run.Sensors[1] = {true, QString(), QStringLiteral("бар"), SensorScaling::Factor, {-10.0, 5.0}};
        run.Sensors[3] = {true, QStringLiteral("выкл"), QStringLiteral("x"), SensorScaling::Factor, {1.0, 0.0}};
        const TFrameReadings frame = MixedFrame(true);

        const RecordingTable csv(run, RecordingFormat::Csv);
        // 2 × 1.2345 + 1 with the 2 places of its mV; |-10| × 7.0710678 with 6 - 1 places.
        QCOMPARE(csv.Row(frame, 7, Start),
                 StartText.toUtf8() + ";7;1.23;0;7.071068;0.05000;1;--------;1.2;0;3.47;70.71068\n");
        QVERIFY(csv.TitleLine().endsWith(
            QStringLiteral(";Канал 6, перегрузка;\"Канал 1: Сила, к\"\"Н\\\";Канал 2: датчик, бар\n").toUtf8()));
        const QStringList description = QString::fromUtf8(csv.Description(Start)).split(QLatin1Char('\n'));
        const qsizetype head = description.indexOf(
            QStringLiteral("Датчик канала;Название;Единица;Способ;Множитель, ед./мВ;Смещение, ед."));
        QVERIFY(head > 0);
        QCOMPARE(description.mid(head + 1, 3),
                 (QStringList{"1;Сила;\"к\"\"Н\\\";паспорт;2;1", "2;;бар;множитель;-10;5", ""}));

        const QByteArray line = RecordingTable(run, RecordingFormat::Jsonl).Row(frame, 7, Start);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + line));
        QCOMPARE(object.value("ch1_value").toDouble(), 3.47);
        QCOMPARE(object.value("ch1_unit").toString(), QStringLiteral("к\"Н\\"));
        QCOMPARE(object.value("ch2_value").toDouble(), 70.71068);
        QCOMPARE(object.value("ch2_unit").toString(), QStringLiteral("бар"));
        QCOMPARE(object.value("ch1_mV").toDouble(), 1.23);
        QVERIFY(!object.contains("ch4_value") && !object.contains("ch4_unit") && !object.contains("ch6_value"));
        QCOMPARE(object.size(), 7 + 3 + 4); // with the overload flags of the three channels
    }

    // The file: UTF-8 with a byte-order mark, CRLF lines, the description, a blank line, the
    // titles, then one row per frame with as many fields as there are titles.
    void fileThatASpreadsheetReads()
    {
        QTemporaryDir dir;
        ReadingRecorder recorder;
        const TRunPlan run = MixedRun("fft");
        QCOMPARE(recorder.Open(dir.path(), run, Start), QString());
        QCOMPARE(QFileInfo(recorder.FilePath()).fileName(), QStringLiteral("QVXM-0210457_2025-01-31_14-05-07.csv"));
        for (int f = 0; f < 3; ++f)
            QCOMPARE(recorder.Write(MixedFrame(true), Start.addMSecs(900 * f)), QString());
        QCOMPARE(recorder.FramesWritten(), 3u);
        // Each row is in the file as soon as it is written, before the file is closed.
        QFile file(recorder.FilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.last(), QString()); // the last row ends with its line break
        QCOMPARE(lines.mid(0, 12),
                 (QStringList{"Показания модуля QVXM", "Начало записи;" + StartText, "Крейт;QVX-2301", "Слот;2",
                              "Серийный номер модуля;QVXM-0210457", "Версия микропрограммы;312",
                              "Частота преобразований АЦП, Гц;20000.0000", "Частота отсчётов канала, Гц;6666.6667",
                              "Сила тока питания датчиков, мА;6.99955", "Метод расчёта;fft", "Тип амплитуды;rms",
                              "Канал;Предел измерений, мВ;Режим измерений"}));
        QCOMPARE(lines.mid(12, 5),
                 (QStringList{"1;35;DC", "2;70;AC", "6;35;AC", "",
                              "Время;Кадр;Канал 1, мВ;Канал 1, перегрузка;Канал 2, мВ;Канал 2, кГц;"
                              "Канал 2, перегрузка;Канал 6, мВ;Канал 6, кГц;Канал 6, перегрузка"}));
        const QStringList rows = lines.mid(17, 3);
        for (int f = 0; f < 3; ++f) {
            const QStringList fields = rows[f].split(QLatin1Char(';'));
            QCOMPARE(fields.size(), 10);
            QCOMPARE(fields[1], QString::number(f + 1));
            QCOMPARE(fields[2], QStringLiteral("1.23"));
            QCOMPARE(fields.mid(3), (QStringList{"0", "7.071068", "0.05000", "1", "--------", "1.2", "0"}));
        }
        QCOMPARE(lines.size(), 21);
        recorder.Close();
        QVERIFY(!recorder.IsOpen());
    }

    // A file of the same name is never written over: the next name is taken, "_2", "_3" ...
    void existingFileIsKept()
    {
        QTemporaryDir dir;
        const QString taken = dir.filePath(RecordingFileName(QStringLiteral("QVXM-0210457"), Start));
        {
            QFile file(taken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("an earlier recording\n");
        }
        ReadingRecorder first;
        QCOMPARE(first.Open(dir.path(), MixedRun("fft"), Start), QString());
        QCOMPARE(QFileInfo(first.FilePath()).fileName(), QStringLiteral("QVXM-0210457_2025-01-31_14-05-07_2.csv"));
        ReadingRecorder second;
        QCOMPARE(second.Open(dir.path(), MixedRun("fft"), Start), QString());
        QCOMPARE(QFileInfo(second.FilePath()).fileName(), QStringLiteral("QVXM-0210457_2025-01-31_14-05-07_3.csv"));
        QCOMPARE(ReadAll(taken), QStringLiteral("an earlier recording\n"));
    }

    // A serial number with characters that a file name cannot hold still gives one.
    void fileNameFromAnySerial()
    {
        QCOMPARE(RecordingFileName(QStringLiteral("A/B: ё*"), Start, 1),
                 QStringLiteral("A_B_____2025-01-31_14-05-07.csv"));
        QCOMPARE(RecordingFileName(QString(), Start, 4), QStringLiteral("QVXM_2025-01-31_14-05-07_4.csv"));
    }

    // Each way a file fails: the message names the file and the cause in Russian, nothing
    // throws, and the file ends with the last whole row written before the failure.
    void failuresNameTheFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("cause");
        QTest::newRow("folder without write permission") << "permission"
                                                         << "нет прав на запись";
        QTest::newRow("folder gone") << "gone"
                                     << "папка не найдена или удалена";
        QTest::newRow("folder is a file") << "file"
                                          << "на месте папки — файл";
        QTest::newRow("file-size limit within the description") << "head"
                                                                << "файл достиг предельного размера";
        QTest::newRow("file-size limit after two rows") << "limit"
                                                        << "файл достиг предельного размера";
        QTest::newRow("a 16 KiB tmpfs with 10 KiB used") << "tmpfs"
                                                         << "на диске нет свободного места";
    }
    void failuresNameTheFile()
    {
        QFETCH(QString, failure);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("records"));
        const QString expectedPath = QDir(folder).filePath(RecordingFileName(QStringLiteral("QVXM-0210457"), Start));
        const QString reason = QStringLiteral("\nПричина: ") + cause + QLatin1Char('.');
        ReadingRecorder recorder;
        std::unique_ptr<rectest::SmallTmpfs> disk;
        if (failure == QLatin1String("permission")) {
            QVERIFY(rectest::MakeReadOnlyFolder(folder));
            rectest::WithoutFileOverride powerless;
            QVERIFY(!rectest::CanCreateIn(folder));
            const QString message = recorder.Open(folder, MixedRun("fft"), Start);
            QCOMPARE(message, RecordingCreateFailure(expectedPath) + reason);
        } else if (failure == QLatin1String("gone") || failure == QLatin1String("file")) {
            if (failure == QLatin1String("file")) {
                QFile file(folder);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            const QString message = recorder.Open(folder, MixedRun("fft"), Start);
            QCOMPARE(message, RecordingCreateFailure(expectedPath) + reason);
        } else if (failure == QLatin1String("head")) {
            QVERIFY(QDir().mkpath(folder));
            QString message;
            {
                rectest::FileSizeLimit limit(100);
                QVERIFY(limit.ok());
                message = recorder.Open(folder, MixedRun("fft"), Start);
            }
            // A file without a single reading is not left behind.
            QCOMPARE(message,
                     RecordingWriteFailure(expectedPath) + reason
                         + QStringLiteral("\nФайл удалён: в нём не было ни одной строки показаний."));
            QVERIFY(!QFileInfo::exists(expectedPath));
        } else {
            QVERIFY(QDir().mkpath(folder));
            if (failure == QLatin1String("tmpfs")) {
                disk = std::make_unique<rectest::SmallTmpfs>(folder, 16, 10);
                if (!disk->ok())
                    QSKIP(qPrintable(disk->reason()));
            }
            QCOMPARE(recorder.Open(folder, MixedRun("fft"), Start), QString());
            for (int f = 0; f < 2; ++f)
                QCOMPARE(recorder.Write(MixedFrame(true), Start), QString());
            QString message;
            {
                // A limit that the next row crosses in its middle; the tmpfs fills up by itself.
                rectest::FileSizeLimit limit(
                    failure == QLatin1String("limit") ? rlim_t(QFileInfo(expectedPath).size() + 10) : RLIM_INFINITY);
                QVERIFY(limit.ok());
                for (int f = 0; f < 1000 && message.isEmpty(); ++f)
                    message = recorder.Write(MixedFrame(true), Start);
            }
            QVERIFY2(message.startsWith(RecordingWriteFailure(expectedPath) + reason + QLatin1Char('\n')),
                     qPrintable(message));
            QVERIFY2(message.endsWith(QStringLiteral("файл кончается последней целой строкой.")), qPrintable(message));
            // Every row in the file is whole, and they are the rows the recorder counted.
            const QStringList lines = ReadAll(expectedPath).split(QStringLiteral("\r\n"));
            QCOMPARE(lines.last(), QString());
            const QStringList rows = lines.mid(17, lines.size() - 18);
            QCOMPARE(rows.size(), qsizetype(recorder.FramesWritten()));
            QVERIFY(rows.size() >= 2);
            // Time, frame, then per shown channel its voltage, frequency and overload columns.
            for (const QString &row : rows)
                QCOMPARE(row.split(QLatin1Char(';')).size(), 10);
            QVERIFY(
                rows.last().startsWith(StartText + QLatin1Char(';') + QString::number(rows.size()) + QLatin1Char(';')));
        }
        QVERIFY(!recorder.IsOpen());
        QVERIFY(!recorder.Write(MixedFrame(true), Start).isEmpty());
    }

    // The plan takes the module's place and identity from the module context as the discovery
    // leaves it, the rate and current as the module realised them, the method the run computes
    // with; the description formats it.
    void planOfTheRun()
    {
        TModuleContext module;
        module.QvxmCrateCount = 1;
        qstrncpy(module.QvxmCrateSerials[0].data(), "QVX-2417", 16);
        module.QvxmModuleCount[0] = 2;
        module.QvxmSlots[0] = {3, 7};
        module.SelectedCrate = 0;
        module.SelectedModule[0] = 1;
        qstrncpy(module.Qvxm.ModuleSerial, "QVXM-0221003", 16);
        module.Qvxm.FirmwareVersion = 315;
        TAcquisitionRequest request;
        request.Enabled[4] = request.Enabled[9] = true;
        request.Method[4] = 1;
        request.Range[4] = 1;
        request.SingleChannelRate = 20833.3333;
        request.AmplitudeType = QStringLiteral("amp");
        request.CalcMethod = QStringLiteral("nonsense");
        request.Precisions = {{{2, 8}, {3, 6}, {1, 5}}};
        TFrameGeometry geometry;
        geometry.ChannelPos[4] = 0;
        geometry.ActiveChannels = 1;
        geometry.CalcMethod = QStringLiteral("sum"); // a method the run did not know
        geometry.FrameRate = 20833.333333333332;
        geometry.AdcRate = 20833.3333;
        geometry.RealisedAdcRate = 20833.333333333332;
        geometry.RealisedCurrent = 14.004567;
        geometry.SamplesPerChannel = 20833;
        geometry.TotalValues = 20833;
        const TRunPlan plan = MakeRunPlan(module, request, geometry);
        QCOMPARE(plan.CrateSerial, QStringLiteral("QVX-2417"));
        QCOMPARE(plan.Slot, 7);
        QCOMPARE(plan.ModuleSerial, QStringLiteral("QVXM-0221003"));
        QCOMPARE(plan.FirmwareVersion, QStringLiteral("315"));
        QCOMPARE(plan.AdcRate, geometry.RealisedAdcRate);
        QCOMPARE(plan.SupplyCurrent, geometry.RealisedCurrent);
        QCOMPARE(plan.CalcMethod, QStringLiteral("sum"));
        QCOMPARE(plan.AmplitudeType, QStringLiteral("amp"));
        // A channel counts as in the run by its frame position, whatever the request said.
        QCOMPARE(plan.Enabled[4], true);
        QCOMPARE(plan.Enabled[9], false);
        QCOMPARE(plan.Method, request.Method);
        QCOMPARE(plan.Precisions, request.Precisions);
        QCOMPARE(plan.FrameTimeMs, geometry.AcquisitionTimeMs());

        const QStringList description =
            QString::fromUtf8(RecordingTable(plan, RecordingFormat::Csv).Description(Start)).split(QLatin1Char('\n'));
        for (const char *line : {"Крейт;QVX-2417", "Слот;7", "Частота преобразований АЦП, Гц;20833.3333",
                                 "Сила тока питания датчиков, мА;14.00457", "Метод расчёта;sum", "5;70;AC"})
            QVERIFY2(description.contains(QString::fromUtf8(line)), line);
        QVERIFY(!description.contains(QStringLiteral("10;35;DC")));
    }

    // The recorder behind its queue, with a disk that does not answer while three frames come
    // in and a queue of two: one message naming the bound, the two frames it holds are written
    // once the disk answers, the file is closed, and nothing more is recorded until it is
    // switched on again.
    void fullQueueReportsOnce()
    {
        QTemporaryDir dir;
        RecordingReceiver recorder(2);
        QStringList opened;
        QStringList closed;
        QStringList failures;
        QObject::connect(
            &recorder, &RecordingReceiver::FileOpened, this, [&](const QString &path) { opened << path; },
            Qt::QueuedConnection);
        QObject::connect(
            &recorder, &RecordingReceiver::FileClosed, this, [&](const QString &path) { closed << path; },
            Qt::QueuedConnection);
        QObject::connect(
            &recorder, &RecordingReceiver::Failed, this, [&](const QString &message) { failures << message; },
            Qt::QueuedConnection);
        TQueuedReceiver &queue = recorder.Receiver();
        queue.RunBegins(MixedRun("fft"));
        recorder.SwitchOn(dir.path());
        std::atomic<bool> diskStalled{true};
        queue.Post([&] {
            while (diskStalled)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        for (std::uint64_t f = 1; f <= 5; ++f) {
            TRunFrame frame;
            frame.Number = f;
            frame.Time = Start.addSecs(qint64(f));
            frame.Readings = MixedFrame(true);
            queue.FrameArrived(frame);
        }
        queue.RunEnds({});
        QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 5000));
        QCOMPARE(failures, QStringList{RecordingQueueFull(QString(), 2)});
        diskStalled = false;
        QVERIFY(QTest::qWaitFor([&] { return !closed.isEmpty(); }, 5000));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(closed, opened);
        const QStringList rows = ReadAll(opened[0]).split(QStringLiteral("\r\n")).mid(17);
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[0].startsWith(QStringLiteral("2025-01-31 14:05:08.123;1;")));
        QVERIFY(rows[1].startsWith(QStringLiteral("2025-01-31 14:05:09.123;2;")));
        QCOMPARE(rows[2], QString());

        // Off after the failure: the next run writes nothing until switched on again.
        TRunFrame frame;
        frame.Number = 1;
        frame.Time = Start.addSecs(60);
        frame.Readings = MixedFrame(true);
        queue.RunBegins(MixedRun("fft"));
        queue.FrameArrived(frame);
        recorder.SwitchOn(dir.path());
        frame.Number = 2;
        queue.FrameArrived(frame);
        queue.RunEnds({});
        QVERIFY(QTest::qWaitFor([&] { return closed.size() == 2; }, 5000));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        QCOMPARE(ReadAll(opened[1]).split(QStringLiteral("\r\n")).mid(17).size(), 2);
        QCOMPARE(failures.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestReadingRecorder)
#include "tst_readingrecorder.moc"
