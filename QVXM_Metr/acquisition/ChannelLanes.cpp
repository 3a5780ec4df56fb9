/*
 * Spreads one round of indexed work over the calling thread and helper threads, all coordinated
 * under one mutex. Run opens a round by bumping the round counter and waking the helpers. Each
 * lane then repeatedly claims the next index with Take and reports back with Finished. Run finally
 * closes the round and waits until no call is running. Take checks the round number, so a helper
 * that wakes late cannot take an index of a newer round with an older job pointer.
 */
#include "ChannelLanes.h"

#include <system_error>

TChannelLanes::TChannelLanes(int lanes)
{
    // Lane 0 is the caller, so lanes = 4 tries to start helpers 1 to 3; the first start that fails
    // stops further starts.
    for (int lane = 1; lane < lanes; ++lane) {
        try {
            helpers.emplace_back(&TChannelLanes::Helper, this, lane);
        } catch (const std::system_error &) {
            // No thread to be had: the lanes already started do the work.
            break;
        }
    }
}

TChannelLanes::~TChannelLanes()
{
    {
        const std::lock_guard lock(mutex);
        // Set under the mutex so that no helper can miss it between checking its wait predicate
        // and going to sleep.
        quit = true;
    }
    wake.notify_all();
    for (std::thread &helper : helpers)
        helper.join();
}

int TChannelLanes::Take(std::uint64_t ofRound)
{
    const std::lock_guard lock(mutex);
    // -1 for a lane whose round was superseded, a round closed by a false result or by Run, or a
    // round whose indices are all handed out.
    if (ofRound != round || !open || next >= count)
        return -1;
    ++running;
    return next++;
}

void TChannelLanes::Finished(bool goOn)
{
    bool last = false;
    {
        const std::lock_guard lock(mutex);
        if (!goOn)
            open = false;
        // Whether this was the last running call is decided under the lock; the caller is woken
        // only after unlocking.
        last = --running == 0;
    }
    if (last)
        idle.notify_all();
}

void TChannelLanes::Run(int indices, const Work &job)
{
    std::uint64_t current = 0;
    {
        const std::lock_guard lock(mutex);
        work = &job;
        count = indices;
        next = 0;
        open = true;
        // Everything the helpers read is set before the counter moves, all under the lock, so a
        // woken helper sees a consistent round.
        current = ++round;
    }
    wake.notify_all();
    for (int index = Take(current); index >= 0; index = Take(current))
        Finished(job(0, index));
    // A helper that wakes up from here on finds the round closed and takes nothing.
    std::unique_lock lock(mutex);
    // Closing first stops new calls from starting; the wait then covers only calls that helpers
    // had already begun, and only after that is the job pointer dropped.
    open = false;
    idle.wait(lock, [this] { return running == 0; });
    work = nullptr;
}

void TChannelLanes::Helper(int lane)
{
    std::uint64_t seen = 0;
    for (;;) {
        const Work *job = nullptr;
        std::uint64_t current = 0;
        {
            std::unique_lock lock(mutex);
            // `seen` keeps a helper from re-entering a round it has already worked through, and a
            // round already closed does not wake it.
            wake.wait(lock, [&] { return quit || (round != seen && open); });
            if (quit)
                return;
            seen = current = round;
            job = work;
        }
        for (int index = Take(current); index >= 0; index = Take(current))
            Finished((*job)(lane, index));
    }
}
