/*
 * Builds the records that decoding takes its bytes from and keeps them supplied. A refill slides
 * the undecoded bytes to the front of the buffer and has ReadPCXSource add more behind them, while
 * a pushed piece replaces the old one outright. Once `ended` is set, nothing here clears it, and
 * later reads return 0 without touching the file.
 */
#include "pcx/byte_source.h"

#include "workers/read_at.h"

#include <cstring>

TPCXSource PCXStreamSource(std::FILE* fp, byte* bytes, std::size_t size, std::size_t held) {
    return TPCXSource{fp, bytes, bytes, size, 0, held, kPCXSourceStream, false, 0};
}

TPCXSource PCXOffsetSource(std::FILE* fp, byte* bytes, std::size_t size, std::int64_t at) {
    return TPCXSource{fp, bytes, bytes, size, 0, 0, kPCXSourceOffsets, false, at};
}

TPCXSource PCXMemorySource(const byte* bytes, std::size_t size, std::int64_t from) {
    return TPCXSource{nullptr,
                      bytes,
                      nullptr,
                      size,
                      0,
                      size,
                      kPCXSourceMemory,
                      true,
                      from + static_cast<std::int64_t>(size)};
}

TPCXSource PCXPushedSource() {
    return TPCXSource{nullptr, nullptr, nullptr, 0, 0, 0, kPCXSourcePushed, false, 0};
}

void PushPCXPiece(TPCXSource* s, const byte* piece, std::size_t size) {
    s->bytes = piece;
    s->size = size;
    s->pos = 0;
    s->end = size;
    // Counted before the piece is decoded: after pieces of 100 and 50 bytes `at` is 150.
    s->at += static_cast<std::int64_t>(size);
}

std::int64_t ReadPCXSource(TPCXSource* s, byte* to, std::int64_t want) {
    if (s->ended || want <= 0) {
        return 0;
    }
    if (s->kind == kPCXSourceOffsets) {
        std::int64_t got = platform::ReadAt(s->fp, s->at, to, want);
        // A failed read counts as no bytes, so it ends the source and leaves `at` unmoved.
        got = got > 0 ? got : 0;
        s->at += got;
        s->ended = got < want;
        return got;
    }
    if (s->kind != kPCXSourceStream || std::feof(s->fp) || std::ferror(s->fp)) {
        s->ended = true;
        return 0;
    }
    const std::size_t got = std::fread(to, 1, static_cast<std::size_t>(want), s->fp);
    // A read cut short by an error leaves `ended` false; the next call finds ferror and sets it.
    s->ended = std::feof(s->fp) != 0;
    return static_cast<std::int64_t>(got);
}

// (A larger buffer handed over by the threads is refilled to a block's
// size too, so what is read stays in the core's cache and is read in the
// same steps.)
void RefillPCXSource(TPCXSource* s) {
    if (s->buffer == nullptr) {
        return; // memory, or the program's piece: nothing more until it pushes one
    }
    const std::size_t kept = s->end - s->pos;
    // The two ranges may overlap, which memcpy does not allow.
    std::memmove(s->buffer, s->buffer + s->pos, kept);
    s->pos = 0;
    s->end = kept;
    std::size_t room = s->size - kept;
    // With 10000 bytes kept in a 1 MiB buffer, room drops to 55536, making 65536 in all; with a
    // block or more kept, the whole remainder is filled.
    if (kept < kBlockSize && room > kBlockSize - kept) {
        room = kBlockSize - kept;
    }
    s->end += static_cast<std::size_t>(
        ReadPCXSource(s, s->buffer + kept, static_cast<std::int64_t>(room)));
}

std::int64_t PCXSourceReached(const TPCXSource* s) {
    return s->kind == kPCXSourceStream ? std::ftell(s->fp) : s->at;
}
