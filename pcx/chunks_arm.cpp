// The chunk loop for 64-bit ARM processors, with the NEON vectors every one
// of them has.
#include "pcx/blocks.h"

#include "pcx/chunk_squeeze.h"

#include <arm_neon.h>

namespace {

struct TNeon {
    // Bit i set where byte i of the 64 compares (all ones) are set: each
    // byte keeps its bit of its place in 8, and pairwise sums fold the 64
    // into 8 bytes.
    static std::uint64_t Marks(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
        static constexpr byte kPlaces[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                             1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t places = vld1q_u8(kPlaces);
        uint8x16_t ab = vpaddq_u8(vandq_u8(a, places), vandq_u8(b, places));
        uint8x16_t cd = vpaddq_u8(vandq_u8(c, places), vandq_u8(d, places));
        uint8x16_t all = vpaddq_u8(ab, cd);
        all = vpaddq_u8(all, all);
        return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
    }

    static std::uint64_t HighBytes(const byte* p) {
        const uint8x16_t runByte = vdupq_n_u8(0xC0);
        return Marks(vcgeq_u8(vld1q_u8(p), runByte), vcgeq_u8(vld1q_u8(p + 16), runByte),
                     vcgeq_u8(vld1q_u8(p + 32), runByte), vcgeq_u8(vld1q_u8(p + 48), runByte));
    }

    static std::uint64_t AnyBits(const byte* p, byte bits) {
        const uint8x16_t b = vdupq_n_u8(bits);
        return Marks(vtstq_u8(vld1q_u8(p), b), vtstq_u8(vld1q_u8(p + 16), b),
                     vtstq_u8(vld1q_u8(p + 32), b), vtstq_u8(vld1q_u8(p + 48), b));
    }

    static void Squeeze8(byte* to, const byte* from, const byte* picks) {
        vst1_u8(to, vtbl1_u8(vld1_u8(from), vld1_u8(picks)));
    }
};

} // namespace

int CountLoopsHere(TCountLoop loops[kMaxChunkLoops]) {
    return pcx_chunk::SqueezingCountLoops<TNeon>(loops);
}

int ChunkLoopsHere(TChunkLoop loops[kMaxChunkLoops]) {
    return pcx_chunk::SqueezingChunkLoops<TNeon>(loops);
}
