#include "workers/workers.h"

#include "workers/lay_in_order.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <iterator>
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

// One laying of pieces. kLayingsAtOnce take turns, so that the steps of
// one may go on while the caller starts the next ones.
struct TLaying {
    TLaidPieces work{};
    int number = -1;     // of the layings on the crew, counted from 0
    int running = 0;     // its steps under way
    int declined = 0;    // the first piece not to fill; the count if none
    int frontier = 0;    // the first piece whose length is not known
    int fillCursor = 0;  // no measured piece below it waits for its fill
    int nextMeasure = 0; // no free piece below it
    TPieceState state[kMostLaidPieces];
    std::int64_t length[kMostLaidPieces];
    std::int64_t at[kMostLaidPieces + 1]; // known up to the frontier's
};

// One step of work, handed out under the crew's lock and done outside it,
// with what it needs copied.
struct TStep {
    enum Kind : std::uint8_t { None, Job, Measure, Fill, FillInOrder } kind = None;
    int laying = 0; // for a piece: which of the layings
    int index = 0;
    std::int64_t at = 0;
    std::int64_t length = 0;
    TLaidPieces work{};
    void (*job)(void*, int) = nullptr;
    void* context = nullptr;
};

} // namespace

// Everything here is read and changed under `lock`; the steps are done
// outside it.
struct TCrew {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable wake;     // helpers: there may be work
    std::condition_variable finished; // the caller: a step has finished
    bool stop = false;
    int idle = 0;    // helpers waiting for work
    int waiting = 0; // callers waiting for a step to finish
    // Numbered jobs (CrewStart).
    void (*job)(void*, int) = nullptr;
    void* context = nullptr;
    int jobs = 0;
    int nextJob = 0;
    int jobsRunning = 0;
    // The layings; `current` is the one pieces are taken from, -1 when
    // none is (the caller is not in CrewLay).
    TLaying layings[kLayingsAtOnce];
    int current = -1;
    int started = 0; // layings begun
};

namespace {

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Takes the lock, trying for a while before sleeping on it: it is held
// for a few instructions at a time, and on a busy host a thread put to
// sleep waits for the scheduler to give it a core again, far longer than
// the holder keeps it.
void Take(std::unique_lock<std::mutex>& hold) {
    for (int i = 0; i < 2000; ++i) {
        if (hold.try_lock()) {
            return;
        }
        Pause();
    }
    hold.lock();
}

std::unique_lock<std::mutex> Hold(TCrew* c) {
    std::unique_lock<std::mutex> hold(c->lock, std::defer_lock);
    Take(hold);
    return hold;
}

// Looks for `done` a while, the lock let go between looks: true if it
// came. A thread that sleeps on a busy host gives its core up to another
// process and waits for the scheduler to give it one again, far longer
// than a step takes a thread that has a core.
template <class Done> bool Watch(std::unique_lock<std::mutex>& hold, Done done) {
    for (int look = 0; look < 50; ++look) {
        if (done()) {
            return true;
        }
        hold.unlock();
        for (int i = 0; i < 64; ++i) {
            Pause();
        }
        Take(hold);
    }
    return done();
}

// Waits for `done`, the lock let go meanwhile: watching for it a while,
// then asleep.
template <class Done> void WaitFor(TCrew* c, std::unique_lock<std::mutex>& hold, Done done) {
    if (Watch(hold, done)) {
        return;
    }
    ++c->waiting;
    c->finished.wait(hold, done);
    --c->waiting;
}

int Needed(const TLaying* l) {
    return std::min(l->work.count, l->declined);
}

// Moves the frontier past the pieces whose lengths are now known, giving
// each next one its place; a piece placed so that it reaches the end is
// the first not to fill. True if it moved.
bool Advance(TLaying* l) {
    const int before = l->frontier;
    while (l->frontier < l->work.count && l->length[l->frontier] >= 0) {
        const int k = l->frontier;
        if (l->at[k] + l->length[k] >= l->work.end) {
            l->declined = std::min(l->declined, k);
        }
        l->at[k + 1] = l->at[k] + l->length[k];
        ++l->frontier;
    }
    return l->frontier != before;
}

// The next step for a helper, or for the caller: numbered jobs first; then
// a measured piece whose place is known; then, for the caller, the piece
// at the frontier in one go if no one is measuring it; then the next free
// piece to measure; and last, for the caller, the piece at the frontier
// taken from the helper still measuring it (the caller never waits for a
// step it could do itself).
TStep TakeStep(TCrew* c, bool caller) {
    TStep s;
    if (c->nextJob < c->jobs) {
        s.kind = TStep::Job;
        s.index = c->nextJob++;
        s.job = c->job;
        s.context = c->context;
        ++c->jobsRunning;
        return s;
    }
    if (c->current < 0) {
        return s;
    }
    TLaying* l = &c->layings[c->current];
    const int needed = Needed(l);
    const int placed = std::min(l->frontier, needed);
    while (l->fillCursor < placed && l->state[l->fillCursor] != TPieceState::Measured) {
        ++l->fillCursor;
    }
    if (l->fillCursor < placed) {
        s.kind = TStep::Fill;
        s.index = l->fillCursor++;
        s.at = l->at[s.index];
        s.length = l->length[s.index];
        l->state[s.index] = TPieceState::Filling;
    } else if (caller && l->frontier < needed && l->state[l->frontier] == TPieceState::Free) {
        s.kind = TStep::FillInOrder;
    } else {
        l->nextMeasure = std::max(l->nextMeasure, l->frontier);
        while (l->nextMeasure < needed && l->state[l->nextMeasure] != TPieceState::Free) {
            ++l->nextMeasure;
        }
        if (l->nextMeasure < needed) {
            s.kind = TStep::Measure;
            s.index = l->nextMeasure++;
            l->state[s.index] = TPieceState::Measuring;
        } else if (caller && l->frontier < needed) {
            // Only the piece a helper is measuring is left: the caller
            // need not wait for it.
            s.kind = TStep::FillInOrder;
        }
    }
    if (s.kind == TStep::FillInOrder) {
        s.index = l->frontier;
        s.at = l->at[s.index];
        l->state[s.index] = TPieceState::Filling;
    }
    if (s.kind != TStep::None) {
        s.laying = c->current;
        s.work = l->work;
        ++l->running;
    }
    return s;
}

// Does the step, the lock let go meanwhile.
void DoStep(TCrew* c, const TStep& s, std::unique_lock<std::mutex>& hold) {
    hold.unlock();
    std::int64_t result = 0;
    switch (s.kind) {
    case TStep::Job:
        s.job(s.context, s.index);
        break;
    case TStep::Measure:
        result = s.work.measure(s.work.context, s.index);
        break;
    case TStep::Fill:
        s.work.fill(s.work.context, s.index, s.at, s.length);
        break;
    case TStep::FillInOrder:
        result = s.work.fillInOrder(s.work.context, s.index, s.at);
        break;
    case TStep::None:
        break;
    }
    Take(hold);
    if (s.kind == TStep::Job) {
        --c->jobsRunning;
        if (c->waiting > 0) {
            c->finished.notify_all();
        }
        return;
    }
    TLaying* l = &c->layings[s.laying];
    bool moved = false;
    switch (s.kind) {
    case TStep::Measure:
        // Unless the caller took the piece over meanwhile.
        if (l->state[s.index] == TPieceState::Measuring) {
            l->state[s.index] = TPieceState::Measured;
            l->length[s.index] = result;
            moved = Advance(l);
        }
        break;
    case TStep::Fill:
        l->state[s.index] = TPieceState::Settled;
        break;
    case TStep::FillInOrder:
        l->state[s.index] = TPieceState::Settled;
        if (result < 0) {
            l->declined = std::min(l->declined, s.index);
        } else {
            l->length[s.index] = result;
            moved = Advance(l);
        }
        break;
    case TStep::Job:
    case TStep::None:
        break;
    }
    --l->running;
    if (moved && c->idle > 0) {
        c->wake.notify_all(); // measured pieces may now have their places
    }
    if (c->waiting > 0) {
        c->finished.notify_all();
    }
}

// Steps until the crew is wound down and none is left.
void Work(TCrew* c) {
    std::unique_lock<std::mutex> hold = Hold(c);
    for (;;) {
        TStep s = TakeStep(c, false);
        if (s.kind != TStep::None) {
            DoStep(c, s, hold);
        } else if (c->stop) {
            return;
        } else {
            ++c->idle;
            c->wake.wait(hold);
            --c->idle;
        }
    }
}

// Whether the laying's steps have all finished: those of a laying whose
// place a later one has taken had (CrewLay waited for them).
bool Laid(const TCrew* c, int laying) {
    const TLaying* l = &c->layings[laying % kLayingsAtOnce];
    return l->number != laying || l->running == 0;
}

// Steps for the caller until none is left.
void TakeAllSteps(TCrew* c, std::unique_lock<std::mutex>& hold) {
    for (TStep s = TakeStep(c, true); s.kind != TStep::None; s = TakeStep(c, true)) {
        DoStep(c, s, hold);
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
        crew->jobs = count;
        crew->nextJob = 0;
    }
    crew->wake.notify_all();
}

void CrewFinish(TCrew* crew) {
    std::unique_lock<std::mutex> hold = Hold(crew);
    TakeAllSteps(crew, hold);
    WaitFor(crew, hold, [&] { return crew->jobsRunning == 0; });
    crew->jobs = 0;
    crew->nextJob = 0;
}

int CrewLay(TCrew* crew, const TLaidPieces* work, std::int64_t start, std::int64_t* reached) {
    if (crew == nullptr) {
        return LayInOrder(work, start, reached);
    }
    std::unique_lock<std::mutex> hold = Hold(crew);
    const int number = crew->started++;
    TLaying* l = &crew->layings[number % kLayingsAtOnce];
    // The laying kLayingsAtOnce before used this one's place: its last
    // steps must have finished (a helper the system has stopped in the
    // middle of a piece through the whole of the layings between).
    WaitFor(crew, hold, [&] { return l->running == 0; });
    l->work = *work;
    l->number = number;
    l->declined = work->count;
    l->frontier = 0;
    l->fillCursor = 0;
    l->nextMeasure = 0;
    std::fill_n(l->state, work->count, TPieceState::Free);
    std::fill_n(l->length, work->count, std::int64_t{-1});
    l->at[0] = start;
    crew->current = number % kLayingsAtOnce;
    crew->wake.notify_all();
    // The side job's input usually goes where that of the laying two
    // before this one was: it is done as soon as that laying's last steps
    // have finished (at once, unless a helper the system has stopped in
    // the middle of a piece holds them up), or once the caller has no step
    // left, whatever holds them up.
    bool sideDone = work->side == nullptr;
    auto doSide = [&] {
        hold.unlock();
        work->side(work->context);
        Take(hold);
        sideDone = true;
    };
    for (;;) {
        if (!sideDone && (number < 2 || Laid(crew, number - 2))) {
            doSide();
        }
        TStep s = TakeStep(crew, true);
        if (s.kind != TStep::None) {
            DoStep(crew, s, hold);
        } else if (sideDone) {
            break;
        } else {
            doSide();
        }
    }
    // Every piece is placed (its place known) up to the first not filled.
    const int declined = Needed(l);
    *reached = l->at[std::min(declined, l->frontier)];
    crew->current = -1;
    return declined;
}

bool CrewLaid(TCrew* crew, int laying) {
    if (crew == nullptr) {
        return true;
    }
    std::unique_lock<std::mutex> hold = Hold(crew);
    return Laid(crew, laying);
}

void CrewAwaitLaid(TCrew* crew, int laying) {
    if (crew == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> hold = Hold(crew);
    WaitFor(crew, hold, [&] { return Laid(crew, laying); });
}

void CrewSettle(TCrew* crew) {
    if (crew == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> hold = Hold(crew);
    WaitFor(crew, hold, [&] {
        return crew->jobsRunning == 0 &&
               std::all_of(std::begin(crew->layings), std::end(crew->layings),
                           [](const TLaying& l) { return l.running == 0; });
    });
}

void CrewWindDown(TCrew* crew) {
    if (crew == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(crew->lock);
        crew->stop = true;
    }
    crew->wake.notify_all();
}

void StopCrew(TCrew* crew) {
    if (crew == nullptr) {
        return;
    }
    CrewWindDown(crew);
    CrewSettle(crew);
    // Threads left alive to end on their own were tried: the process's
    // next work on its memory (unmapping, first writes) is slower beside
    // them, more than the wait for them to be given a core.
    for (std::thread& t : crew->threads) {
        t.join();
    }
    delete crew;
}

} // namespace platform
