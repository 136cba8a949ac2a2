// CrewLay's work done on the calling thread alone, in order.
#pragma once

#include "workers/workers.h"

namespace platform {

int LayInOrder(const TLaidPieces* work, std::int64_t start, std::int64_t* reached);

} // namespace platform
