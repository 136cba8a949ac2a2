/*
 * Helper threads sleep until a round of numbered jobs is handed out, then share it with the
 * calling thread, each taking the next number from an atomic counter. A round runs from CrewStart
 * to CrewFinish, which must come before the next CrewStart because jobs are taken without the
 * lock. Within a round, jobs can do part of their work in order by waiting for a turn and passing
 * it on.
 */
#include "workers/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace platform {

struct TCrew {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    std::uint64_t round = 0; // one more for each list of jobs handed out
    bool stop = false;
    void (*job)(void*, int) = nullptr;
    void* context = nullptr;
    int count = 0;
    std::atomic<int> next{0}; // the next job to take
    std::atomic<int> turn{0}; // the job whose turn it is
    int busy = 0;             // threads still on this round's jobs
};

namespace {

// The counter runs past the count, once for each thread: 3 jobs shared by 2 helpers and the caller
// leave it at 6.
void TakeJobs(TCrew* crew) {
    for (int i = crew->next.fetch_add(1); i < crew->count; i = crew->next.fetch_add(1)) {
        crew->job(crew->context, i);
    }
}

void Work(TCrew* crew) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(crew->lock);
            // Comparing round numbers lets a helper that was not yet waiting when the notice came
            // still find the new round.
            crew->wake.wait(hold, [&] { return crew->stop || crew->round != seen; });
            if (crew->stop) {
                return;
            }
            seen = crew->round;
        }
        TakeJobs(crew);
        std::lock_guard<std::mutex> hold(crew->lock);
        if (--crew->busy == 0) {
            crew->finished.notify_all();
        }
    }
}

} // namespace

int CoresToUse() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = CPU_COUNT(&set);
    }
#endif
    // An unknown core count, reported as 0, becomes 1; 16 becomes 8.
    return std::clamp(cores, 1, 8);
}

TCrew* StartCrew(int helpers) {
    auto* crew = new TCrew;
    for (int i = 0; i < helpers; ++i) {
        try {
            crew->threads.emplace_back(Work, crew);
        } catch (const std::system_error&) {
            break; // the host gave no more threads; work with those there are
        }
    }
    if (crew->threads.empty()) {
        delete crew;
        return nullptr;
    }
    return crew;
}

void CrewStart(TCrew* crew, int count, void (*job)(void*, int), void* context) {
    {
        std::lock_guard<std::mutex> hold(crew->lock);
        crew->job = job;
        crew->context = context;
        crew->count = count;
        crew->next.store(0);
        crew->turn.store(0);
        // A helper that wakes too late to get a job is counted too, so CrewFinish returns only
        // once all have left the round.
        crew->busy = static_cast<int>(crew->threads.size());
        ++crew->round;
    }
    crew->wake.notify_all();
}

void CrewWaitTurn(TCrew* crew, int index) {
    // A turn lasts a few additions: waiting is cheaper than sleeping.
    while (crew->turn.load(std::memory_order_acquire) != index) {
        std::this_thread::yield();
    }
}

void CrewPassTurn(TCrew* crew, int index) {
    // Release pairs with the acquire in CrewWaitTurn: what job 0 wrote before passing its turn is
    // visible to job 1.
    crew->turn.store(index + 1, std::memory_order_release);
}

void CrewFinish(TCrew* crew) {
    TakeJobs(crew);
    std::unique_lock<std::mutex> hold(crew->lock);
    crew->finished.wait(hold, [&] { return crew->busy == 0; });
}

void StopCrew(TCrew* crew) {
    if (crew == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(crew->lock);
        // Set under the lock, so a helper about to sleep cannot miss it.
        crew->stop = true;
    }
    crew->wake.notify_all();
    for (std::thread& t : crew->threads) {
        t.join();
    }
    delete crew;
}

} // namespace platform
