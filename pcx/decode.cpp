#include "pcx/pcx.h"

TPCX* LoadPCX(const char* filename) {
    std::FILE* fp = std::fopen(filename, "rb");
    if (fp == nullptr) {
        return nullptr;
    }
    TPCX* pcx = DecodePCXFile(fp);
    std::fclose(fp);
    return pcx;
}
