#include "pcx/read_failure.h"

namespace {
thread_local TPCXFailure lastFailure{};
}

const TPCXFailure* LastPCXFailure() {
    return &lastFailure;
}

void SetLastPCXFailure(const TPCXFailure* failure) {
    lastFailure = *failure;
}
