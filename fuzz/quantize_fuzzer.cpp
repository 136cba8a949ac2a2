// A 24-bit picture record of any sizes and stored bytes through the
// viewer's conversion to 8 bits in one plane, which reduces its colours to
// 256 (fuzz/convert_check.h says what must hold). Pictures of up to
// kQuantizeSparsePixels pixels have their colours counted by sorting their
// pixels, larger ones through the 4 MB histogram of the whole 6-bit colour
// cube; the cap on the pixels lies above that size so that both ways are
// fuzzed. Each reduction still does real work on every pixel (k-means
// rounds, diffusion), so this target stays the slowest.
//
// Input: the 128-byte header (its bits per pixel are taken as 8, its
// planes as 3, or 4 where bit 0 of the planes byte is set), the stored
// bytes (zeros fill what the input leaves short, one colour), then one
// byte: bit 0 reduces by diffusion rather than by nearest colour, bits
// 1-3 the allocation that fails: none, or the n-th (1 the converted
// buffer, then the reduction's tables).
#include "convert_check.h"

#include "convert/quantize.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kName = "quantize_fuzzer";
constexpr std::int32_t kMostBytes = 256 << 10;
constexpr std::int64_t kMostPixels = 64 << 10;
static_assert(kMostPixels > kQuantizeSparsePixels, "both ways of counting are fuzzed");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(TPCXHeader) + 1) {
        return 0;
    }
    const std::uint8_t options = data[size - 1];
    TPCXHeader header;
    std::memcpy(&header, data, sizeof header);
    header.BitsPerPixel = 8;
    header.NPlanes = static_cast<byte>(3 + (header.NPlanes & 1));
    const std::int32_t lsize = PCXBufferSize(&header);
    if (lsize <= 0 || lsize > kMostBytes ||
        std::int64_t{header.XMax - header.XMin + 1} * (header.YMax - header.YMin + 1) >
            kMostPixels) {
        return 0;
    }
    std::vector<std::uint8_t> record(sizeof header + static_cast<std::size_t>(lsize), 0);
    std::memcpy(record.data(), &header, sizeof header);
    std::copy(data + sizeof header, data + std::min<std::size_t>(size - 1, record.size()),
              record.begin() + sizeof header);
    platform::FailAllocation(-1);
    TPCX* pcx = fuzz::RecordFromBytes(record.data(), record.size(), 256, kMostBytes);
    fuzz::ConvertAndCheck(kName, pcx, (options & 1) != 0 ? kQuantizeDiffuse : kQuantizeNearest,
                          ((options >> 1) & 7) - 1);
    return 0;
}
