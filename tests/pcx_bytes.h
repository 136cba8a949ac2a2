// Small PCX files built from bytes, for the tests.
#pragma once

#include "pcx/pcx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_pcx {

using Bytes = std::vector<std::uint8_t>;

struct HeaderFields {
    std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::int16_t bytesPerLine = 1;
    std::uint8_t planes = 1;
    std::uint8_t bitsPerPixel = 8;
};

inline void Put16(Bytes& b, std::size_t at, std::int16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF);
}

inline Bytes Header(const HeaderFields& f) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = f.bitsPerPixel;
    Put16(b, 4, f.xMin);
    Put16(b, 6, f.yMin);
    Put16(b, 8, f.xMax);
    Put16(b, 10, f.yMax);
    b[65] = f.planes;
    Put16(b, 66, f.bytesPerLine);
    Put16(b, 68, 1);
    return b;
}

// A header for a width x height picture, one plane, lines of `bytesPerLine`.
inline Bytes Header(int width, int height, int bytesPerLine) {
    HeaderFields f;
    f.xMax = static_cast<std::int16_t>(width - 1);
    f.yMax = static_cast<std::int16_t>(height - 1);
    f.bytesPerLine = static_cast<std::int16_t>(bytesPerLine);
    return Header(f);
}

// Run-length encodes bytes as a PCX writer does: runs of up to 63, and a
// run of 1 for any value with both top bits set.
inline Bytes Encode(const Bytes& pixels) {
    Bytes out;
    std::size_t i = 0;
    while (i < pixels.size()) {
        std::uint8_t v = pixels[i];
        std::size_t n = 1;
        while (i + n < pixels.size() && pixels[i + n] == v && n < 63) {
            ++n;
        }
        if (n > 1 || (v & 0xC0) == 0xC0) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | n));
        }
        out.push_back(v);
        i += n;
    }
    return out;
}

// The palette marker and `entries` colours, entry i = (i, 255 - i, i / 2).
inline Bytes Palette(int entries = 256) {
    Bytes out{12};
    for (int i = 0; i < entries; ++i) {
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(static_cast<std::uint8_t>(255 - i));
        out.push_back(static_cast<std::uint8_t>(i / 2));
    }
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Decodes bytes through a memory stream.
inline TPCX* Decode(const Bytes& file) {
    Bytes copy = file;
    std::FILE* fp = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
    if (fp == nullptr) {
        // fmemopen refuses an empty buffer; an empty file reads as one.
        fp = std::tmpfile();
    }
    TPCX* pcx = DecodePCXFile(fp);
    std::fclose(fp);
    return pcx;
}

// Writes bytes to a file under the temporary folder, named after the test
// and the process so that tests running side by side never share one.
inline std::string WriteTemp(const std::string& name, const Bytes& file) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = std::string(::testing::TempDir()) + "vistelo-" + std::to_string(getpid()) +
                       "-" + (test ? test->name() : "") + "-" + name;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!file.empty()) { // an empty vector's data() may be null, which fwrite may not get
        std::fwrite(file.data(), 1, file.size(), fp);
    }
    std::fclose(fp);
    return path;
}

} // namespace testing_pcx
