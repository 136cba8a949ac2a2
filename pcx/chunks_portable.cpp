// Processors the reader has no vector chunk loop for: the plain one.
#include "pcx/blocks.h"

TChunkLoop FastestChunkLoop() {
    return DecodeChunksPlain;
}
