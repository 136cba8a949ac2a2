// A picture record of any header and stored bytes through the viewer's
// conversion to 8 bits in one plane (fuzz/convert_check.h says what must
// hold), for every kind but 24-bit colour, which quantize_fuzzer takes:
// monochrome, CGA, EGA and 16-colour pictures in packed pixels or bit
// planes, pictures already in the viewer's kind, and kinds it does not
// know.
//
// Input: the 128-byte header, the stored pixel bytes (a pattern fills what
// the input leaves short of the header's buffer), then one byte whose bits
// 1-3 pick the allocation that fails: none, or the n-th (1 the converted
// buffer).
#include "convert_check.h"

#include "convert/kind.h"

#include <cstdint>

namespace {

constexpr const char* kName = "convert_fuzzer";
// Pictures are kept to sizes a fuzzer goes through quickly; the conversion
// tests take the large ones.
constexpr std::int32_t kMostBytes = 1 << 20;
constexpr std::int64_t kMostPixels = 4 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(TPCXHeader) + 1) {
        return 0;
    }
    TPCXHeader header;
    std::memcpy(&header, data, sizeof header);
    if (PCXKind(&header) == kTrueColour || PCXKind(&header) == kTrueColourBGR) {
        return 0;
    }
    platform::FailAllocation(-1);
    TPCX* pcx = fuzz::RecordFromBytes(data, size - 1, 256, kMostBytes);
    if (pcx == nullptr) {
        return 0;
    }
    if (std::int64_t{PCXWidth(pcx)} * PCXHeight(pcx) > kMostPixels) {
        FreePCX(pcx);
        return 0;
    }
    fuzz::ConvertAndCheck(kName, pcx, kQuantizeNearest, ((data[size - 1] >> 1) & 7) - 1);
    return 0;
}
