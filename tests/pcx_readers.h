// Every way the programs read a PCX picture, each giving what it read in
// one record, for the table that holds them all to the unit-at-a-time
// reader: the whole-picture readers (on one thread, with every chunk loop,
// shared out among threads), the image bytes reader, the scan line reader
// and the decoder fed pieces, each from the kinds of stream it meets
// (memory, a pipe, a plain file).
#pragma once

#include "owned_picture.h"
#include "pcx_streams.h"
#include "support/decode_by_units.h"

#include "emulated_pc/memory.h"
#include "pcx/decoder.h"
#include "pcx/pcx_image_bytes.h"
#include "pcx/pcx_scan_lines.h"
#include "pcx/read_failure.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace testing_pcx {

// What a reader made of a picture.
struct Reading {
    bool whole = false;   // the picture and its palette were read
    bool started = false; // the header gave a picture: its image data was begun
    TPCXHeader header{};
    // Whole: the image data. Otherwise what was handed out before the
    // reader failed (the unit-at-a-time reader: what had come).
    Bytes pixels;
    TPalette pal{};
    TPCXFailure failure{}; // as the reader tells it, when not whole
    // A reader that hands out the image data in pieces of this many bytes:
    // before it fails, every whole piece that came.
    std::int64_t piece = 0;
};

// A reader's way of reading, and what it read. A reader loaded into
// another program tells it why it failed in a text (`failure` unset).
struct Way {
    std::string name;
    Reading read;
    bool toldAsText = false;
    std::string text = {};
};

// The bytes from `start` on: a page read from its offset sees those.
inline Bytes From(const Bytes& file, std::int64_t start) {
    const auto at = std::min(static_cast<std::size_t>(start), file.size());
    return Bytes(file.begin() + static_cast<long>(at), file.end());
}

// A stream over `file` at `start`: memory and a plain file are sought
// there, a pipe holds the bytes from there.
inline std::unique_ptr<PcxStream> OpenAt(const Bytes& file, std::int64_t start, Stream kind) {
    if (kind == Stream::Pipe) {
        return OpenStream(From(file, start), kind);
    }
    auto s = OpenStream(file, kind);
    if (start > 0) {
        std::fseek(s->fp, static_cast<long>(start), SEEK_SET);
    }
    return s;
}

inline const char* StreamName(Stream kind) {
    return kind == Stream::Pipe ? "pipe" : kind == Stream::File ? "file" : "memory";
}

inline Reading FromRecord(TPCX* record) {
    Picture pcx(record);
    Reading r;
    if (pcx == nullptr) {
        r.failure = *LastPCXFailure();
        return r;
    }
    r.whole = true;
    r.started = true;
    r.header = pcx->header;
    r.pixels.assign(pcx->pbits, pcx->pbits + PCXBufferSize(&pcx->header));
    r.pal = pcx->pal;
    return r;
}

// The measure: the picture at `start` read one unit at a time.
inline Reading ByUnits(const Bytes& file, std::int64_t start) {
    auto s = OpenStream(From(file, start), Stream::Memory);
    std::int32_t decoded = 0;
    Picture pcx(DecodePCXFileByUnitsKeepingWhatCame(s->fp, &decoded));
    if (pcx != nullptr && decoded < PCXBufferSize(&pcx->header)) {
        Reading r;
        r.started = true;
        r.header = pcx->header;
        r.pixels.assign(pcx->pbits, pcx->pbits + decoded);
        r.failure = *LastPCXFailure();
        return r;
    }
    return FromRecord(pcx.release());
}

// A reader that keeps its failure in its own decoder tells it as the
// programs over it do.
inline TPCXFailure Told(const TPCXFailure* failure) {
    SetLastPCXFailureOfDecoder(failure);
    return *LastPCXFailure();
}

// `file` under the temporary folder, named after the process: the readers
// that open a file by its name read it there.
inline std::string WriteFileOfThisRun(const Bytes& file) {
    const std::string path =
        std::string(::testing::TempDir()) + "vistelo-readers-" + std::to_string(getpid()) + ".pcx";
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr) << path;
    if (fp != nullptr) {
        if (!file.empty()) {
            std::fwrite(file.data(), 1, file.size(), fp);
        }
        std::fclose(fp);
    }
    return path;
}

inline constexpr Stream kEveryStream[] = {Stream::Memory, Stream::Pipe, Stream::File};

// How the image bytes reader is asked for the image data: a line at a time, a
// byte, 977 bytes, random pieces, random pieces of which some are passed
// over rather than read.
enum class Pieces { Lines, Single, Odd, Random, SkipSome, All };

inline const char* PiecesName(Pieces p) {
    switch (p) {
    case Pieces::Lines:
        return "lines";
    case Pieces::Single:
        return "single bytes";
    case Pieces::Odd:
        return "pieces of 977";
    case Pieces::Random:
        return "random pieces";
    case Pieces::SkipSome:
        return "random pieces, some passed over";
    case Pieces::All:
        return "all at once";
    }
    return "";
}

// The image bytes reader. Bytes passed over are not read: the measure's are put
// in their place.
inline Reading ByImageBytes(const Bytes& file, std::int64_t start, Stream kind, Pieces pieces,
                            const Reading& measure) {
    auto s = OpenAt(file, start, kind);
    auto r = std::make_unique<TPCXImageBytes>();
    Reading got;
    bool ok = OpenPCXImageBytes(r.get(), s->fp);
    got.started = ok;
    got.header = r->header;
    std::mt19937 rng(static_cast<unsigned>(file.size()));
    const std::int32_t stride = ok ? std::max(1, r->header.BytesPerLine * r->header.NPlanes) : 1;
    Bytes piece;
    std::int32_t at = 0;
    while (ok && at < r->lsize) {
        std::int32_t n = 1;
        switch (pieces) {
        case Pieces::Lines:
            n = stride;
            break;
        case Pieces::Single:
            break;
        case Pieces::Odd:
            n = 977;
            break;
        case Pieces::Random:
        case Pieces::SkipSome:
            n = 1 + static_cast<std::int32_t>(rng() % 3000);
            break;
        case Pieces::All:
            n = r->lsize;
            break;
        }
        n = std::min(n, r->lsize - at);
        const bool skip = pieces == Pieces::SkipSome && rng() % 3 == 0;
        piece.assign(static_cast<std::size_t>(n), 0xEE);
        ok = ReadPCXBytes(r.get(), skip ? nullptr : piece.data(), n);
        if (!ok) {
            break;
        }
        if (skip) {
            for (std::int32_t i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(at + i);
                piece[static_cast<std::size_t>(i)] =
                    k < measure.pixels.size() ? measure.pixels[k] : 0;
            }
        }
        got.pixels.insert(got.pixels.end(), piece.begin(), piece.end());
        at += n;
    }
    if (!ok) {
        got.failure = Told(&r->decoder.failure);
        got.piece = pieces == Pieces::Lines ? stride : pieces == Pieces::Single ? 1 : 0;
        return got;
    }
    EXPECT_EQ(r->given, r->lsize);
    std::memset(&got.pal, 0x55, sizeof got.pal);
    ReadPCXImageBytesPalette(r.get(), &got.pal);
    got.whole = true;
    return got;
}

// The scan line reader, lines of `lineBytes` with chunk loop `loop`: from a
// stream read in order, or (`atOffsets`) the file under it read at offsets
// from the page's start.
inline Reading ByScanLines(const Bytes& file, std::int64_t start, std::int32_t lineBytes, int loop,
                           bool atOffsets) {
    auto s = OpenAt(file, atOffsets ? 0 : start, atOffsets ? Stream::File : Stream::Memory);
    auto r = std::make_unique<TPCXScanLines>();
    Reading got;
    const bool opened = atOffsets ? OpenPCXScanLinesAt(r.get(), s->fp, loop, start)
                                  : OpenPCXScanLines(r.get(), s->fp, loop);
    got.started = opened;
    got.header = r->header;
    got.piece = lineBytes;
    if (!opened) {
        got.failure = Told(&r->decoder.failure);
        return got;
    }
    Bytes window(PCXScanLinesWindowBytes(lineBytes));
    StartPCXScanLines(r.get(), lineBytes, window.data());
    for (std::int64_t at = 0; at < r->lsize; at += lineBytes) {
        const std::int64_t n = std::min<std::int64_t>(lineBytes, r->lsize - at);
        const byte* line = NextPCXScanLine(r.get());
        if (line == nullptr) {
            got.failure = Told(&r->decoder.failure);
            return got;
        }
        got.pixels.insert(got.pixels.end(), line, line + n);
    }
    EXPECT_EQ(NextPCXScanLine(r.get()), nullptr) << "a line past the image data";
    ReadPCXScanLinesPalette(r.get(), &got.pal);
    got.whole = true;
    return got;
}

// The decoder itself, handed the bytes from `start` in pieces of `piece`
// (each a copy of its own, so that reading past it is caught), its image
// data taken into a room of 3000 bytes.
inline Reading ByPieces(const Bytes& file, std::int64_t start, std::size_t piece) {
    const Bytes bytes = From(file, start);
    auto d = std::make_unique<TPCXDecoder>();
    StartPCXDecoder(d.get(), -1);
    Reading got;
    Bytes room(3000);
    for (std::size_t at = 0; at < bytes.size() && d->stage < kPCXStageDone; at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        const Bytes part(bytes.begin() + static_cast<long>(at),
                         bytes.begin() + static_cast<long>(at + n));
        TPCXInput in{part.data(), part.data() + part.size()};
        while (PCXDecoderCanGoOn(d.get(), &in)) {
            if (d->stage != kPCXStageData) {
                TakePCXBytes(d.get(), &in);
                continue;
            }
            const std::size_t made =
                DecodePCXData(d.get(), &in, room.data(), room.size(), room.size());
            got.pixels.insert(got.pixels.end(), room.begin(),
                              room.begin() + static_cast<long>(made));
        }
    }
    EndPCXDecoder(d.get());
    got.started =
        d->headerHeld == 128 && (d->stage != kPCXStageFailed || d->failure.reason == kPCXDataEnded);
    got.header = d->header;
    got.whole = d->stage == kPCXStageDone;
    if (got.whole) {
        got.pal = d->pal;
    } else {
        got.failure = Told(&d->failure);
    }
    return got;
}

} // namespace testing_pcx
