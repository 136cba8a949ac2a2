// The chunk loop for WebAssembly's 128-bit vectors (SIMD128), for a
// browser that runs them; the page loads the build without it where the
// browser does not (web/). Compiled with -msimd128 alone.
#include "pcx/blocks.h"

#include "pcx/chunk_squeeze.h"

#include <wasm_simd128.h>

namespace {

struct TSimd128 {
    // The top bit of each of the 16 bytes of each compare, four at a time.
    static std::uint64_t Marks(v128_t a, v128_t b, v128_t c, v128_t d) {
        return std::uint64_t{wasm_i8x16_bitmask(a)} | std::uint64_t{wasm_i8x16_bitmask(b)} << 16 |
               std::uint64_t{wasm_i8x16_bitmask(c)} << 32 |
               std::uint64_t{wasm_i8x16_bitmask(d)} << 48;
    }

    static std::uint64_t HighBytes(const byte* p) {
        const v128_t runByte = wasm_u8x16_splat(0xC0);
        return Marks(wasm_u8x16_ge(wasm_v128_load(p), runByte),
                     wasm_u8x16_ge(wasm_v128_load(p + 16), runByte),
                     wasm_u8x16_ge(wasm_v128_load(p + 32), runByte),
                     wasm_u8x16_ge(wasm_v128_load(p + 48), runByte));
    }

    static std::uint64_t AnyBits(const byte* p, byte bits) {
        const v128_t b = wasm_u8x16_splat(bits);
        const v128_t zero = wasm_i8x16_splat(0);
        auto any = [&](int at) {
            return wasm_i8x16_ne(wasm_v128_and(wasm_v128_load(p + at), b), zero);
        };
        return Marks(any(0), any(16), any(32), any(48));
    }

    static void Squeeze8(byte* to, const byte* from, const byte* picks) {
        v128_t squeezed =
            wasm_i8x16_swizzle(wasm_v128_load64_zero(from), wasm_v128_load64_zero(picks));
        wasm_v128_store64_lane(to, squeezed, 0);
    }
};

} // namespace

int CountLoopsHere(TCountLoop loops[kMaxChunkLoops]) {
    return pcx_chunk::SqueezingCountLoops<TSimd128>(loops);
}

int ChunkLoopsHere(TChunkLoop loops[kMaxChunkLoops]) {
    return pcx_chunk::SqueezingChunkLoops<TSimd128>(loops);
}
