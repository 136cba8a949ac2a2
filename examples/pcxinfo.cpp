// A program of its own that uses the PCX reader and nothing else of the
// viewer: prints the size and palette of each file named.
#include "pcx/pcx.h"

#include <cstdio>

int main(int argc, char** argv) {
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        TPCX* pcx = LoadPCX(argv[i]);
        if (pcx == nullptr) {
            std::printf("%s: cannot be read\n", argv[i]);
            ++failures;
            continue;
        }
        std::printf("%s: %d x %d, %d bits x %d planes, %d colours\n", argv[i], PCXWidth(pcx),
                    PCXHeight(pcx), pcx->header.BitsPerPixel, pcx->header.NPlanes, pcx->pal.count);
        FreePCX(pcx);
    }
    return failures == 0 ? 0 : 1;
}
