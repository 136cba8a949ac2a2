#include "pcx/pcx.h"

// A unit of PCX image data is a literal byte, or a run byte (top two bits
// set, repeat count in the low six) followed by the byte to repeat.
bool encget(std::int16_t* pByte, std::int16_t* pCount, std::FILE* fSource) {
    int c = std::getc(fSource);
    *pCount = 1;
    if (c == EOF) {
        return false;
    }
    if ((c & 0xC0) == 0xC0) {
        *pCount = static_cast<std::int16_t>(c & 0x3F);
        c = std::getc(fSource);
        if (c == EOF) {
            return false;
        }
    }
    *pByte = static_cast<std::int16_t>(c);
    return true;
}
