// Processors the band filter has no vector loops for: the plain ones.
#include "thumbnailer/band_kernels.h"

namespace thumbnailer {

int BandKernelsHere(const BandKernels* sets[kMaxBandKernels]) {
    sets[0] = &kPlainBandKernels;
    return 1;
}

} // namespace thumbnailer
