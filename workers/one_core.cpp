// The crew on a host without threads (a web page without shared memory):
// one core, so the reader always decodes on the calling thread, and reads
// its files in order through their streams.
#include "workers/lay_in_order.h"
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

void CrewFinish(TCrew*) {}

int CrewLay(TCrew*, const TLaidPieces* work, std::int64_t start, std::int64_t* reached) {
    return LayInOrder(work, start, reached);
}

bool CrewLaid(TCrew*, int) {
    return true;
}

void CrewAwaitLaid(TCrew*, int) {}

void CrewSettle(TCrew*) {}

void CrewWindDown(TCrew*) {}

void StopCrew(TCrew*) {}

// Files are read in order through their stream alone.
std::int64_t ReadAt(std::FILE*, std::int64_t, void*, std::int64_t) {
    return -1;
}

} // namespace platform
