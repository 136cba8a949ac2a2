// libFuzzer target: any bytes, read as a PCX file by the block decoder and
// by the unit-by-unit reader. Neither may crash or touch memory outside its
// buffers (the sanitizers watch), and both must give the same picture or
// both none.
#include "pcx/pcx.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TPCX* DecodeBytes(TPCX* (*decode)(std::FILE*), std::vector<std::uint8_t>& bytes) {
    std::FILE* fp = bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb");
    TPCX* pcx = decode(fp);
    std::fclose(fp);
    return pcx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A header may claim up to 2 GiB; the decoders take it on trust and
    // the data decides. Keep the fuzzer's memory to claims it can afford.
    if (size >= 128) {
        TPCXHeader header;
        std::memcpy(&header, data, sizeof header);
        if (PCXBufferSize(&header) > (64 << 20)) {
            return -1;
        }
    }
    std::vector<std::uint8_t> bytes(data, data + size);
    TPCX* fast = DecodeBytes(DecodePCXFile, bytes);
    TPCX* units = DecodeBytes(DecodePCXFileByUnits, bytes);
    if ((fast == nullptr) != (units == nullptr)) {
        std::abort();
    }
    if (fast != nullptr) {
        auto pixels = static_cast<std::size_t>(PCXBufferSize(&units->header));
        auto colours = static_cast<std::size_t>(units->pal.count) * sizeof(TColor);
        if (std::memcmp(&fast->header, &units->header, sizeof(TPCXHeader)) != 0 ||
            std::memcmp(fast->pbits, units->pbits, pixels) != 0 ||
            fast->pal.count != units->pal.count ||
            std::memcmp(fast->pal.entries, units->pal.entries, colours) != 0) {
            std::abort();
        }
    }
    FreePCX(fast);
    FreePCX(units);
    return 0;
}
