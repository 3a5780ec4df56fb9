// The lanes that share a frame's channels: every index once, a round that a lane ends takes no
// further index, and no call outlives the round.
#include "ChannelLanes.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class TestChannelLanes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyIndexOnce_data()
    {
        QTest::addColumn<int>("lanes");
        QTest::addColumn<int>("count");
        for (int lanes : {1, 2, 3})
            for (int count : {0, 1, 5, 16, 300})
                QTest::addRow("%d lane(s), %d indices", lanes, count) << lanes << count;
    }
    // Many rounds in a row, so that helpers meet rounds that begin and end while they sleep.
    void everyIndexOnce()
    {
        QFETCH(int, lanes);
        QFETCH(int, count);
        TChannelLanes pool(lanes);
        QCOMPARE(pool.Count(), lanes);
        std::vector<int> calls(std::size_t(count) + 1);
        std::vector<int> laneOf(std::size_t(count) + 1);
        for (int round = 0; round < 50; ++round) {
            std::fill(calls.begin(), calls.end(), 0);
            auto work = [&](int lane, int index) {
                ++calls[std::size_t(index)];
                laneOf[std::size_t(index)] = lane;
                return true;
            };
            pool.Run(count, TChannelLanes::Work(work));
            for (int i = 0; i < count; ++i)
                QVERIFY2(calls[std::size_t(i)] == 1, qPrintable(QStringLiteral("round %1 index %2").arg(round).arg(i)));
            QCOMPARE(calls[std::size_t(count)], 0);
            for (int i = 0; i < count; ++i)
                QVERIFY(laneOf[std::size_t(i)] >= 0 && laneOf[std::size_t(i)] < lanes);
        }
    }

    void falseEndsTheRound_data()
    {
        QTest::addColumn<int>("lanes");
        QTest::addColumn<int>("last");
        for (int lanes : {1, 2})
            for (int last : {0, 3, 15})
                QTest::addRow("%d lane(s), ends at %d", lanes, last) << lanes << last;
    }
    // Indices up to the one that ends the round all run, none twice; in one lane none after it
    // (another lane may have taken some before the round ended, however slow the first); and
    // Run returns once every call has returned.
    void falseEndsTheRound()
    {
        QFETCH(int, lanes);
        QFETCH(int, last);
        TChannelLanes pool(lanes);
        constexpr int count = 16;
        std::atomic<int> calls[count] = {};
        std::atomic<int> running{0};
        auto work = [&](int, int index) {
            ++running;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++calls[index];
            --running;
            return index != last;
        };
        pool.Run(count, TChannelLanes::Work(work));
        QCOMPARE(running.load(), 0);
        for (int i = 0; i <= last; ++i)
            QCOMPARE(calls[i].load(), 1);
        for (int i = last + 1; i < count; ++i) {
            QVERIFY(calls[i].load() <= 1);
            if (lanes == 1)
                QCOMPARE(calls[i].load(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestChannelLanes)
#include "tst_channellanes.moc"
