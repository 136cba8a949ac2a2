// The thumbnailer's writing and reading over streams that fail: an output
// that takes only so many bytes (a full disk) must give a write error,
// never a PNG reported as written, at whatever point of the PNG it stops;
// an input that cannot seek back, or that holds less the second time it
// is read (a file cut while it was thumbnailed), a read error. And the
// names the desktop passes, each with the path it stands for.
#include "pcx_bytes.h"

#include "thumbnailer/thumbnail.h"
#include "thumbnailer/uri.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

// An output that takes `room` bytes, then fails every write; unbuffered,
// so that the writer meets the failure where it happens.
struct Sink {
    std::size_t room;
    std::size_t taken = 0;
};

ssize_t SinkWrite(void* cookie, const char* /*data*/, std::size_t size) {
    auto* s = static_cast<Sink*>(cookie);
    if (s->taken + size > s->room) {
        return 0; // nothing written: an error, for a cookie stream
    }
    s->taken += size;
    return static_cast<ssize_t>(size);
}

// An input over `bytes`; after the first seek back to the start it holds
// only the first `second` of them. Without `seeks` it cannot seek at all.
struct Source {
    Bytes bytes;
    std::size_t second;
    bool seeks;
    std::size_t pos = 0;
    bool rewound = false;
};

ssize_t SourceRead(void* cookie, char* out, std::size_t size) {
    auto* s = static_cast<Source*>(cookie);
    const std::size_t end = s->rewound ? s->second : s->bytes.size();
    const std::size_t n = s->pos < end ? std::min(size, end - s->pos) : 0;
    std::memcpy(out, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
}

int SourceSeek(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<Source*>(cookie);
    if (!s->seeks || whence != SEEK_SET || *offset != 0) {
        return -1;
    }
    s->pos = 0;
    s->rewound = true;
    return 0;
}

thumbnailer::Outcome Thumbnail(Source* source, std::int32_t size, Sink* sink) {
    std::FILE* in =
        fopencookie(source, "rb", cookie_io_functions_t{SourceRead, nullptr, SourceSeek, nullptr});
    std::FILE* out =
        fopencookie(sink, "wb", cookie_io_functions_t{nullptr, SinkWrite, nullptr, nullptr});
    std::setvbuf(out, nullptr, _IONBF, 0);
    const thumbnailer::Outcome outcome = thumbnailer::WriteThumbnail(in, size, out);
    std::fclose(in);
    std::fclose(out);
    return outcome;
}

// A 256-colour picture (its palette after the data, so read twice), one
// whose lines are shorter than its width (drawn as its bytes, reading on
// into the next lines), and a 24-bit one; all of noise, so that the PNG
// is long.
Bytes Noise(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    return b;
}

Bytes Indexed() {
    return Concat({Header(120, 90, 120), Encode(Noise(120 * 90)), Palette()});
}

// Lines longer than the width: the rest of each is not shown.
Bytes WideLines() {
    return Concat({Header(100, 90, 120), Encode(Noise(120 * 90)), Palette()});
}

Bytes TrueColour() {
    HeaderFields f;
    f.xMax = 79;
    f.yMax = 59;
    f.bytesPerLine = 80;
    f.planes = 3;
    return Concat({Header(f), Encode(Noise(80 * 3 * 60))});
}

TEST(ThumbnailStreams, AFullOutputIsAWriteErrorWhereverItStops) {
    const struct {
        const char* name;
        Bytes file;
    } pictures[] = {
        {"256 colours", Indexed()}, {"wide lines", WideLines()}, {"24-bit", TrueColour()}};
    for (const auto& p : pictures) {
        for (std::int32_t size : {0, 32}) {
            SCOPED_TRACE(testing::Message() << p.name << ", size " << size);
            Source whole{p.file, p.file.size(), true};
            Sink unlimited{std::size_t{1} << 30};
            ASSERT_EQ(Thumbnail(&whole, size, &unlimited), thumbnailer::Outcome::Written);
            const std::size_t png = unlimited.taken;
            // Before the header, in the header, among the rows, in the end.
            for (std::size_t room : {std::size_t{0}, std::size_t{20}, png / 2, png - 12, png - 1}) {
                SCOPED_TRACE(testing::Message() << room << " of " << png << " bytes");
                Source source{p.file, p.file.size(), true};
                Sink sink{room};
                EXPECT_EQ(Thumbnail(&source, size, &sink), thumbnailer::Outcome::WriteError);
            }
        }
    }
}

TEST(ThumbnailStreams, AnInputThatCannotBeReadAgain) {
    for (const Bytes& file : {Indexed(), WideLines()}) {
        SCOPED_TRACE(file.size());
        Sink sink{std::size_t{1} << 30};
        Source noSeek{file, file.size(), false};
        EXPECT_EQ(Thumbnail(&noSeek, 0, &sink), thumbnailer::Outcome::ReadError);
        // Cut on the second reading: in the header, in the first row, half way.
        for (std::size_t second : {std::size_t{64}, std::size_t{200}, file.size() / 2}) {
            SCOPED_TRACE(second);
            for (std::int32_t size : {0, 32}) {
                Source cut{file, second, true};
                EXPECT_EQ(Thumbnail(&cut, size, &sink), thumbnailer::Outcome::ReadError);
            }
        }
    }
}

TEST(ThumbnailStreams, NamesTheDesktopPasses) {
    const struct {
        const char* input;
        bool ok;
        const char* path;
    } cases[] = {
        {"/tmp/a b.pcx", true, "/tmp/a b.pcx"},
        {"relative/p.pcx", true, "relative/p.pcx"},
        {"file:///tmp/a%20b.pcx", true, "/tmp/a b.pcx"},
        {"file://localhost/tmp/x.pcx", true, "/tmp/x.pcx"},
        {"file:/tmp/x.pcx", true, "/tmp/x.pcx"},
        {"file:///tmp/%c3%a9t%C3%A9.pcx", true, "/tmp/\xc3\xa9t\xc3\xa9.pcx"},
        {"file:///tmp/x.pcx?size=2", false, ""},
        {"file:///tmp/x.pcx#top", false, ""},
        {"file://host/tmp/x.pcx", false, ""},
        {"file:relative.pcx", false, ""},
        {"file:///tmp/x%2", false, ""},
        {"file:///tmp/x%g0.pcx", false, ""},
        {"file:///tmp/x%00.pcx", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string path;
        ASSERT_EQ(thumbnailer::PathFromUri(c.input, &path), c.ok);
        if (c.ok) {
            EXPECT_EQ(path, c.path);
        }
    }
}

} // namespace
