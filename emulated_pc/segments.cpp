// The program's memory as segments. A real-mode program names a buffer by
// segment and offset; here memory is flat, so the first time a block is
// asked about it gets a segment of its own (from 1000h on, clear of video
// memory at A000h and the video BIOS at C000h), starting at that block.
// An address within 32 KB after a segment's start is named in that segment.
// When all are in use the oldest is taken again.
#include "emulated_pc/segments.h"

#include "emulated_pc/pc.h"

namespace platform {
namespace {

constexpr int kSegments = 16;
constexpr std::uint16_t kFirstSegment = 0x1000;
constexpr std::uint16_t kSegmentStep = 0x0800;
constexpr std::uintptr_t kReach = 0x8000;

const byte* bases[kSegments] = {};
int nextSegment = 0;

int SegmentOf(const void* p) {
    auto at = reinterpret_cast<std::uintptr_t>(p);
    for (int i = 0; i < kSegments; ++i) {
        auto base = reinterpret_cast<std::uintptr_t>(bases[i]);
        if (bases[i] != nullptr && at >= base && at - base < kReach) {
            return i;
        }
    }
    int i = nextSegment;
    nextSegment = (nextSegment + 1) % kSegments;
    bases[i] = static_cast<const byte*>(p);
    return i;
}

} // namespace

byte* ProgramMemory(std::uint16_t segment, std::uint16_t offset) {
    if (segment < kFirstSegment || (segment - kFirstSegment) % kSegmentStep != 0) {
        return nullptr;
    }
    int i = (segment - kFirstSegment) / kSegmentStep;
    if (i >= kSegments || bases[i] == nullptr) {
        return nullptr;
    }
    return const_cast<byte*>(bases[i]) + offset;
}

void ForgetSegments() {
    for (const byte*& base : bases) {
        base = nullptr;
    }
    nextSegment = 0;
}

} // namespace platform

namespace pc {

std::uint16_t FP_SEG(const void* p) {
    int i = platform::SegmentOf(p);
    return static_cast<std::uint16_t>(platform::kFirstSegment + i * platform::kSegmentStep);
}

std::uint16_t FP_OFF(const void* p) {
    int i = platform::SegmentOf(p);
    return static_cast<std::uint16_t>(static_cast<const byte*>(p) - platform::bases[i]);
}

} // namespace pc
