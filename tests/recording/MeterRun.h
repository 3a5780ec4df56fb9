#pragma once

// qvxm_meter run to its end while this thread serves its events (an in-process simulator answers
// on it): the exit code (-1 when it did not start, end or exit normally), stdout's lines and stderr.

#include <QProcess>
#include <QStringList>
#include <QTest>

namespace metertest {

struct Result {
    int exitCode = -1;
    QStringList out;
    QString err;
};

inline Result RunMeter(const QStringList &arguments, const QString &program = QStringLiteral(QVXM_METER))
{
    QProcess meter;
    meter.start(program, arguments);
    Result result;
    if (!meter.waitForStarted(10000)
        || !QTest::qWaitFor([&] { return meter.state() == QProcess::NotRunning; }, 60000)) {
        meter.kill();
        meter.waitForFinished();
        return result;
    }
    result.exitCode = meter.exitStatus() == QProcess::NormalExit ? meter.exitCode() : -1;
    result.out = QString::fromUtf8(meter.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(meter.readAllStandardError());
    return result;
}

} // namespace metertest
