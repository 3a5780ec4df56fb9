// The recording table and file without a window: each field as the panels print it (per kind
// and input range), the same row as CSV and as JSON, a file that a spreadsheet reads, a new
// name beside an existing file, and every failure reported with the file's name.
#include "ModuleContext.h"
#include "ReadingRecorder.h"
#include "RecordingTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(TFrameReadings)
Q_DECLARE_METATYPE(RecordingRun)

namespace {

const QDateTime Start(QDate(2025, 1, 31), QTime(14, 5, 7, 123));
const QString StartText = QStringLiteral("2025-01-31 14:05:07.123");

// Channel 1 DC on 35 mV, channel 2 AC on 70 mV, channel 6 AC on 35 mV; channel 4 is off.
RecordingRun MixedRun(const char *method)
{
    RecordingRun run;
    run.CrateSerial = QStringLiteral("QVX-2301");
    run.Slot = 2;
    run.ModuleSerial = QStringLiteral("QVXM-0210457");
    run.FirmwareVersion = QStringLiteral("312");
    run.AdcRate = QStringLiteral("20000.0000");
    run.FrameRate = 6666.666666666667;
    run.SupplyCurrent = QStringLiteral("7.00");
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
        QTest::addColumn<RecordingRun>("run");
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
        RecordingRun zero = MixedRun("sum");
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
        QFETCH(RecordingRun, run);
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

    // The file: UTF-8 with a byte-order mark, CRLF lines, the description, a blank line, the
    // titles, then one row per frame with as many fields as there are titles.
    void fileThatASpreadsheetReads()
    {
        QTemporaryDir dir;
        ReadingRecorder recorder;
        const RecordingRun run = MixedRun("fft");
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
                              "Сила тока питания датчиков, мА;7.00", "Метод расчёта;fft", "Тип амплитуды;rms",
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

    // Each way a file fails: the message names the file, nothing throws, and what was written
    // before stays in the file.
    void failuresNameTheFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("folder without write permission") << "permission";
        QTest::newRow("folder gone") << "gone";
        QTest::newRow("folder is a file") << "file";
        QTest::newRow("disk full after two rows") << "full";
    }
    void failuresNameTheFile()
    {
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("records"));
        const QString expectedPath = QDir(folder).filePath(RecordingFileName(QStringLiteral("QVXM-0210457"), Start));
        ReadingRecorder recorder;
        if (failure == QLatin1String("permission")) {
            QVERIFY(rectest::MakeReadOnlyFolder(folder));
            rectest::WithoutFileOverride powerless;
            QVERIFY(!rectest::CanCreateIn(folder));
            const QString message = recorder.Open(folder, MixedRun("fft"), Start);
            QVERIFY2(message.startsWith(RecordingCreateFailure(expectedPath)), qPrintable(message));
        } else if (failure == QLatin1String("gone") || failure == QLatin1String("file")) {
            if (failure == QLatin1String("file")) {
                QFile file(folder);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            const QString message = recorder.Open(folder, MixedRun("fft"), Start);
            QVERIFY2(message.startsWith(RecordingCreateFailure(expectedPath)), qPrintable(message));
        } else {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(recorder.Open(folder, MixedRun("fft"), Start), QString());
            for (int f = 0; f < 2; ++f)
                QCOMPARE(recorder.Write(MixedFrame(true), Start), QString());
            const qint64 written = QFileInfo(expectedPath).size();
            QString message;
            {
                rectest::FileSizeLimit limit(rlim_t(written + 10));
                QVERIFY(limit.ok());
                message = recorder.Write(MixedFrame(true), Start);
            }
            QVERIFY2(message.startsWith(RecordingWriteFailure(expectedPath)), qPrintable(message));
            QCOMPARE(recorder.FramesWritten(), 2u);
            // The rows before the failure are whole; at most the failed one is cut.
            const QString text = ReadAll(expectedPath);
            const qsizetype end = text.lastIndexOf(QStringLiteral("\r\n"));
            QVERIFY(text.left(end).split(QStringLiteral("\r\n")).last().startsWith(StartText + QStringLiteral(";2;")));
            QVERIFY(text.size() - end - 2 < text.left(end).split(QStringLiteral("\r\n")).last().size());
        }
        QVERIFY(!recorder.IsOpen());
        QVERIFY(!recorder.Write(MixedFrame(true), Start).isEmpty());
    }

    // The description takes the module's place, identity and the run's settings from the
    // module context as the discovery leaves it.
    void runDescribedFromTheModule()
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
        module.Qvxm.FrameRate = 20833.333333;
        TAcquisitionRequest request;
        request.SingleChannelRateText = QStringLiteral(" 20833.3333");
        request.MultiChannelRateText = QStringLiteral(" 20000.0000");
        request.CurrentText = QStringLiteral("     7.00");
        request.CalcMethod = QStringLiteral("nonsense");
        request.AmplitudeType = QStringLiteral("amp");
        TFrameReadings frame;
        frame.Enabled[4] = true;
        frame.Method[4] = 1;
        frame.Range[4] = 1;
        const RecordingRun run = DescribeRun(module, request, frame, {});
        QCOMPARE(run.CrateSerial, QStringLiteral("QVX-2417"));
        QCOMPARE(run.Slot, 7);
        QCOMPARE(run.ModuleSerial, QStringLiteral("QVXM-0221003"));
        QCOMPARE(run.FirmwareVersion, QStringLiteral("315"));
        // One channel: the single-channel rate; a method the run did not know was computed as "sum".
        QCOMPARE(run.AdcRate, QStringLiteral("20833.3333"));
        QCOMPARE(run.SupplyCurrent, QStringLiteral("7.00"));
        QCOMPARE(run.CalcMethod, QStringLiteral("sum"));
        QCOMPARE(run.AmplitudeType, QStringLiteral("amp"));
        QCOMPARE(run.Enabled, frame.Enabled);
    }
};

QTEST_GUILESS_MAIN(TestReadingRecorder)
#include "tst_readingrecorder.moc"
