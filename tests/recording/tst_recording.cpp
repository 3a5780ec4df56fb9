// Recording through the window against an in-process simulator: the pop-up menu item after
// the existing ones, the folder asked for and remembered in a section of its own, a file per
// run whose rows are the readings shown, the file's name beside the page tabs, and a failed
// write that gives one message and leaves the measurement running.
#include "MultimeterWindowSupport.h"
#include "ReadingRecorder.h"
#include "RecordingSettings.h"
#include "RecordingSwitch.h"
#include "RecordingTestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

using namespace disctest;
using mmtest::NoValue;

namespace {

const QString FailureCaption = QStringLiteral("ОШИБКА записи показаний!!!");

// Answers the folder dialog with `folder`, or cancels it when `folder` is empty.
class FolderAnswer : public QObject {
public:
    QString folder;
    int asked = 0;
    // Leaves the dialog open until a folder is given.
    void setDelay(bool wait) { waitForFolder = wait; }
    bool delayed() const { return waitForFolder; }
    FolderAnswer()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QLatin1String("RecordingFolderDialog") || !dialog->isVisible())
                return;
            if (waitForFolder && folder.isEmpty())
                return;
            ++asked;
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            // The operator opens the folder and takes it.
            dialog->setDirectory(folder);
            static_cast<QDialog *>(dialog)->accept();
        });
        timer.start();
    }

private:
    QTimer timer;
    bool waitForFolder = false;
};

// The demo module in a window with the default settings, DC on the even channels and AC on
// the odd ones as the demo feeds them, channel 5 off.
struct World : mmtest::World {
    QString settingsPath = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
    FolderAnswer folderAnswer;

    bool startUp()
    {
        if (!mmtest::World::startUp())
            return false;
        wintest::Panel(*form, 4)->ChannelNumberLMDCheckBox->setChecked(false);
        return true;
    }
    QAction *item() const { return form->findChild<QAction *>(QStringLiteral("RecordReadingsMenuItem")); }
    QLabel *label() const { return form->findChild<QLabel *>(QStringLiteral("RecordingFileLabel")); }
    const RecordingSwitch *recording() const { return form->findChild<RecordingSwitch *>(); }
    // The recorder has closed its file: the label names the folder again.
    bool fileClosed() const
    {
        return label()->toolTip().startsWith(QStringLiteral("Показания будут записываться в папку"));
    }
    bool running() const { return !wintest::Context(*form).MultimeterStopped; }
    // Recording switched on with `folder` chosen in the dialog.
    bool recordInto(const QString &folder)
    {
        if (!folderAnswer.delayed())
            folderAnswer.folder = folder;
        item()->trigger();
        return item()->isChecked();
    }
    // A frame shown after this call: channel 1's field is filled again.
    bool nextFrameShown()
    {
        wintest::Panel(*form, 0)->Value1LMDEdit->clear();
        return QTest::qWaitFor([&] { return !wintest::Panel(*form, 0)->Value1LMDEdit->text().isEmpty(); }, 10000);
    }
};

QStringList Lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The data rows: the lines after the line of titles (indexOf matches whole lines).
QStringList Rows(const QString &path)
{
    const QStringList lines = Lines(path);
    const qsizetype titles = lines.indexOf(QRegularExpression(QStringLiteral("Время;Кадр;.*")));
    return titles < 0 ? QStringList() : lines.mid(titles + 1);
}

QStringList CsvFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
}

} // namespace

class TestRecording : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The item comes after every item the menu had, and the rows of a run are the readings the
    // panels showed.
    void recordsWhatIsShown()
    {
        World world;
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        const QList<QAction *> actions = form.findChild<QMenu *>(QStringLiteral("PopupMenu"))->actions();
        QCOMPARE(actions.size(), 12);
        QStringList names;
        for (QAction *action : actions)
            names << action->objectName();
        QCOMPARE(names,
                 (QStringList{"RebootDeviceMenuItem", "BreakLine1", "SaveDefaultSettings", "SaveCurrentSettings",
                              "BreakLine2", "AboutProgram", "BreakLine3", "ApplicationExit", "BreakLine4",
                              "RecordReadingsMenuItem", "ChartWindowMenuItem", "SensorsMenuItem"}));
        QVERIFY(world.item() && world.item()->isCheckable() && !world.item()->isChecked());
        QCOMPARE(world.item()->text(), QStringLiteral("Запись показаний в файл…"));
        QCOMPARE(world.label()->text(), QString());

        // Switching on asks for the folder once and remembers it in a section of its own,
        // leaving every byte of the file before it as it was.
        QFile ini(world.settingsPath);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray before = ini.readAll();
        ini.close();
        const QString folder = world.dir.filePath(QStringLiteral("Записи"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(world.recordInto(folder));
        QCOMPARE(world.folderAnswer.asked, 1);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray after = ini.readAll();
        QVERIFY(after.startsWith(before));
        QCOMPARE(LoadRecordingFolder(IniFile(world.settingsPath)), folder);
        QVERIFY(world.label()->text().startsWith(QStringLiteral("● Запись: ")));

        // Two runs, two files.
        for (int run = 1; run <= 2; ++run) {
            world.start()->click();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QStringList files = CsvFiles(folder);
                    return files.size() == run && Rows(QDir(folder).filePath(files.last())).size() >= 3;
                },
                20000));
            const QString path = QDir(folder).filePath(CsvFiles(folder).last());
            QVERIFY2(world.label()->text().contains(QFileInfo(path).fileName().left(20)),
                     qPrintable(world.label()->text()));
            QCOMPARE(world.label()->toolTip(),
                     QStringLiteral("Показания записываются в файл\n") + QDir::toNativeSeparators(path));
            world.start()->click();
            QVERIFY(QTest::qWaitFor(
                [&] { return !world.running() && wintest::Controller(form).MainThread() == nullptr; }, 10000));
            // The file is written and closed on the recorder's thread, behind the frames it has queued.
            QVERIFY(QTest::qWaitFor([&] { return world.fileClosed(); }, 10000));
            QVERIFY(world.watcher->dialogs.isEmpty());

            const QStringList lines = Lines(path);
            QVERIFY(lines.contains(QStringLiteral("Крейт;QVX-2301")));
            QVERIFY(lines.contains(QStringLiteral("Слот;2")));
            QVERIFY(lines.contains(QStringLiteral("Серийный номер модуля;")
                                   + form.Controls().ModuleSerialNumberLMDLabel->text()));
            QVERIFY(lines.contains(QStringLiteral("Версия микропрограммы;")
                                   + form.Controls().ModuleFirmwareVersionLMDLabel->text()));
            QVERIFY(lines.contains(QStringLiteral("Частота преобразований АЦП, Гц;")
                                   + form.Controls().MultiChannelAdcRateComboBox->currentText().trimmed()));
            QVERIFY(lines.contains(QStringLiteral("Сила тока питания датчиков, мА;")
                                   + form.Controls().CurrentValueLMDComboBox->currentText().trimmed()));
            QVERIFY(lines.contains(QStringLiteral("Метод расчёта;fft")));
            QVERIFY(lines.contains(QStringLiteral("Тип амплитуды;rms")));
            QVERIFY(lines.contains(QStringLiteral("1;70;DC")) && lines.contains(QStringLiteral("2;70;AC")));
            QVERIFY(!lines.contains(QStringLiteral("5;70;DC")));

            // The last row is the frame the panels still show, field for field.
            const QStringList rows = Rows(path);
            QStringList shown;
            for (int c = 0; c < MultimeterChannels; ++c) {
                const TQvxmAdcChannelFrame *panel = wintest::Panel(form, c);
                if (!panel->ChannelNumberLMDCheckBox->isChecked())
                    continue;
                shown << panel->Value1LMDEdit->text();
                if (c % 2 == 1)
                    shown << panel->Value2LMDEdit->text();
                shown << (panel->OverloadShown() ? QStringLiteral("1") : QStringLiteral("0"));
            }
            QCOMPARE(rows.last().split(QLatin1Char(';')).mid(2), shown);
            // Every row: its frame number, a later time, and readings of the scenario.
            const qvxsim::ModuleScenario &module = *world.server->scenario().module(mmtest::Crate, mmtest::Slot);
            QDateTime previous;
            for (qsizetype r = 0; r < rows.size(); ++r) {
                const QStringList fields = rows[r].split(QLatin1Char(';'));
                QCOMPARE(fields.size(), 2 + 15 + 8 + 15);
                QCOMPARE(fields[1], QString::number(r + 1));
                const QDateTime time = QDateTime::fromString(fields[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                QVERIFY(time.isValid() && (r == 0 || time > previous));
                previous = time;
                int field = 2;
                for (int c = 0; c < MultimeterChannels; ++c) {
                    if (c == 4)
                        continue;
                    const double truth = mmtest::truthMv(module, c, c % 2);
                    QVERIFY2(std::fabs(fields[field].toDouble() - truth)
                                 <= mmtest::toleranceMv(module, c, c % 2) + 0.00005,
                             qPrintable(QStringLiteral("row %1 channel %2: %3").arg(r).arg(c + 1).arg(fields[field])));
                    field += 1 + c % 2;
                    // The demo stays within its ranges.
                    QCOMPARE(fields[field], QStringLiteral("0"));
                    ++field;
                }
            }
            QVERIFY(world.label()->text().startsWith(QStringLiteral("● Запись: ")));
        }
        QCOMPARE(world.folderAnswer.asked, 1);

        // Off: the label goes, and a run writes nothing more.
        world.item()->trigger();
        QVERIFY(!world.item()->isChecked());
        QCOMPARE(world.label()->text(), QString());
        world.start()->click();
        QVERIFY(world.nextFrameShown());
        world.start()->click();
        QVERIFY(QTest::qWaitFor([&] { return !world.running() && wintest::Controller(form).MainThread() == nullptr; },
                                10000));
        QCOMPARE(CsvFiles(folder).size(), 2);
    }

    // Switched on while frames come in: nothing is written while the dialog is open, the file
    // starts with the next frame shown as frame 1 and describes the run; switched off, the file
    // is complete and the run goes on.
    void switchedOnAndOffDuringARun()
    {
        World world;
        QVERIFY(world.startUp());
        const QStringList elsewhere = CsvFiles(QDir::currentPath());
        world.start()->click();
        QVERIFY(world.nextFrameShown());
        const QString folder = world.dir.filePath(QStringLiteral("records"));
        QVERIFY(QDir().mkpath(folder));
        // The dialog stays open over a few frames before it is answered.
        world.folderAnswer.folder.clear();
        QTimer::singleShot(2500, &world.folderAnswer, [&] { world.folderAnswer.folder = folder; });
        world.folderAnswer.setDelay(true);
        QVERIFY(world.recordInto(folder));
        QCOMPARE(CsvFiles(QDir::currentPath()), elsewhere);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return CsvFiles(folder).size() == 1 && Rows(QDir(folder).filePath(CsvFiles(folder)[0])).size() >= 2;
            },
            20000));
        const QString path = QDir(folder).filePath(CsvFiles(folder)[0]);
        QVERIFY(Lines(path).contains(QStringLiteral("Метод расчёта;fft")));
        QVERIFY(Lines(path).contains(QStringLiteral("16;70;AC")));
        QVERIFY(Rows(path).first().split(QLatin1Char(';')).value(1) == QStringLiteral("1"));

        world.item()->trigger();
        QCOMPARE(world.label()->text(), QString());
        // A frame queued to the recorder before the switch may still land; none shown after it.
        QVERIFY(world.nextFrameShown());
        const qsizetype rows = Rows(path).size();
        QVERIFY(world.nextFrameShown());
        QVERIFY(world.nextFrameShown());
        QCOMPARE(Rows(path).size(), rows);
        QVERIFY(world.running());
        world.start()->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return !world.running() && wintest::Controller(*world.form).MainThread() == nullptr; }, 10000));
        QVERIFY(world.watcher->dialogs.isEmpty());
    }

    // A cancelled folder dialog leaves recording off.
    void cancelledDialog()
    {
        World world;
        QVERIFY(world.startUp());
        QVERIFY(!world.recordInto(QString()));
        QCOMPARE(world.folderAnswer.asked, 1);
        QCOMPARE(world.label()->text(), QString());
        QCOMPARE(LoadRecordingFolder(IniFile(world.settingsPath)), QString());
    }

    // A file that cannot be made or written: one message naming it and the cause, recording
    // off, the measurement goes on, and a file that was being written ends with a whole row.
    void failedWriteLeavesTheRunGoing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("cause");
        QTest::newRow("folder without write permission") << "permission"
                                                         << "нет прав на запись";
        QTest::newRow("folder gone") << "gone"
                                     << "папка не найдена или удалена";
        QTest::newRow("file-size limit in the middle of a run") << "limit"
                                                                << "файл достиг предельного размера";
        QTest::newRow("a 16 KiB tmpfs with 10 KiB used") << "tmpfs"
                                                         << "на диске нет свободного места";
    }
    void failedWriteLeavesTheRunGoing()
    {
        QFETCH(QString, failure);
        QFETCH(QString, cause);
        // Taken before the window exists: the recorder's thread starts with the powers its
        // creator has then.
        std::unique_ptr<rectest::WithoutFileOverride> powerless;
        if (failure == QLatin1String("permission"))
            powerless = std::make_unique<rectest::WithoutFileOverride>();
        World world;
        QVERIFY(world.startUp());
        const QString folder = world.dir.filePath(QStringLiteral("records"));
        QVERIFY(QDir().mkpath(folder));
        std::unique_ptr<rectest::SmallTmpfs> disk;
        if (failure == QLatin1String("tmpfs")) {
            disk = std::make_unique<rectest::SmallTmpfs>(folder, 16, 10);
            if (!disk->ok())
                QSKIP(qPrintable(disk->reason()));
        }
        QVERIFY(world.recordInto(folder));
        QCOMPARE(world.recording()->Folder(), folder);

        std::unique_ptr<rectest::FileSizeLimit> limit;
        if (failure == QLatin1String("permission")) {
            QVERIFY(rectest::MakeReadOnlyFolder(folder));
            QVERIFY(!rectest::CanCreateIn(folder));
        } else if (failure == QLatin1String("gone")) {
            QVERIFY(QDir(folder).removeRecursively());
        }
        world.start()->click();
        const bool writing = failure == QLatin1String("limit") || failure == QLatin1String("tmpfs");
        QString path;
        if (writing) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return CsvFiles(folder).size() == 1 && Rows(QDir(folder).filePath(CsvFiles(folder)[0])).size() >= 2;
                },
                20000));
            path = QDir(folder).filePath(CsvFiles(folder)[0]);
            if (failure == QLatin1String("limit")) {
                limit = std::make_unique<rectest::FileSizeLimit>(rlim_t(QFileInfo(path).size() + 10));
                QVERIFY(limit->ok());
            }
        }
        QVERIFY(QTest::qWaitFor([&] { return !world.watcher->dialogs.isEmpty(); }, 20000));
        limit.reset();
        powerless.reset();
        const ShownDialog message = world.watcher->dialogs.first();
        QCOMPARE(message.caption, FailureCaption);
        const QString head = writing ? RecordingWriteFailure(path)
                                     : QStringLiteral("Не могу создать файл записи показаний '")
                + QDir::toNativeSeparators(folder) + QLatin1Char('/');
        QVERIFY2(message.text.startsWith(head), qPrintable(message.text));
        QVERIFY2(message.text.contains(QStringLiteral("'!\nПричина: ") + cause + QStringLiteral(".\n")),
                 qPrintable(message.text));
        if (writing)
            QVERIFY2(message.text.contains(QStringLiteral("файл кончается последней целой строкой.\n")),
                     qPrintable(message.text));
        QVERIFY(message.text.endsWith(QStringLiteral("Запись показаний выключена, измерение продолжается.")));
        QVERIFY(!world.item()->isChecked());
        QCOMPARE(world.label()->text(), QString());

        // Frames keep coming, and no second message.
        QVERIFY(world.running());
        QVERIFY(world.nextFrameShown());
        QVERIFY(world.nextFrameShown());
        QCOMPARE(world.watcher->dialogs.size(), 1);
        QVERIFY(world.running());
        world.start()->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return !world.running() && wintest::Controller(*world.form).MainThread() == nullptr; }, 10000));
        if (!writing) {
            QCOMPARE(CsvFiles(folder).size(), 0);
            return;
        }
        // Every row as long as the line of titles, the last one included.
        const QStringList lines = Lines(path);
        const QStringList rows = Rows(path);
        QVERIFY(rows.size() >= 2);
        const qsizetype fields = lines[lines.size() - rows.size() - 1].count(QLatin1Char(';'));
        for (const QString &row : rows)
            QCOMPARE(row.count(QLatin1Char(';')), fields);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("\r\n"));
    }
};

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
