// A picture drawn as its bytes takes its colours from after the image
// data. Instead of reading all of it once for them, the colours are taken
// from where they are in nearly every file, its last 768 bytes, and the
// thumbnail is kept in memory until the image data has been read and the
// colours after it are known: when they are the ones taken, it is written;
// otherwise the picture is read again with them. A thumbnail too large to
// keep is written as it is made, after a first reading for the colours.
#include "thumbnailer/fast_shrink.h"

#include "pcx/pcx_scan_lines.h"
#include "pcx/read_failure.h"
#include "pixel_rows/line_filter.h"
#include "thumbnailer/png_file.h"
#include "workers/read_at.h"
#include "workers/workers.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace thumbnailer {

// The pixel rows and their filters, as this program strings them together.
using pixel_rows::BandKernels;
using pixel_rows::BandKernelsHere;
using pixel_rows::ColourPlanes;
using pixel_rows::FilterStoredLine;
using pixel_rows::kMaxBandKernels;
using pixel_rows::LineFilter;
using pixel_rows::PictureRows;
using pixel_rows::StartBandFilter;

namespace {

// Thumbnails of up to this many bytes are kept until their colours are
// known.
constexpr std::size_t kKeptAtMost = 4 * 1024 * 1024;
// The threads sharing a picture out and the thumbnail they make hold at
// most this much between them (the process stays well under 16 MiB).
constexpr std::size_t kSharedAtMost = 8 * 1024 * 1024;
constexpr int kMostStripes = 16;
constexpr int kMostPieces = 64;

struct Shrinking {
    TPCXScanLines lines;
    std::vector<byte> window;
    std::vector<byte> shrunk; // output rows: one, or all of them
    LineFilter line;          // its band filter, colours and unpacked row
    TColor table[256];
    PngFile png;
};

void SplitColours(const TPalette& palette, ColourPlanes* planes, TColor table[256]) {
    for (int i = 0; i < 256; ++i) {
        const TColor c = i < palette.count ? palette.entries[i] : TColor{0, 0, 0};
        table[i] = c;
        planes->red[i] = c.red;
        planes->green[i] = c.green;
        planes->blue[i] = c.blue;
    }
}

// The colours in the file's last 768 bytes (a DCX page's: those before
// `end`), where nearly every file has them, after the marker or (as some
// writers leave it out) without it; the grey ramp the reader gives a
// picture without them when the file is shorter.
void LikelyColours(std::FILE* in, std::int64_t end, TPalette* palette) {
    byte tail[768];
    const bool placed =
        end < 0 ? std::fseek(in, -768, SEEK_END) == 0
                : end >= 768 && std::fseek(in, static_cast<long>(end - 768), SEEK_SET) == 0;
    if (placed && std::fread(tail, 1, sizeof tail, in) == sizeof tail) {
        std::memcpy(palette->entries, tail, 768);
        palette->count = 256;
    } else {
        for (int i = 0; i < 256; ++i) {
            palette->entries[i] =
                TColor{static_cast<byte>(i), static_cast<byte>(i), static_cast<byte>(i)};
        }
        palette->count = 256;
    }
    std::clearerr(in);
}

bool SamePalette(const TPalette& a, const TPalette& b) {
    return a.count == b.count &&
           std::memcmp(a.entries, b.entries, sizeof(TColor) * static_cast<std::size_t>(a.count)) ==
               0;
}

// Where a finished output row goes: the PNG, or its place in `shrunk`.
struct Sink {
    bool keep;
    std::int32_t rowsMade;
};

// One reading of the image data from the start of `in`: shrunk in the
// colours of `palette` when `shrink` is set (each output row to the PNG or
// kept), and the colours after the data into `after`.
Outcome Read(Shrinking* s, const PictureRows* shape, std::FILE* in, int chunkLoop, bool shrink,
             Sink* sink, TPalette* after) {
    if (std::fseek(in, shape->start, SEEK_SET) != 0) {
        TPCXFailure failure;
        PCXFailNotOpened(&failure, errno);
        SetLastPCXFailure(&failure);
        return Outcome::ReadError;
    }
    std::clearerr(in);
    TPCXScanLines* r = &s->lines;
    if (!OpenPCXScanLines(r, in, chunkLoop)) {
        SetLastPCXFailureOfDecoder(&r->decoder.failure);
        return Outcome::ReadError;
    }
    StartPCXScanLines(r, shape->stride, s->window.data());
    const std::int32_t outRow = 3 * s->line.filter.outWidth;
    for (std::int32_t y = 0; y < shape->height; ++y) {
        const byte* line = NextPCXScanLine(r);
        if (line == nullptr) {
            SetLastPCXFailureOfDecoder(&r->decoder.failure);
            return Outcome::ReadError;
        }
        if (!shrink) {
            continue;
        }
        byte* out = s->shrunk.data() + (sink->keep ? std::size_t(sink->rowsMade) * outRow : 0);
        const bool made = FilterStoredLine(&s->line, shape, line, out);
        if (made) {
            ++sink->rowsMade;
            if (!sink->keep && !WritePngRow(&s->png, out)) {
                return Outcome::WriteError;
            }
        }
    }
    if (after != nullptr) {
        ReadPCXScanLinesPalette(r, after);
    }
    return Outcome::Written;
}

// A large picture shared out by stripes of output rows: each thread reads
// the file at offsets on its own, passes over the image data above its
// stripe by counting (the count loops run several times as fast as the
// decoding and the summing), then decodes and sums the picture rows its
// output rows cover. A row cut by the edge between two stripes is read by
// both, each taking its own share.
struct Stripes {
    const PictureRows* shape;
    std::FILE* in;
    int chunkLoop;
    const BandKernels* kernels;
    const ColourPlanes* colours;
    std::int32_t outWidth;
    std::int32_t outHeight;
    byte* shrunk;
    int count;
    Outcome outcomes[kMostStripes];
    TPalette after; // read by the last stripe
    // The file cut into pieces that decode on their own: piece i starts at
    // offset pieceAt[i] and decodes from image byte pieceFrom[i] on.
    int pieces;
    std::int64_t pieceAt[kMostPieces + 1];
    std::int64_t pieceFrom[kMostPieces + 1];
    TPCXFailure failures[kMostStripes]; // why a stripe could not be read
};

void CountJob(void* context, int index) {
    auto* job = static_cast<Stripes*>(context);
    job->pieceFrom[index + 1] =
        CountPCXPiece(job->in, job->pieceAt[index], job->pieceAt[index + 1]);
}

void StripeJob(void* context, int index) {
    auto* job = static_cast<Stripes*>(context);
    const PictureRows* shape = job->shape;
    Outcome& outcome = job->outcomes[index];
    outcome = Outcome::ReadError;
    const std::int64_t inHeight = shape->height;
    const std::int64_t outHeight = job->outHeight;
    const std::int64_t firstOut = outHeight * index / job->count;
    const std::int64_t endOut = outHeight * (index + 1) / job->count;
    if (firstOut == endOut) {
        outcome = Outcome::Written;
        if (index + 1 < job->count) {
            return;
        }
    }
    // The picture rows the stripe's output rows cover, the first and last
    // perhaps shared with the stripe above and below.
    const std::int64_t firstIn = firstOut * inHeight / outHeight;
    const std::int64_t endIn = (endOut * inHeight + outHeight - 1) / outHeight;
    auto s = std::make_unique<Shrinking>();
    s->line.colours = *job->colours;
    s->window.resize(PCXScanLinesWindowBytes(shape->stride));
    if (shape->kind == kPacked || shape->kind == kBitPlanes) {
        s->line.indices.resize(static_cast<std::size_t>(shape->width + 7) / 8 * 8);
    }
    std::vector<byte> row(3 * static_cast<std::size_t>(job->outWidth));
    TPCXScanLines* r = &s->lines;
    TPCXFailure& failure = job->failures[index];
    if (!OpenPCXScanLinesAt(r, job->in, job->chunkLoop, shape->start)) {
        failure = r->decoder.failure;
        return;
    }
    StartPCXScanLines(r, shape->stride, s->window.data());
    const std::int64_t start = firstIn * shape->stride;
    int piece = 0;
    while (piece + 1 < job->pieces && job->pieceFrom[piece + 1] <= start) {
        ++piece;
    }
    if (piece > 0) {
        PlacePCXScanLines(r, job->pieceAt[piece], job->pieceFrom[piece]);
    }
    if (!SkipPCXScanLines(r, start)) {
        failure = r->decoder.failure;
        return;
    }
    StartBandFilter(&s->line.filter, shape->width, shape->height, job->outWidth, job->outHeight,
                    job->kernels);
    s->line.filter.nextIn = static_cast<std::int32_t>(firstIn);
    // The output row the first picture row ends: the one above the stripe
    // when the stripe's edge cuts that row.
    std::int64_t made = firstIn * outHeight / inHeight;
    const std::size_t rowBytes = row.size();
    for (std::int64_t y = firstIn; y < endIn; ++y) {
        const byte* line = NextPCXScanLine(r);
        if (line == nullptr) {
            failure = r->decoder.failure;
            return;
        }
        if (FilterStoredLine(&s->line, shape, line, row.data())) {
            if (made >= firstOut) {
                std::memcpy(job->shrunk + static_cast<std::size_t>(made) * rowBytes, row.data(),
                            rowBytes);
            }
            ++made;
        }
    }
    if (index + 1 == job->count) {
        ReadPCXScanLinesPalette(r, &job->after);
    }
    outcome = Outcome::Written;
}

// All output rows into `shrunk` by stripes on `threads` threads, and the
// colours after the image data into `after`; *shared false (and nothing
// read) when the file has too few places to cut it into pieces.
Outcome ReadInStripes(const PictureRows* shape, std::FILE* in, int chunkLoop,
                      const BandKernels* kernels, const ColourPlanes* colours,
                      std::int32_t outWidth, std::int32_t outHeight, byte* shrunk, int threads,
                      TPalette* after, bool* shared) {
    auto job = std::make_unique<Stripes>();
    *job = Stripes{shape,   in, chunkLoop, kernels, colours, outWidth, outHeight, shrunk,
                   threads, {}, {},        0,       {},      {},       {}};
    // The pieces: cut at even places after the header, each moved on to
    // a unit's start; counted side by side, then summed into their starts.
    std::fseek(in, 0, SEEK_END);
    const std::int64_t size = std::ftell(in);
    const int wanted = kMostPieces < 4 * threads ? kMostPieces : 4 * threads;
    const std::int64_t data = shape->start + std::int64_t(sizeof(TPCXHeader));
    job->pieceAt[0] = data;
    job->pieces = 1;
    for (int i = 1; i < wanted; ++i) {
        const std::int64_t near = data + (size - data) * i / wanted;
        const std::int64_t at = PCXPieceStart(in, near);
        if (at > job->pieceAt[job->pieces - 1] && at < size) {
            job->pieceAt[job->pieces++] = at;
        }
    }
    job->pieceAt[job->pieces] = size;
    platform::TCrew* crew = job->pieces < 2 * threads ? nullptr : platform::StartCrew(threads - 1);
    if (crew == nullptr) {
        // Too few places to cut (runs of one have none: every byte is C0h
        // or above): the threads would pass over most of the file by
        // counting, which costs more than one thread takes.
        *shared = false;
        return Outcome::Written;
    }
    *shared = true;
    job->pieceFrom[0] = 0;
    platform::CrewStart(crew, job->pieces, CountJob, job.get());
    platform::CrewFinish(crew);
    for (int i = 0; i < job->pieces; ++i) {
        job->pieceFrom[i + 1] += job->pieceFrom[i];
    }
    // What the whole file decodes to falls short of the picture: its data
    // runs out, and no stripe need read on to find that.
    const std::int64_t decoded = job->pieceFrom[job->pieces];
    if (decoded < PCXBufferSize(&shape->header)) {
        platform::StopCrew(crew);
        TPCXFailure failure;
        PCXFailDataEnded(&failure, &shape->header, decoded);
        SetLastPCXFailureOfDecoder(&failure);
        return Outcome::ReadError;
    }
    platform::CrewStart(crew, threads, StripeJob, job.get());
    platform::CrewFinish(crew);
    platform::StopCrew(crew);
    for (int i = 0; i < threads; ++i) {
        if (job->outcomes[i] != Outcome::Written) {
            SetLastPCXFailureOfDecoder(&job->failures[i]); // the first ends highest
            return job->outcomes[i];
        }
    }
    *after = job->after;
    return Outcome::Written;
}

// What one thread of the sharing holds: its scan line reader and window, the
// band filter's sums, running sums and output row, an unpacked row.
std::size_t BytesAThread(const PictureRows* shape, std::int32_t outWidth) {
    const auto width = static_cast<std::size_t>(shape->width);
    return sizeof(Shrinking) + PCXScanLinesWindowBytes(shape->stride) + 9 * 2 * (width + 64) +
           4 * (width + 64) + (width + 8) + 4 * 8 * static_cast<std::size_t>(outWidth);
}

// How many threads shrink the picture: one, or for a large picture in a
// plain file whose thumbnail can be kept, the cores the sharing allows, as
// many as fit beside the thumbnail in kSharedAtMost bytes.
int ThreadsFor(const PictureRows* shape, std::FILE* in, std::int32_t outWidth, std::size_t outBytes,
               const ShrinkSharing* sharing) {
    // Plain image data (encoding 0) is not cut into counted pieces.
    if (std::int64_t{shape->width} * shape->height < sharing->pixelsFrom ||
        shape->header.Enconding == 0 || outBytes > kKeptAtMost ||
        platform::ReadAt(in, 0, nullptr, 0) != 0) {
        return 1;
    }
    int threads = sharing->threads > 0 ? sharing->threads : platform::CoresToUse();
    const auto fit = static_cast<int>((kSharedAtMost - outBytes) / BytesAThread(shape, outWidth));
    threads = threads < fit ? threads : fit;
    threads = threads < kMostStripes ? threads : kMostStripes;
    return threads > 1 ? threads : 1;
}

Outcome Shrink(Shrinking* s, const PictureRows* shape, std::FILE* in, std::int32_t outWidth,
               std::int32_t outHeight, std::FILE* out, int way, const ShrinkSharing* sharing,
               const ShrinkPlace* place) {
    const BandKernels* sets[kMaxBandKernels];
    const int ways = BandKernelsHere(sets);
    const int which = way >= 0 && way < ways ? way : ways - 1;
    // The plain way decodes with the plain chunk loop too.
    const int chunkLoop = which == 0 ? 0 : -1;
    s->window.resize(PCXScanLinesWindowBytes(shape->stride));
    if (shape->kind == kPacked || shape->kind == kBitPlanes) {
        s->line.indices.resize(static_cast<std::size_t>(shape->width + 7) / 8 * 8);
    }
    const std::size_t outBytes = std::size_t(3) * outWidth * outHeight;
    const int threads = ThreadsFor(shape, in, outWidth, outBytes, sharing);
    TPalette palette = shape->palette;
    Sink sink{threads > 1 || (place->holdOutput && outBytes <= kKeptAtMost), 0};
    if (shape->coloursAfterData) {
        if (outBytes <= kKeptAtMost) {
            LikelyColours(in, place->coloursEnd, &palette);
            sink.keep = true;
        } else if (Outcome o = Read(s, shape, in, chunkLoop, false, &sink, &palette);
                   o != Outcome::Written) {
            return o;
        }
    }
    s->shrunk.resize(sink.keep ? outBytes : std::size_t(3) * outWidth);
    SplitColours(palette, &s->line.colours, s->table);
    const PngShape png{outWidth, outHeight, false, 8, s->table, 256};
    if (!sink.keep) {
        if (!StartPng(&s->png, out, png)) {
            return Outcome::WriteError;
        }
        CompressFaster(&s->png);
    }
    TPalette after{};
    bool shared = threads > 1;
    auto reading = [&](TPalette* colours) {
        if (shared) {
            const Outcome o =
                ReadInStripes(shape, in, chunkLoop, sets[which], &s->line.colours, outWidth,
                              outHeight, s->shrunk.data(), threads, colours, &shared);
            if (shared) {
                return o;
            }
        }
        StartBandFilter(&s->line.filter, shape->width, shape->height, outWidth, outHeight,
                        sets[which]);
        sink.rowsMade = 0;
        return Read(s, shape, in, chunkLoop, true, &sink, colours);
    };
    Outcome o = reading(&after);
    if (o != Outcome::Written || !sink.keep) {
        return o;
    }
    if (shape->coloursAfterData && !SamePalette(palette, after)) {
        // Not the colours taken: once more with those after the data.
        SplitColours(after, &s->line.colours, s->table);
        o = reading(&after);
        if (o != Outcome::Written) {
            return o;
        }
    }
    if (!StartPng(&s->png, out, png)) {
        return Outcome::WriteError;
    }
    CompressFaster(&s->png);
    for (std::int32_t y = 0; y < outHeight; ++y) {
        if (!WritePngRow(&s->png, s->shrunk.data() + std::size_t(y) * 3 * outWidth)) {
            return Outcome::WriteError;
        }
    }
    return Outcome::Written;
}

} // namespace

int ShrinkWays() {
    const BandKernels* sets[kMaxBandKernels];
    return BandKernelsHere(sets);
}

bool ShrinksFast(const PictureRows* shape) {
    return !(shape->coloursAfterData && shape->stride < shape->width);
}

const ShrinkSharing kShrinkSharing{8000000, 0};

const ShrinkPlace kWholeFile{-1, false};

bool ShrinkHolds(std::int32_t outWidth, std::int32_t outHeight) {
    return std::size_t(3) * outWidth * outHeight <= kKeptAtMost;
}

Outcome ShrinkFast(const PictureRows* shape, std::FILE* in, std::int32_t outWidth,
                   std::int32_t outHeight, std::FILE* out, int way, const ShrinkSharing* sharing,
                   const ShrinkPlace* place) {
    auto s = std::make_unique<Shrinking>();
    Outcome o = Shrink(s.get(), shape, in, outWidth, outHeight, out, way, sharing, place);
    if (o == Outcome::Written && !FinishPng(&s->png)) {
        o = Outcome::WriteError;
    }
    ReleasePng(&s->png);
    return o;
}

} // namespace thumbnailer
