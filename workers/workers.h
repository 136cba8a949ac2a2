// The host's other cores, for the reader to share a large picture's
// decoding out over: a crew of threads that take work from a common list.
// The PC has one core; this is the host's gift to it.
//
// Nothing waits on a thread that has not started its work: the calling
// thread works too, and whatever is not yet taken is taken by whoever is
// free first. So on a busy host, whose scheduler may leave the crew's
// threads waiting for a core, the work is done at least as fast as by the
// calling thread alone; only work a thread has begun is waited for.
#pragma once

#include <cstdint>

namespace platform {

// Threads worth running at once: the cores this process may run on, at
// most 8 (more only add memory traffic on a machine shared with others).
int CoresToUse();

struct TCrew;

// Starts `helpers` threads that wait for work. Null if no thread could be
// started.
TCrew* StartCrew(int helpers);

// Hands out job(context, 0) ... job(context, count - 1) to the crew's
// threads and returns at once. The jobs may run in any order.
void CrewStart(TCrew* crew, int count, void (*job)(void* context, int index), void* context);

// Takes on the jobs not yet taken, then waits until those taken by the
// crew have finished.
void CrewFinish(TCrew* crew);

// Pieces laid end to end in one output: a piece's place is where the
// pieces before it end, and its length is found only by going through it.
// The crew measures pieces ahead (`measure`: the piece's length) and fills
// those whose place is known (`fill` with its place and length); the
// calling thread fills the first piece whose place is known but not its
// length in one go (`fillInOrder` with its place: returns its length), so
// when no helper gets a core it does all the work once, as one thread
// would. A piece that would reach `end` is not filled, nor any after it,
// unless in order: `fillInOrder` returns -1 for the one that reaches it.
// The side job (the next input made ready) is done by the calling thread
// first: its input may go where an earlier laying's was, once CrewLaid
// says that laying's steps have all finished.
inline constexpr int kMostLaidPieces = 1024;
// Layings whose steps may be under way at once: CrewLay waits for the
// steps of the laying kLayingsAtOnce before its own to finish.
inline constexpr int kLayingsAtOnce = 8;
struct TLaidPieces {
    int count; // at most kMostLaidPieces
    std::int64_t end;
    void* context;
    void (*side)(void* context); // null: none
    std::int64_t (*measure)(void* context, int index);
    void (*fill)(void* context, int index, std::int64_t at, std::int64_t length);
    std::int64_t (*fillInOrder)(void* context, int index, std::int64_t at);
};

// Lays the pieces from place `start` on and does the side job; returns the
// first piece not filled (`count` if none) and through `reached` its place
// (where the last piece ends if none) once every piece before it is filled
// or being filled: the pieces the crew is still filling, and its measures,
// go on while the caller moves on (so `context` must outlive them: until
// CrewLaid says so, or StopCrew). A null crew: all on the calling thread,
// in order.
int CrewLay(TCrew* crew, const TLaidPieces* work, std::int64_t start, std::int64_t* reached);

// Whether every step of a laying CrewLay has returned from has finished;
// the layings are numbered from 0 in the order they were laid on the
// crew. Null is accepted: true.
bool CrewLaid(TCrew* crew, int laying);

// Waits until CrewLaid(crew, laying).
void CrewAwaitLaid(TCrew* crew, int laying);

// Waits until every step of every laying has finished; null is accepted.
void CrewSettle(TCrew* crew);

// No work will be given after this: each of the crew's threads ends as
// soon as it finds no step left, while the caller goes on, so that
// StopCrew seldom waits for a thread to be given a core just to end;
// null is accepted.
void CrewWindDown(TCrew* crew);

// Ends the crew's threads (winding it down, and waiting for every step, as
// CrewSettle does) and releases it; null is accepted.
void StopCrew(TCrew* crew);

} // namespace platform
