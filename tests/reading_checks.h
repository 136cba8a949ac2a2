// The one comparison the readers' tests make: what a reader read (a
// Reading, pcx_readers.h) held to what the unit-at-a-time reader read.
#pragma once

#include "pcx_readers.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace testing_pcx {

// A failure as the programs tell it: the reason and the fields its text
// gives (for a file that is no PCX file, also whether its data was read,
// which tells a DCX page cut short from one refused).
inline std::string Describe(const TPCXFailure& f) {
    std::ostringstream s;
    s << "reason " << f.reason;
    switch (f.reason) {
    case kPCXHeaderShort:
        s << ": " << f.lines << " of 128 bytes";
        break;
    case kPCXNotPCX:
        s << ": first byte " << int{f.firstByte} << (f.line > 0 ? ", its data read" : "");
        break;
    case kPCXNoSize:
        s << ": " << f.width << " x " << f.height << ", BytesPerLine " << f.bytesPerLine
          << ", NPlanes " << f.planes;
        break;
    case kPCXNoMemory:
        s << ": " << f.width << " x " << f.height;
        break;
    case kPCXDataEnded:
        s << ": line " << f.line << " of " << f.lines;
        break;
    case kPCXLineShort:
        s << ": BytesPerLine " << f.bytesPerLine << ", " << f.width << " pixels of " << f.bits
          << " bits";
        break;
    default:
        break;
    }
    return s.str();
}

// Whole: the same header, image data and palette. Otherwise the same
// reason, and nothing handed out that the measure did not read there.
inline void ExpectSame(const Reading& want, const Reading& got) {
    ASSERT_EQ(got.whole, want.whole)
        << "the measure: " << (want.whole ? "whole" : Describe(want.failure))
        << "; this way: " << (got.whole ? "whole" : Describe(got.failure));
    if (want.started && got.started) {
        EXPECT_EQ(0, std::memcmp(&got.header, &want.header, sizeof want.header)) << "the header";
    }
    if (!want.whole) {
        if (got.piece > 0) {
            EXPECT_EQ(got.pixels.size(), want.pixels.size() / static_cast<std::size_t>(got.piece) *
                                             static_cast<std::size_t>(got.piece))
                << "not every whole piece that came was handed out";
        }
        TPCXFailure told = got.failure;
        // Of a header whose BytesPerLine x NPlanes x height wraps, the
        // readers over the decoder alone count the header's lines where
        // the others count those the buffer holds: the line is compared.
        const TPCXHeader& h = want.header;
        if (want.failure.reason == kPCXDataEnded &&
            std::int64_t{h.BytesPerLine} * h.NPlanes * want.failure.height != PCXBufferSize(&h)) {
            told.lines = want.failure.lines;
        }
        EXPECT_EQ(Describe(told), Describe(want.failure));
        ASSERT_LE(got.pixels.size(), want.pixels.size()) << "handed out more than there was";
        EXPECT_TRUE(std::equal(got.pixels.begin(), got.pixels.end(), want.pixels.begin()))
            << "what was handed out before the failure differs";
        return;
    }
    EXPECT_EQ(0, std::memcmp(&got.header, &want.header, sizeof want.header)) << "the header";
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    EXPECT_TRUE(got.pixels == want.pixels)
        << "the pixels differ, first at "
        << std::mismatch(got.pixels.begin(), got.pixels.end(), want.pixels.begin()).first -
               got.pixels.begin();
    ASSERT_EQ(got.pal.count, want.pal.count);
    EXPECT_EQ(0, std::memcmp(got.pal.entries, want.pal.entries,
                             sizeof(TColor) * static_cast<std::size_t>(want.pal.count)))
        << "the palette";
}

} // namespace testing_pcx
