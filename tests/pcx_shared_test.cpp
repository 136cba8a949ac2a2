// The shared-out reader (DecodePCXFileShared: windows cut into pieces that
// threads count and decode side by side) held, as the one-thread reader is,
// to the unit-at-a-time reader over large generated pictures: image data
// made of stretches of every kind the cutting treats its own way, set
// across every window edge and piece edge; files cut short at every window
// edge and at the piece edges of the first windows; the pixel buffer
// ending at every window edge, followed by each kind of ending (a whole
// palette, a short one, no marker, nothing). From a memory stream (read in
// order on this thread) and from a plain file (read at offsets by the
// threads).
#include "pcx_readers.h"
#include "pcx_streams.h"
#include "reading_checks.h"

#include "emulated_pc/memory.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

// The ways a stretch of image data can look to the cutting, which needs a
// byte below C0h to cut after.
enum class Stretch {
    Literals,      // every byte below C0h: a cut anywhere
    RunsOfLow,     // runs of values below C0h: a cut after every value
    RunsOfOneHigh, // C1h and a value of C0h or above: nothing to cut after
    RunsOfHigh,    // runs of C0h and above of every count: nothing either
    RunsOfNothing, // count-0 runs (C0h and a value), of high values
    LongRuns,      // runs of 63, the values high and low
    Mixed,         // a random mix of all of them
};

constexpr Stretch kStretches[] = {
    Stretch::Literals,      Stretch::RunsOfLow, Stretch::RunsOfOneHigh, Stretch::RunsOfHigh,
    Stretch::RunsOfNothing, Stretch::LongRuns,  Stretch::Mixed};

const char* StretchName(Stretch s) {
    switch (s) {
    case Stretch::Literals:
        return "literals";
    case Stretch::RunsOfLow:
        return "runs of low values";
    case Stretch::RunsOfOneHigh:
        return "runs of one of high values";
    case Stretch::RunsOfHigh:
        return "runs of high values";
    case Stretch::RunsOfNothing:
        return "count-0 runs";
    case Stretch::LongRuns:
        return "runs of 63";
    case Stretch::Mixed:
        return "mixed";
    }
    return "";
}

// Appends whole units of `kind`, at least `bytes` of them.
void AddStretch(Bytes& out, Stretch kind, std::size_t bytes, std::mt19937& rng) {
    const std::size_t end = out.size() + bytes;
    auto high = [&] { return static_cast<byte>(0xC0 + rng() % 64); };
    auto low = [&] { return static_cast<byte>(rng() % 0xC0); };
    while (out.size() < end) {
        Stretch k = kind;
        if (k == Stretch::Mixed) {
            k = kStretches[rng() % 6];
        }
        switch (k) {
        case Stretch::Literals:
            out.push_back(low());
            break;
        case Stretch::RunsOfLow:
            out.push_back(high());
            out.push_back(low());
            break;
        case Stretch::RunsOfOneHigh:
            out.push_back(0xC1);
            out.push_back(high());
            break;
        case Stretch::RunsOfHigh:
            out.push_back(high());
            out.push_back(high());
            break;
        case Stretch::RunsOfNothing:
            out.push_back(0xC0);
            out.push_back(high());
            break;
        default:
            out.push_back(0xFF);
            out.push_back(rng() % 2 == 0 ? high() : low());
            break;
        }
    }
}

// How many pixels the whole units of data[0, end) give, and where the
// last whole unit ends.
std::int64_t PixelsBefore(const Bytes& data, std::size_t* end) {
    std::int64_t pixels = 0;
    std::size_t at = 0;
    while (at < *end) {
        if (data[at] >= 0xC0) {
            if (at + 1 >= *end) {
                break;
            }
            pixels += data[at] & 0x3F;
            at += 2;
        } else {
            pixels += 1;
            at += 1;
        }
    }
    *end = at;
    return pixels;
}

// A header whose buffer is exactly `pixels` bytes (BytesPerLine x height),
// or an empty one if that size cannot be written so.
Bytes HeaderOfSize(std::int64_t pixels) {
    for (std::int64_t perLine = std::min<std::int64_t>(pixels, 32767); perLine > 0; --perLine) {
        if (pixels % perLine == 0 && pixels / perLine <= 32767) {
            return Header(static_cast<int>(perLine), static_cast<int>(pixels / perLine),
                          static_cast<int>(perLine));
        }
    }
    return {};
}

// Where the windows start in the image data (the reader carries the bytes
// after a window's last byte below C0h into the next one), up to the first
// window that gives no good cut.
std::vector<std::size_t> WindowStarts(const Bytes& data, std::size_t windowBytes) {
    std::vector<std::size_t> starts{0};
    std::size_t start = 0;
    while (start + windowBytes < data.size()) {
        std::size_t cut = start + windowBytes;
        while (cut > start && data[cut - 1] >= 0xC0) {
            --cut;
        }
        if (cut - start < windowBytes / 2 || cut == start) {
            break;
        }
        start = cut;
        starts.push_back(start);
    }
    return starts;
}

const TPCXSharing* sharing = nullptr;

TPCX* DecodeShared(std::FILE* fp) {
    return DecodePCXFileShared(fp, sharing);
}

TPCX* DecodeVia(TPCX* (*decode)(std::FILE*), const Bytes& file, Stream kind) {
    auto stream = OpenStream(file, kind);
    return decode(stream->fp);
}

// The shared-out reader gives what the one-thread reader gives, from a
// memory stream and from a plain file: both are held to the unit-at-a-time
// reader.
void ExpectSameAsOneThread(const Bytes& file) {
    const Reading want = ByUnits(file, 0);
    {
        SCOPED_TRACE("one thread");
        ExpectSame(want, FromRecord(DecodeVia(DecodePCXFileOnOneThread, file, Stream::Memory)));
    }
    for (Stream kind : {Stream::Memory, Stream::File}) {
        SCOPED_TRACE(kind == Stream::File ? "from a file" : "from memory");
        ExpectSame(want, FromRecord(DecodeVia(DecodeShared, file, kind)));
    }
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

// Mixed data with a stretch of `kind` across every window edge (the
// windows as the data so far places them) and across the piece edges of
// the windows, reaching into each side by a different amount, and some
// stretches longer than half a window, which leave the rest of the
// picture to one thread.
Bytes MakeData(Stretch kind, std::size_t bytes, std::size_t windowBytes, std::size_t pieceBytes,
               bool longStretchNearTheEnd, std::mt19937& rng) {
    Bytes data;
    std::size_t edge = windowBytes;
    int n = 0;
    while (data.size() < bytes) {
        std::size_t next = std::min(edge, data.size() + pieceBytes);
        std::size_t before = 1 + (n * 37) % 23;
        if (next > data.size() + before) {
            AddStretch(data, Stretch::Mixed, next - data.size() - before, rng);
            AddStretch(data, Stretch::Literals, 1, rng);
        }
        AddStretch(data, kind, before + (n * 53) % 29, rng);
        if (data.size() >= edge) {
            edge = data.size() + windowBytes - before;
        }
        ++n;
    }
    if (longStretchNearTheEnd) {
        data.resize(data.size() - windowBytes * 2);
        AddStretch(data, kind, windowBytes + windowBytes / 2, rng);
        AddStretch(data, Stretch::Mixed, windowBytes / 2, rng);
    }
    return data;
}

// About how long the reader makes the pieces of a full window: what the
// sharing asks for, but at least 4 KiB or a share of the window, and no
// more than 1024 pieces to a window.
std::size_t PieceBytes(const TPCXSharing& s) {
    const std::int64_t window = s.windowBytes;
    std::int64_t piece = std::min<std::int64_t>(
        s.pieceBytes, std::max<std::int64_t>(4096, window / (2 * s.threads)));
    if (window / piece >= 1024) {
        piece = window / 1024 + 1;
    }
    return static_cast<std::size_t>(piece);
}

// The endings a picture's file can have after its image data.
Bytes Ending(int which) {
    switch (which) {
    case 0:
        return Palette();
    case 1:
        return Palette(100);
    case 2:
        return Bytes{13, 1, 2, 3}; // no marker
    default:
        return Bytes{};
    }
}

// Every window edge and piece edge, each for every kind of stretch, on a
// sharing of its own: the file cut there (the data ends early), and the
// pixel buffer ending there with each ending after it.
void CheckSharing(const TPCXSharing& s, std::size_t dataBytes, std::uint32_t seed) {
    sharing = &s;
    std::mt19937 rng(seed);
    const auto window = static_cast<std::size_t>(s.windowBytes);
    const std::size_t piece = PieceBytes(s);
    for (Stretch kind : kStretches) {
        for (bool longStretch : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << StretchName(kind) << (longStretch ? ", a long stretch late" : ""));
            Bytes data = MakeData(kind, dataBytes, window, piece, longStretch, rng);
            std::size_t all = data.size();
            const std::int64_t pixels = PixelsBefore(data, &all);
            Bytes header = HeaderOfSize(pixels);
            while (header.empty()) {
                data.push_back(1);
                all = data.size();
                header = HeaderOfSize(PixelsBefore(data, &all));
            }
            ExpectSameAsOneThread(Concat({header, data, Palette()}));

            std::vector<std::size_t> edges;
            const std::vector<std::size_t> starts = WindowStarts(data, window);
            for (std::size_t w = 0; w < starts.size(); ++w) {
                edges.push_back(starts[w]);
                // The first pieces and the last of the first two windows.
                for (std::size_t k = 1; w < 2 && k * piece < window; ++k) {
                    if (k <= 8 || (k + 4) * piece >= window) {
                        edges.push_back(starts[w] + k * piece);
                    }
                }
            }
            for (std::size_t edge : edges) {
                for (int d : {-2, -1, 0, 1}) {
                    std::size_t at = edge + static_cast<std::size_t>(d);
                    if (at == 0 || at >= data.size()) {
                        continue;
                    }
                    SCOPED_TRACE(testing::Message() << "cut at data byte " << at);
                    Bytes cut(data.begin(), data.begin() + static_cast<long>(at));
                    ExpectSameAsOneThread(Concat({header, cut}));
                }
            }
            for (std::size_t w = 1; w < starts.size(); ++w) {
                for (int d : {-1, 0, 1}) {
                    std::size_t end = starts[w] + static_cast<std::size_t>(d);
                    Bytes endHeader = HeaderOfSize(PixelsBefore(data, &end));
                    if (endHeader.empty()) {
                        continue;
                    }
                    Bytes body(data.begin(), data.begin() + static_cast<long>(end));
                    int ending = static_cast<int>(w * 3 + static_cast<std::size_t>(d + 1)) % 4;
                    SCOPED_TRACE(testing::Message()
                                 << "buffer ends at data byte " << end << ", ending " << ending);
                    ExpectSameAsOneThread(Concat({endHeader, body, Ending(ending)}));
                }
            }
        }
    }
}

TEST(PcxShared, SmallWindowsAndPieces) {
    // Windows of 16 KiB in pieces of 1000 bytes on four threads.
    CheckSharing({1, 16 << 10, 1000, 4}, 160 << 10, 1);
}

TEST(PcxShared, FirstLookThenTheRestOfTheWindow) {
    // Windows longer than the first look the reader takes (64 KiB), of an
    // odd size, in pieces of the least size it cuts on three threads.
    CheckSharing({1, (64 << 10) + 4096 + 5, 4096, 3}, 400 << 10, 2);
}

TEST(PcxShared, MostPiecesInAWindow) {
    // Pieces of 7 bytes asked for: more than a window may be cut into, so
    // the reader makes them larger. Two threads.
    CheckSharing({1, 64 << 10, 7, 2}, 200 << 10, 3);
}

TEST(PcxSharedOnThreads, OneThreadAskedFor) {
    // A sharing of one thread reads as the one-thread reader does, the
    // window and piece sizes whatever they are.
    std::mt19937 rng(5);
    Bytes data;
    AddStretch(data, Stretch::Mixed, 100 << 10, rng);
    data.push_back(1);
    std::size_t all = data.size();
    Bytes header = HeaderOfSize(PixelsBefore(data, &all));
    ASSERT_FALSE(header.empty());
    const TPCXSharing s = {1, 4096, 100, 1};
    sharing = &s;
    ExpectSameAsOneThread(Concat({header, data, Palette()}));
    ExpectSameAsOneThread(Concat({header, Bytes(data.begin(), data.begin() + 5000)}));
}

TEST(PcxSharedOnThreads, TheViewersSharingOnLargePictures) {
    // The windows and pieces DecodePCXFile uses, on four threads whatever
    // the machine has, over pictures of more than two windows: every kind
    // of stretch across the window edges among literals, whole and cut
    // at them.
    TPCXSharing s = kPCXSharing;
    s.threads = 4;
    sharing = &s;
    std::mt19937 rng(4);
    const auto window = static_cast<std::size_t>(s.windowBytes);
    for (Stretch kind : kStretches) {
        SCOPED_TRACE(StretchName(kind));
        Bytes data;
        for (int w = 1; w <= 2; ++w) {
            AddStretch(data, Stretch::Literals, w * window - data.size() - 300, rng);
            AddStretch(data, kind, 300 + 211 * static_cast<std::size_t>(w), rng);
        }
        AddStretch(data, Stretch::Literals, 1 << 20, rng);
        std::size_t all = data.size();
        Bytes header = HeaderOfSize(PixelsBefore(data, &all));
        while (header.empty()) {
            data.push_back(1);
            all = data.size();
            header = HeaderOfSize(PixelsBefore(data, &all));
        }
        ASSERT_GE(PCXBufferSize(reinterpret_cast<const TPCXHeader*>(header.data())), s.threadsFrom);
        ExpectSameAsOneThread(Concat({header, data, Palette()}));
        for (std::size_t start : WindowStarts(data, window)) {
            for (int d : {-1, 0, 1}) {
                std::size_t at = start + static_cast<std::size_t>(d);
                if (at == 0 || at >= data.size()) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "cut at data byte " << at);
                ExpectSameAsOneThread(
                    Concat({header, Bytes(data.begin(), data.begin() + static_cast<long>(at))}));
            }
        }
    }
}

} // namespace
