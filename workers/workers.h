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

// Takes on the jobs still waiting, then waits until all have finished.
void CrewFinish(TCrew* crew);

// Ends the crew's threads and releases it; null is accepted.
void StopCrew(TCrew* crew);

} // namespace platform
