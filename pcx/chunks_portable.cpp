// Processors the reader has no vector chunk loop for: the plain one.
#include "pcx/blocks.h"

int ChunkLoopsHere(TChunkLoop loops[kMaxChunkLoops]) {
    loops[0] = DecodeChunksPlain;
    return 1;
}

int CountLoopsHere(TCountLoop loops[kMaxChunkLoops]) {
    loops[0] = CountChunksPlain;
    return 1;
}
