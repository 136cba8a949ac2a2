/*
 * Fills records of why a picture could not be read and keeps one such record per thread. The
 * filling functions start from a cleared record, so no field of an earlier failure survives.
 * Failures with a whole header go through PCXFailOnHeader, which puts kPCXNotPCX in place of the
 * reason when the first byte is not kPCXMaker.
 */
#include "pcx/read_failure.h"

namespace {
thread_local TPCXFailure lastFailure{};
}

const TPCXFailure* LastPCXFailure() {
    return &lastFailure;
}

void SetLastPCXFailure(const TPCXFailure* failure) {
    lastFailure = *failure;
}

namespace {

constexpr byte kPCXMaker = 0x0A;

// Counts both ends in wrapping 16-bit arithmetic: 0 to 639 gives 640, but 0 to 32767 gives -32768.
std::int32_t Extent(std::int16_t low, std::int16_t high) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(high) - static_cast<std::uint16_t>(low) + 1u));
}

} // namespace

std::int32_t PCXBitsPerPixel(const TPCXHeader* header) {
    return header->BitsPerPixel == 0 ? 8 : header->BitsPerPixel;
}

void PCXFailNotOpened(TPCXFailure* failure, int systemError) {
    *failure = TPCXFailure{};
    failure->reason = kPCXNotOpened;
    failure->systemError = systemError;
}

// `partial` is read only when `got` is above 0, so it may be null otherwise. `lines` carries
// `got`, by which SetLastPCXFailureOfDecoder knows whether `firstByte` was read.
void PCXFailHeaderShort(TPCXFailure* failure, const TPCXHeader* partial, std::int32_t got) {
    *failure = TPCXFailure{};
    failure->reason = kPCXHeaderShort;
    failure->lines = got;
    if (got > 0) {
        failure->firstByte = partial->Manufacturer;
        if (partial->Manufacturer != kPCXMaker) {
            failure->reason = kPCXNotPCX;
        }
    }
}

void PCXFailOnHeader(TPCXFailure* failure, TPCXReason reason, const TPCXHeader* header) {
    *failure = TPCXFailure{};
    failure->reason = header->Manufacturer == kPCXMaker ? reason : kPCXNotPCX;
    failure->firstByte = header->Manufacturer;
    failure->width = Extent(header->XMin, header->XMax);
    failure->height = Extent(header->YMin, header->YMax);
    failure->bytesPerLine = header->BytesPerLine;
    failure->planes = header->NPlanes;
    failure->bits = PCXBitsPerPixel(header);
}

TPCXReason PCXHeaderFault(const TPCXHeader* header) {
    if (PCXBufferSize(header) <= 0) {
        return kPCXNoSize;
    }
    const std::int64_t bits = PCXBitsPerPixel(header);
    const std::int64_t width = Extent(header->XMin, header->XMax);
    // 640 pixels of 1 bit need 80 bytes: a BytesPerLine of 79 holds 632 bits and is refused.
    if (width * bits > std::int64_t{header->BytesPerLine} * 8) {
        return kPCXLineShort;
    }
    return kPCXReadOK;
}

// Needs a header whose PCXBufferSize is above 0, since `size` can become the divisor.
void PCXFailDataEnded(TPCXFailure* failure, const TPCXHeader* header, std::int64_t decoded) {
    PCXFailOnHeader(failure, kPCXDataEnded, header);
    // Lines as the buffer holds them; a header whose fields wrap has one.
    const std::int64_t size = PCXBufferSize(header);
    std::int64_t lineBytes = static_cast<std::int64_t>(header->BytesPerLine) * header->NPlanes;
    if (lineBytes <= 0 || lineBytes > size) {
        lineBytes = size;
    }
    failure->lines = static_cast<std::int32_t>(size / lineBytes);
    std::int64_t line = decoded / lineBytes + 1;
    failure->line = static_cast<std::int32_t>(line < failure->lines ? line : failure->lines);
}

void PCXReadSucceeded(TPCXFailure* failure) {
    *failure = TPCXFailure{};
}

void SetLastPCXFailureOfDecoder(const TPCXFailure* failure) {
    lastFailure = *failure;
    // A header short with no bytes got has a `firstByte` that was never read, so it must keep its
    // own reason.
    const bool fromHeader = failure->reason == kPCXNoSize || failure->reason == kPCXLineShort ||
                            failure->reason == kPCXNoMemory || failure->reason == kPCXDataEnded ||
                            (failure->reason == kPCXHeaderShort && failure->lines > 0);
    if (fromHeader && failure->firstByte != kPCXMaker) {
        lastFailure.reason = kPCXNotPCX;
    }
}

void SetLastPCXReason(TPCXReason reason, const TPCXHeader* header) {
    PCXFailOnHeader(&lastFailure, reason, header);
}
