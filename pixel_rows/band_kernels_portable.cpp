// Processors the band filter has no vector loops for: the plain ones.
#include "pixel_rows/band_kernels.h"

namespace pixel_rows {

int BandKernelsHere(const BandKernels* sets[kMaxBandKernels]) {
    sets[0] = &kPlainBandKernels;
    return 1;
}

} // namespace pixel_rows
