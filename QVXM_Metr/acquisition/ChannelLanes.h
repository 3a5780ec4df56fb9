#pragma once

// The channels of a frame spread over the calling thread and helper threads of the run's own.
// Channels are taken in increasing order, one at a time, by whichever lane is free, so a lane that
// the machine does not schedule simply takes none; the caller waits only for channels that a
// helper has actually begun. Started once per run, idle between frames.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class TChannelLanes {
public:
    // Work on one index in one lane, bool(int lane, int index); false ends the round: no lane
    // takes a further index. Refers to the caller's callable, which outlives the round.
    class Work {
    public:
        template <class F>
        explicit Work(F &callable)
            : object(&callable), call([](void *o, int lane, int index) { return (*static_cast<F *>(o))(lane, index); })
        {
        }
        bool operator()(int lane, int index) const { return call(object, lane, index); }

    private:
        void *object;
        bool (*call)(void *, int, int);
    };

    // `lanes` counts the caller as lane 0; helpers that cannot be started are left out.
    explicit TChannelLanes(int lanes);
    ~TChannelLanes();

    TChannelLanes(const TChannelLanes &) = delete;
    TChannelLanes &operator=(const TChannelLanes &) = delete;

    int Count() const { return 1 + static_cast<int>(helpers.size()); }

    // Calls work(lane, index) for index = 0 .. count-1 in increasing order of taking, each once,
    // until one call returns false; returns when no call is running any more. Whatever a call
    // wrote is visible to the caller afterwards.
    void Run(int count, const Work &work);

private:
    // The next index of the round, or -1 once the round is over for this lane.
    int Take(std::uint64_t round);
    void Finished(bool goOn);
    void Helper(int lane);

    std::mutex mutex;
    std::condition_variable wake; // helpers: a round has begun, or quit
    std::condition_variable idle; // caller: the last running call has returned
    std::uint64_t round = 0;
    bool open = false; // the current round still hands out indices
    bool quit = false;
    const Work *work = nullptr;
    int count = 0;
    int next = 0;
    int running = 0;
    std::vector<std::thread> helpers;
};
