#include "workers/workers.h"

#include "workers/lay_in_order.h"

#include <algorithm>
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

namespace {

enum class TPieceState : std::uint8_t { Free, Measuring, Measured, Filling, Settled };

// One step of work, handed out under the crew's lock and done outside it.
struct TStep {
    enum Kind : std::uint8_t { None, Job, Measure, Fill, FillInOrder } kind = None;
    int index = 0;
    std::int64_t at = 0;
    std::int64_t length = 0;
};

} // namespace

// Everything below `lock` is read and changed under it; the steps are done
// outside it.
struct TCrew {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable wake;     // helpers: there may be work
    std::condition_variable finished; // the caller: a step has finished
    bool stop = false;
    int idle = 0;    // helpers waiting for work
    int running = 0; // steps under way
    // Numbered jobs (CrewStart, and the side jobs of a laying).
    void (*job)(void*, int) = nullptr;
    void* context = nullptr;
    int jobs = 0;
    int nextJob = 0;
    // The pieces being laid, while the caller is in CrewLay.
    const TLaidPieces* laid = nullptr;
    int declined = 0;    // the first piece declined; the pieces' count if none
    int frontier = 0;    // the first piece whose length is not known
    int fillCursor = 0;  // no measured piece below it waits for its fill
    int nextMeasure = 0; // no free piece below it
    TPieceState state[kMostLaidPieces];
    std::int64_t length[kMostLaidPieces];
    std::int64_t at[kMostLaidPieces + 1]; // known up to the frontier's
};

namespace {

// The pieces that count: those before the first one declined.
int Needed(const TCrew* c) {
    return std::min(c->laid->count, c->declined);
}

// Moves the frontier past the pieces whose lengths are now known, giving
// each next one its place. True if it moved.
bool Advance(TCrew* c) {
    const int before = c->frontier;
    while (c->frontier < c->laid->count && c->length[c->frontier] >= 0) {
        c->at[c->frontier + 1] = c->at[c->frontier] + c->length[c->frontier];
        ++c->frontier;
    }
    return c->frontier != before;
}

// The next step for a helper, or for the caller: numbered jobs first; then
// a measured piece whose place is known; then, for the caller, the piece
// at the frontier in one go (taken from a helper still measuring it: it
// need not wait), and for a helper the next free piece to measure.
TStep TakeStep(TCrew* c, bool caller) {
    TStep s;
    if (c->nextJob < c->jobs && (caller || c->laid == nullptr)) {
        s.kind = TStep::Job;
        s.index = c->nextJob++;
    } else if (c->laid != nullptr) {
        const int needed = Needed(c);
        const int placed = std::min(c->frontier, needed);
        while (c->fillCursor < placed && c->state[c->fillCursor] != TPieceState::Measured) {
            ++c->fillCursor;
        }
        if (c->fillCursor < placed) {
            s.kind = TStep::Fill;
            s.index = c->fillCursor++;
            s.at = c->at[s.index];
            s.length = c->length[s.index];
            c->state[s.index] = TPieceState::Filling;
        } else if (caller && c->frontier < needed) {
            s.kind = TStep::FillInOrder;
            s.index = c->frontier;
            s.at = c->at[s.index];
            c->state[s.index] = TPieceState::Filling;
        } else if (!caller) {
            c->nextMeasure = std::max(c->nextMeasure, c->frontier);
            while (c->nextMeasure < needed && c->state[c->nextMeasure] != TPieceState::Free) {
                ++c->nextMeasure;
            }
            if (c->nextMeasure < needed) {
                s.kind = TStep::Measure;
                s.index = c->nextMeasure++;
                c->state[s.index] = TPieceState::Measuring;
            }
        }
    }
    if (s.kind != TStep::None) {
        ++c->running;
    }
    return s;
}

// Does the step, the lock let go meanwhile.
void DoStep(TCrew* c, const TStep& s, std::unique_lock<std::mutex>& hold) {
    void (*job)(void*, int) = c->job;
    void* context = c->context;
    const TLaidPieces* laid = c->laid;
    hold.unlock();
    std::int64_t result = 0;
    switch (s.kind) {
    case TStep::Job:
        job(context, s.index);
        break;
    case TStep::Measure:
        result = laid->measure(laid->context, s.index);
        break;
    case TStep::Fill:
        result = laid->fill(laid->context, s.index, s.at, s.length) ? 1 : 0;
        break;
    case TStep::FillInOrder:
        result = laid->fillInOrder(laid->context, s.index, s.at);
        break;
    case TStep::None:
        break;
    }
    hold.lock();
    bool moved = false;
    switch (s.kind) {
    case TStep::Measure:
        // Unless the caller took the piece over meanwhile.
        if (c->state[s.index] == TPieceState::Measuring) {
            c->state[s.index] = TPieceState::Measured;
            c->length[s.index] = result;
            moved = Advance(c);
        }
        break;
    case TStep::Fill:
        c->state[s.index] = TPieceState::Settled;
        if (result == 0) {
            c->declined = std::min(c->declined, s.index);
        }
        break;
    case TStep::FillInOrder:
        c->state[s.index] = TPieceState::Settled;
        if (result < 0) {
            c->declined = std::min(c->declined, s.index);
        } else {
            c->length[s.index] = result;
            moved = Advance(c);
        }
        break;
    case TStep::Job:
    case TStep::None:
        break;
    }
    --c->running;
    if (moved && c->idle > 0) {
        c->wake.notify_all(); // measured pieces may now have their places
    }
    c->finished.notify_one();
}

void Work(TCrew* c) {
    std::unique_lock<std::mutex> hold(c->lock);
    while (!c->stop) {
        TStep s = TakeStep(c, false);
        if (s.kind == TStep::None) {
            ++c->idle;
            c->wake.wait(hold);
            --c->idle;
            continue;
        }
        DoStep(c, s, hold);
    }
}

// The caller's share: steps until none is left, then a wait for those the
// helpers have under way.
void WorkUntilDone(TCrew* c, std::unique_lock<std::mutex>& hold) {
    for (;;) {
        TStep s = TakeStep(c, true);
        if (s.kind != TStep::None) {
            DoStep(c, s, hold);
        } else if (c->running == 0) {
            return;
        } else {
            c->finished.wait(hold);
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
        crew->jobs = count;
        crew->nextJob = 0;
    }
    crew->wake.notify_all();
}

void CrewFinish(TCrew* crew) {
    std::unique_lock<std::mutex> hold(crew->lock);
    WorkUntilDone(crew, hold);
    crew->jobs = 0;
    crew->nextJob = 0;
}

int CrewLay(TCrew* crew, const TLaidPieces* work, std::int64_t start, std::int64_t* reached) {
    if (crew == nullptr) {
        return LayInOrder(work, start, reached);
    }
    std::unique_lock<std::mutex> hold(crew->lock);
    crew->job = work->side;
    crew->context = work->context;
    crew->jobs = work->sideJobs;
    crew->nextJob = 0;
    crew->laid = work;
    crew->declined = work->count;
    crew->frontier = 0;
    crew->fillCursor = 0;
    crew->nextMeasure = 0;
    std::fill_n(crew->state, work->count, TPieceState::Free);
    std::fill_n(crew->length, work->count, std::int64_t{-1});
    crew->at[0] = start;
    crew->wake.notify_all();
    WorkUntilDone(crew, hold);
    const int declined = Needed(crew);
    // Every piece before the first declined one has been placed: its place
    // is known.
    *reached = crew->at[std::min(declined, crew->frontier)];
    crew->laid = nullptr;
    crew->jobs = 0;
    crew->nextJob = 0;
    return declined;
}

void StopCrew(TCrew* crew) {
    if (crew == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(crew->lock);
        crew->stop = true;
    }
    crew->wake.notify_all();
    for (std::thread& t : crew->threads) {
        t.join();
    }
    delete crew;
}

} // namespace platform
