/*
 * Classifies a picture by its header's bits per pixel and plane count alone; no pixels are read.
 */
#include "convert/kind.h"

TPCXKind PCXKind(const TPCXHeader* h) {
    const int bits = h->BitsPerPixel;
    const int planes = h->NPlanes;
    if (bits == 8 && planes == 1) {
        return kAlreadyIndexed;
    }
    if (planes == 1 && (bits == 1 || bits == 2 || bits == 4)) {
        return kPacked;
    }
    if (bits == 1 && planes >= 2 && planes <= 4) {
        return kBitPlanes;
    }
    if (bits == 8 && (planes == 3 || planes == 4)) {
        return kTrueColour;
    }
    if (bits == 24 && planes == 1) {
        return kTrueColourBGR;
    }
    // Any other pair lands here, such as 4 bits in 4 planes.
    return kUnknown;
}
