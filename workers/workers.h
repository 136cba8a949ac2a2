// The host's other cores, for the reader to share a large picture's
// decoding out over: a crew of threads that take numbered jobs from a
// common list. The PC has one core; this is the host's gift to it.
#pragma once

namespace platform {

// Threads worth running at once: the cores this process may run on, at
// most 8 (more only add memory traffic on a machine shared with others).
int CoresToUse();

struct TCrew;

// Starts `helpers` threads that wait for jobs. Null if no thread could be
// started.
TCrew* StartCrew(int helpers);

// Hands out job(context, 0) ... job(context, count - 1) to the crew's
// threads and returns at once. The jobs may run in any order.
void CrewStart(TCrew* crew, int count, void (*job)(void* context, int index), void* context);

// For jobs that must each do one step in order (add their part to a
// running sum): job `index` waits in CrewWaitTurn until jobs 0 ... index - 1
// have called CrewPassTurn, then does its step and passes the turn on.
// Every job of the round calls both, once each, in that order. Jobs are
// handed out in order and a thread finishes one before it takes the next,
// so the job whose turn it is is always being run.
void CrewWaitTurn(TCrew* crew, int index);
void CrewPassTurn(TCrew* crew, int index);

// Takes on the jobs still waiting, then waits until all have finished.
void CrewFinish(TCrew* crew);

// Ends the crew's threads and releases it; null is accepted.
void StopCrew(TCrew* crew);

} // namespace platform
