// A row reaches the file whole or not at all: the writer under every way a write can fail
// (a system write put in its place), the cause of each failure in Russian, and qvxm_meter
// printing into a file on a disk that fills up, into /dev/full and under a file-size limit.
#include "IniFile.h"
#include "MultimeterTestSupport.h"
#include "RecordingTestSupport.h"
#include "StoredSettings.h"
#include "WholeRowWriter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

using namespace mmtest;

namespace {

const QByteArray FirstRow = "2025-01-31 14:05:07.123;1;5.3500;7.0711\n";
const QByteArray SecondRow = "2025-01-31 14:05:08.023;2;5.3502;21.2133\n";

// What the system write does in turn: n > 0 takes at most n bytes, 0 takes nothing, a negative
// value fails with that errno; past the script every write takes all it is given.
struct ScriptedWrite {
    QList<int> script;
    int calls = 0;
    ssize_t operator()(int fd, const void *data, std::size_t size)
    {
        const int step = calls < script.size() ? script[calls] : int(size);
        ++calls;
        if (step < 0) {
            errno = -step;
            return -1;
        }
        return ::write(fd, data, std::min(size, std::size_t(step)));
    }
};

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every line ends with its line break and has as many fields as the first.
bool WholeLines(const QByteArray &text, int *count = nullptr)
{
    if (!text.isEmpty() && !text.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines.mid(0, lines.size() - 1))
        if (line.count(';') != lines.first().count(';'))
            return false;
    if (count)
        *count = int(lines.size()) - 1;
    return true;
}

struct MeterResult {
    int exitCode = -1;
    QString err;
};

// qvxm_meter with its stdout going to `stdoutPath`, started through `shell` when not empty
// (a shell command that ends in exec "$0" "$@").
MeterResult RunMeter(const QStringList &arguments, const QString &stdoutPath, const QString &shell = {})
{
    QProcess meter;
    meter.setStandardOutputFile(stdoutPath, QIODevice::Truncate);
    if (shell.isEmpty())
        meter.start(QStringLiteral(QVXM_METER), arguments);
    else
        meter.start(QStringLiteral("/bin/sh"), QStringList{"-c", shell, QStringLiteral(QVXM_METER)} + arguments);
    MeterResult result;
    // The simulator answers on threads of its own; the wait only has to be long enough.
    if (!meter.waitForStarted(10000) || !meter.waitForFinished(120000)) {
        meter.kill();
        meter.waitForFinished();
        return result;
    }
    result.exitCode = meter.exitStatus() == QProcess::NormalExit ? meter.exitCode() : -1;
    result.err = QString::fromUtf8(meter.readAllStandardError());
    return result;
}

} // namespace

class TestWholeRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // After a row that failed the file holds the rows before it and nothing else, and the next
    // row lands right after them; a row that goes through in pieces is one whole row.
    void rowWholeOrNotAtAll_data()
    {
        QTest::addColumn<QList<int>>("script");
        QTest::addColumn<bool>("append");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("cutBack");
        QTest::newRow("disk full in the middle of a row") << QList<int>{19, -ENOSPC} << false << ENOSPC << true;
        QTest::newRow("disk full, opened for appending") << QList<int>{19, -ENOSPC} << true << ENOSPC << true;
        QTest::newRow("file-size limit after a few bytes") << QList<int>{3, -EFBIG} << false << EFBIG << true;
        QTest::newRow("nothing of the row taken") << QList<int>{-ENOSPC} << false << ENOSPC << false;
        QTest::newRow("write takes nothing and says nothing") << QList<int>{5, 0} << false << EIO << true;
        QTest::newRow("interrupted, then taken in pieces") << QList<int>{-EINTR, 7, 7, -EINTR} << false << 0 << false;
    }
    void rowWholeOrNotAtAll()
    {
        QFETCH(QList<int>, script);
        QFETCH(bool, append);
        QFETCH(int, error);
        QFETCH(bool, cutBack);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rows.csv"));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | (append ? O_APPEND : 0), 0644);
        QVERIFY(fd >= 0);
        ScriptedWrite scripted{{}, 0};
        WholeRowWriter writer(
            fd, [&scripted](int to, const void *data, std::size_t size) { return scripted(to, data, size); });
        QVERIFY(writer.Append(FirstRow));
        scripted.script = script;
        scripted.calls = 0;
        QCOMPARE(writer.Append(SecondRow), error == 0);
        QCOMPARE(writer.Error(), error);
        QCOMPARE(writer.RowCutBack(), cutBack);
        QVERIFY(!writer.FragmentLeft());
        QCOMPARE(Contents(path), error == 0 ? FirstRow + SecondRow : FirstRow);
        if (error != 0)
            QCOMPARE(writer.AfterFailure(),
                     cutBack ? QStringLiteral("Неполная строка удалена: файл кончается "
                                              "последней целой строкой.")
                             : QStringLiteral("Файл кончается последней целой строкой."));
        // The file goes on where its last whole row ends, without a gap.
        QVERIFY(writer.Append(FirstRow));
        QCOMPARE(Contents(path), (error == 0 ? FirstRow + SecondRow : FirstRow) + FirstRow);
        ::close(fd);
    }

    // What cannot be cut back is said, not hidden: a pipe keeps the fragment, and a file that
    // was deleted (or its folder) takes no more rows.
    void fragmentOrFileGoneIsSaid()
    {
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        bool first = true;
        WholeRowWriter piped(ends[1], [&first](int to, const void *data, std::size_t size) -> ssize_t {
            if (std::exchange(first, false))
                return ::write(to, data, std::min<std::size_t>(size, 4));
            errno = EPIPE;
            return -1;
        });
        QVERIFY(!piped.Append(SecondRow));
        QCOMPARE(piped.Error(), EPIPE);
        QVERIFY(piped.FragmentLeft());
        QCOMPARE(piped.AfterFailure(), QStringLiteral("Последняя выведенная строка неполная!"));
        QCOMPARE(WholeRowWriter::RegularFilePath(ends[1]), QString());
        ::close(ends[0]);
        ::close(ends[1]);

        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("records"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/rows.csv");
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        WholeRowWriter writer(fd);
        QVERIFY(writer.Append(FirstRow));
        QCOMPARE(WholeRowWriter::RegularFilePath(fd), path);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(!writer.Append(SecondRow));
        QCOMPARE(writer.Error(), ENOENT);
        QCOMPARE(FileErrorCause(writer.Error()), QStringLiteral("папка не найдена или удалена"));
        QCOMPARE(writer.AfterFailure(), QString());
        ::close(fd);
    }

    void causesInRussian_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no space left") << ENOSPC << "на диске нет свободного места";
        QTest::newRow("no permission") << EACCES << "нет прав на запись";
        QTest::newRow("operation not permitted") << EPERM << "нет прав на запись";
        QTest::newRow("folder gone") << ENOENT << "папка не найдена или удалена";
        QTest::newRow("folder is a file") << ENOTDIR << "на месте папки — файл";
        QTest::newRow("read-only file system") << EROFS << "файловая система доступна только для чтения";
        QTest::newRow("file-size limit") << EFBIG << "файл достиг предельного размера";
        QTest::newRow("quota") << EDQUOT << "исчерпана дисковая квота";
        QTest::newRow("reader gone") << EPIPE << "принимающая программа закрыла канал";
        // An error without a text of its own still names its number, and the system's text.
        QTest::newRow("any other") << ENOTCONN
                                   << QStringLiteral("системная ошибка %1 (%2)")
                                          .arg(ENOTCONN)
                                          .arg(QString::fromLocal8Bit(std::strerror(ENOTCONN)));
    }
    void causesInRussian()
    {
        QFETCH(int, error);
        QFETCH(QString, cause);
        QCOMPARE(FileErrorCause(error), cause);
    }

    // qvxm_meter > file on a disk that fills up: the file holds whole rows only, the meter says
    // why it stopped, naming the file, and exits 6.
    void meterOnAFullDisk_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("named");
        QTest::newRow("a 16 KiB tmpfs with 10 KiB used") << "tmpfs"
                                                         << "на диске нет свободного места" << true;
        QTest::newRow("file-size limit") << "limit"
                                         << "файл достиг предельного размера" << true;
        QTest::newRow("/dev/full") << "/dev/full"
                                   << "на диске нет свободного места" << false;
    }
    void meterOnAFullDisk()
    {
        QFETCH(QString, where);
        QFETCH(QString, cause);
        QFETCH(bool, named);
        Sim sim;
        QVERIFY(sim.ok());
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
        {
            IniFile ini(settings);
            WriteDefaultApplicationSettings(ini);
            WriteDefaultModuleSettings(ini);
            ini.Flush();
        }
        std::unique_ptr<rectest::SmallTmpfs> disk;
        QString out = dir.filePath(QStringLiteral("run.csv"));
        QString shell;
        if (where == QLatin1String("tmpfs")) {
            const QString mountPoint = dir.filePath(QStringLiteral("disk"));
            QVERIFY(QDir().mkpath(mountPoint));
            disk = std::make_unique<rectest::SmallTmpfs>(mountPoint, 16, 10);
            if (!disk->ok())
                QSKIP(qPrintable(disk->reason()));
            out = mountPoint + QStringLiteral("/run.csv");
        } else if (where == QLatin1String("limit")) {
            // Ignored signals stay ignored across exec: the limit shows as a failed write.
            shell = QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"");
        } else {
            out = where;
        }
        const MeterResult result =
            RunMeter({"--port", QString::number(sim->port()), "--settings", settings, "--frames", "200"}, out, shell);
        QCOMPARE(result.exitCode, 6);
        const QString said = named
            ? QStringLiteral("не могу вывести показания в файл '%1' (стандартный вывод): %2").arg(out, cause)
            : QStringLiteral("не могу вывести показания в стандартный вывод: ") + cause;
        QVERIFY2(result.err.contains(said), qPrintable(result.err));
        if (!named)
            return;
        QVERIFY2(result.err.contains(QStringLiteral("файл кончается последней целой строкой")), qPrintable(result.err));
        int lines = 0;
        const QByteArray text = Contents(out);
        QVERIFY2(WholeLines(text, &lines), text.right(200).constData());
        // The titles and at least one frame went in before the disk was full.
        QVERIFY2(lines >= 2 && lines < 201, qPrintable(QString::number(lines)));
        QVERIFY(!sim->moduleStats(Crate, Slot).open);
    }
};

QTEST_GUILESS_MAIN(TestWholeRows)
#include "tst_wholerows.moc"
