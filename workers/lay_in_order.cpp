// The laying of pieces on the calling thread alone, in order: for a crew
// that got no thread, and for hosts without threads.
#include "workers/lay_in_order.h"

namespace platform {

int LayInOrder(const TLaidPieces* work, std::int64_t start, std::int64_t* reached) {
    if (work->side != nullptr) {
        work->side(work->context);
    }
    std::int64_t at = start;
    for (int k = 0; k < work->count; ++k) {
        std::int64_t length = work->fillInOrder(work->context, k, at);
        if (length < 0) {
            *reached = at;
            return k;
        }
        at += length;
    }
    *reached = at;
    return work->count;
}

} // namespace platform
