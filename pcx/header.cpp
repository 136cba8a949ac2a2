#include "pcx/pcx.h"
#include "pcx/picture.h"

#include <bit>
#include <utility>

namespace {

// Used only on a big-endian host.
[[maybe_unused]] std::int16_t Swap16(std::int16_t v) {
    auto u = static_cast<std::uint16_t>(v);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
}

} // namespace

// The file stores 16-bit fields little-endian; on a big-endian host turn
// them round after the block read.
void HeaderFieldsToHostOrder(TPCXHeader* h) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::int16_t* f :
             {&h->XMin, &h->YMin, &h->XMax, &h->YMax, &h->Hdpi, &h->Vdpi, &h->BytesPerLine,
              &h->PaletteInfo, &h->HScreenSize, &h->VScreenSize}) {
            *f = Swap16(*f);
        }
    }
}

namespace {

// a - b + 1 in 16-bit arithmetic, wrapping as the PC's registers do.
std::int16_t Extent(std::int16_t low, std::int16_t high) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(high) - static_cast<std::uint16_t>(low) + 1u));
}

} // namespace

std::int32_t ReadPCXHeader(TPCXHeader* header, std::FILE* fp) {
    std::size_t got = std::fread(header, 1, sizeof(TPCXHeader), fp);
    HeaderFieldsToHostOrder(header);
    return static_cast<std::int32_t>(got);
}

bool GetPCXHeader(TPCXHeader* header, std::FILE* fp) {
    return ReadPCXHeader(header, fp) == static_cast<std::int32_t>(sizeof(TPCXHeader));
}

std::int16_t PCXWidth(const TPCX* pcx) {
    return Extent(pcx->header.XMin, pcx->header.XMax);
}

std::int16_t PCXHeight(const TPCX* pcx) {
    return Extent(pcx->header.YMin, pcx->header.YMax);
}

std::int32_t PCXBufferSize(const TPCXHeader* header) {
    // BytesPerLine and the height widen with their sign, NPlanes as
    // unsigned; each product keeps its low 32 bits.
    auto bytesPerLine = static_cast<std::uint32_t>(std::int32_t{header->BytesPerLine});
    auto planes = std::uint32_t{header->NPlanes};
    auto height = static_cast<std::uint32_t>(std::int32_t{Extent(header->YMin, header->YMax)});
    std::uint32_t size = bytesPerLine * planes;
    size *= height;
    return static_cast<std::int32_t>(size);
}
