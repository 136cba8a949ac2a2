// The crew on a host without threads (a web page without shared memory):
// one core, so the reader always decodes on the calling thread, and reads
// its files in order through their streams.
#include "workers/read_at.h"
#include "workers/workers.h"

namespace platform {

int CoresToUse() {
    return 1;
}

TCrew* StartCrew(int) {
    return nullptr;
}

void CrewStart(TCrew*, int, void (*)(void*, int), void*) {}

void CrewWaitTurn(TCrew*, int) {}

void CrewPassTurn(TCrew*, int) {}

void CrewFinish(TCrew*) {}

void StopCrew(TCrew*) {}

// Files are read in order through their stream alone.
std::int64_t ReadAt(std::FILE*, std::int64_t, void*, std::int64_t) {
    return -1;
}

} // namespace platform
