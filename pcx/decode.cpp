/*
 * Opens a named file, decodes the picture at its start and closes it again.
 */
#include "pcx/pcx.h"
#include "pcx/read_failure.h"

#include <cerrno>

TPCX* LoadPCX(const char* filename) {
    std::FILE* fp = std::fopen(filename, "rb");
    if (fp == nullptr) {
        TPCXFailure failure;
        PCXFailNotOpened(&failure, errno);
        SetLastPCXFailure(&failure);
        return nullptr;
    }
    TPCX* pcx = DecodePCXFile(fp);
    // Reached after a failed decode too.
    std::fclose(fp);
    return pcx;
}
