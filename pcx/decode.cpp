/*
 * Loads one PCX picture by file name, keeping the reason when the file cannot be opened.
 */
#include "pcx/pcx.h"
#include "pcx/picture.h"
#include "pcx/read_failure.h"

#include <cerrno>

std::FILE* OpenPictureFile(const char* filename) {
    std::FILE* fp = std::fopen(filename, "rb");
    if (fp == nullptr) {
        TPCXFailure failure;
        // errno is read straight after the failed open, before a later call can overwrite it.
        PCXFailNotOpened(&failure, errno);
        SetLastPCXFailure(&failure);
    }
    return fp;
}

TPCX* LoadPCX(const char* filename) {
    std::FILE* fp = OpenPictureFile(filename);
    if (fp == nullptr) {
        return nullptr;
    }
    TPCX* pcx = DecodePCXFile(fp);
    std::fclose(fp);
    return pcx;
}
