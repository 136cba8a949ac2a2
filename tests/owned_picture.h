// A loaded picture that releases itself with FreePCX, for the tests.
#pragma once

#include "pcx/pcx.h"

#include <memory>

struct PcxDeleter {
    void operator()(TPCX* p) const { FreePCX(p); }
};
using Picture = std::unique_ptr<TPCX, PcxDeleter>;
