// The crew's laying of pieces end to end: every piece needed filled once at
// its place, whatever the number of threads and wherever a piece is
// declined; and no piece waiting on a thread that has stopped in the
// middle of its work.
#include "workers/workers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Pieces of given lengths into an output of `room` places: a piece that
// would reach its end is declined. Records which call filled each piece
// and where.
struct TPieces {
    std::vector<std::int64_t> lengths;
    std::int64_t room;
    std::mutex lock;
    std::vector<int> fills;           // times each piece was filled
    std::vector<std::int64_t> places; // where it was filled
    int sideJobsDone = 0;
    int measured = 0;
    // A helper that is held in its first measure until every piece is
    // filled, as if the system had stopped giving it a core.
    bool holdFirstMeasure = false;
    // Or held until the test opens the gate.
    bool holdUntilOpened = false;
    bool opened = false;
    bool held = false;
    bool released = false;
    std::condition_variable heldNow;
    std::condition_variable allFilled;
    int filled = 0;

    void Filled(int k, std::int64_t at) {
        std::lock_guard<std::mutex> hold(lock);
        ++fills[k];
        places[k] = at;
        ++filled;
        allFilled.notify_all();
    }
};

std::int64_t Measure(void* context, int k) {
    auto* p = static_cast<TPieces*>(context);
    std::unique_lock<std::mutex> hold(p->lock);
    ++p->measured;
    if (p->holdFirstMeasure && !p->held) {
        p->held = true;
        p->heldNow.notify_all();
        // Released once the other threads have filled every piece (or,
        // if they wait on this one instead, after a long while: the test
        // then fails rather than hanging).
        p->released = p->allFilled.wait_for(hold, std::chrono::seconds(60), [&] {
            return p->filled == static_cast<int>(p->lengths.size());
        });
    } else if (p->holdUntilOpened && !p->held) {
        p->held = true;
        p->heldNow.notify_all();
        p->released =
            p->allFilled.wait_for(hold, std::chrono::seconds(60), [&] { return p->opened; });
    }
    return p->lengths[k];
}

void Fill(void* context, int k, std::int64_t at, std::int64_t length) {
    auto* p = static_cast<TPieces*>(context);
    EXPECT_EQ(length, p->lengths[k]);
    EXPECT_LT(at + length, p->room) << "piece " << k << " reaches the end";
    p->Filled(k, at);
}

std::int64_t FillInOrder(void* context, int k, std::int64_t at) {
    auto* p = static_cast<TPieces*>(context);
    if ((p->holdFirstMeasure || p->holdUntilOpened) && k == 0) {
        // The first piece waits until the helper is held in the next.
        std::unique_lock<std::mutex> hold(p->lock);
        p->heldNow.wait_for(hold, std::chrono::seconds(60), [&] { return p->held; });
    }
    if (at + p->lengths[k] >= p->room) {
        return -1;
    }
    p->Filled(k, at);
    return p->lengths[k];
}

void Side(void* context) {
    auto* p = static_cast<TPieces*>(context);
    std::lock_guard<std::mutex> hold(p->lock);
    ++p->sideJobsDone;
}

struct TLaid {
    int declined;
    std::int64_t reached;
};

// Lays the pieces, then waits for the crew's last fills.
TLaid Lay(platform::TCrew* crew, TPieces* p, bool side, std::int64_t start) {
    const int n = static_cast<int>(p->lengths.size());
    p->fills.assign(n, 0);
    p->places.assign(n, -1);
    const platform::TLaidPieces work{n,       p->room, p,          side ? Side : nullptr,
                                     Measure, Fill,    FillInOrder};
    TLaid laid{};
    laid.declined = platform::CrewLay(crew, &work, start, &laid.reached);
    platform::CrewSettle(crew);
    return laid;
}

// What laying the pieces one after another gives.
TLaid InOrder(const TPieces& p, std::int64_t start) {
    std::int64_t at = start;
    for (int k = 0; k < static_cast<int>(p.lengths.size()); ++k) {
        if (at + p.lengths[k] >= p.room) {
            return {k, at};
        }
        at += p.lengths[k];
    }
    return {static_cast<int>(p.lengths.size()), at};
}

void ExpectLaidInOrder(TPieces& p, const TLaid& laid, std::int64_t start, bool side) {
    const TLaid expected = InOrder(p, start);
    EXPECT_EQ(laid.declined, expected.declined);
    EXPECT_EQ(laid.reached, expected.reached);
    EXPECT_EQ(p.sideJobsDone, side ? 1 : 0);
    std::int64_t at = start;
    for (int k = 0; k < static_cast<int>(p.lengths.size()); ++k) {
        if (k < expected.declined) {
            EXPECT_EQ(p.fills[k], 1) << "piece " << k;
            EXPECT_EQ(p.places[k], at) << "piece " << k;
            at += p.lengths[k];
        } else {
            EXPECT_EQ(p.fills[k], 0) << "piece " << k << " is past the end";
        }
    }
}

TEST(CrewOnThreads, LaysEveryPieceOnceAtItsPlace) {
    struct TCase {
        const char* what;
        int helpers;
        int pieces;
        bool side;
        std::int64_t room; // 0: room for all
    };
    const TCase cases[] = {
        {"one piece", 3, 1, false, 0},
        {"many pieces, one helper", 1, 300, true, 0},
        {"many pieces, seven helpers", 7, 1024, true, 0},
        {"the end reached in the middle", 7, 500, true, -1},
        {"the end reached by the first piece", 3, 50, false, 1},
    };
    std::mt19937 random(36);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform::TCrew* crew = platform::StartCrew(c.helpers);
        ASSERT_NE(crew, nullptr);
        for (int round = 0; round < 20; ++round) {
            TPieces p;
            std::int64_t total = 0;
            for (int k = 0; k < c.pieces; ++k) {
                // Lengths of 0 too: a piece may decode to nothing.
                p.lengths.push_back(std::uniform_int_distribution<std::int64_t>(0, 5000)(random));
                total += p.lengths.back();
            }
            p.room = c.room == 0 ? total + 100 + 1 : c.room < 0 ? 100 + total / 2 : c.room;
            const TLaid laid = Lay(crew, &p, c.side, 100);
            ExpectLaidInOrder(p, laid, 100, c.side);
        }
        platform::StopCrew(crew);
    }
}

TEST(CrewOnThreads, NoPieceWaitsOnAThreadStoppedInItsWork) {
    // The one helper stops in the first piece it measures until all are
    // filled: the calling thread fills them all meanwhile, the one held
    // included.
    platform::TCrew* crew = platform::StartCrew(1);
    ASSERT_NE(crew, nullptr);
    TPieces p;
    p.lengths.assign(64, 1000);
    p.room = 1 << 30;
    p.holdFirstMeasure = true;
    const TLaid laid = Lay(crew, &p, false, 0);
    ExpectLaidInOrder(p, laid, 0, false);
    EXPECT_TRUE(p.held);
    EXPECT_TRUE(p.released) << "the pieces waited on the held thread";
    platform::StopCrew(crew);
}

TEST(CrewOnThreads, ALayingIsLaidOnceAThreadStoppedInItsWorkHasFinished) {
    // The input of a laying is not given to the next while the helper held
    // in the middle of a piece may still read it.
    platform::TCrew* crew = platform::StartCrew(1);
    ASSERT_NE(crew, nullptr);
    TPieces p;
    p.lengths.assign(64, 1000);
    p.room = 1 << 30;
    p.holdUntilOpened = true;
    p.fills.assign(64, 0);
    p.places.assign(64, -1);
    const platform::TLaidPieces work{64, p.room, &p, nullptr, Measure, Fill, FillInOrder};
    std::int64_t reached = 0;
    EXPECT_EQ(platform::CrewLay(crew, &work, 0, &reached), 64);
    EXPECT_EQ(reached, 64000);
    EXPECT_TRUE(p.held);
    EXPECT_FALSE(platform::CrewLaid(crew, 0));
    {
        std::lock_guard<std::mutex> hold(p.lock);
        p.opened = true;
        p.allFilled.notify_all();
    }
    platform::CrewAwaitLaid(crew, 0);
    EXPECT_TRUE(platform::CrewLaid(crew, 0));
    EXPECT_TRUE(p.released);
    // The next laying is numbered 1.
    TPieces q;
    q.lengths.assign(8, 10);
    q.room = 1 << 30;
    EXPECT_EQ(Lay(crew, &q, false, 0).declined, 8);
    EXPECT_TRUE(platform::CrewLaid(crew, 1));
    EXPECT_TRUE(platform::CrewLaid(nullptr, 0));
    platform::StopCrew(crew);
}

TEST(CrewOnThreads, NumberedJobsAllRunOnce) {
    platform::TCrew* crew = platform::StartCrew(3);
    ASSERT_NE(crew, nullptr);
    for (int count : {0, 1, 2, 50}) {
        std::vector<int> runs(static_cast<std::size_t>(count), 0);
        platform::CrewStart(
            crew, count,
            [](void* context, int i) { ++(*static_cast<std::vector<int>*>(context))[i]; }, &runs);
        platform::CrewFinish(crew);
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), count);
    }
    platform::StopCrew(crew);
}

TEST(Crew, WithoutThreadsEverythingIsDoneInOrder) {
    TPieces p;
    p.lengths = {5, 0, 7, 9, 3};
    p.room = 20;
    const TLaid laid = Lay(nullptr, &p, true, 1);
    ExpectLaidInOrder(p, laid, 1, true);
    EXPECT_EQ(laid.declined, 3);
    EXPECT_EQ(p.measured, 0);
}

} // namespace
