// Writing a PNG row by row with libpng: an indexed picture (one index a
// byte handed in, packed to 1, 2 or 4 bits when the palette is that
// small) or 8-bit red, green and blue.
#pragma once

#include "common/common.h"

#include <cstdio>

#include <png.h>

namespace thumbnailer {

struct PngShape {
    int width;
    int height;
    bool indexed;
    int bitDepth;          // of an indexed picture: 1, 2, 4 or 8
    const TColor* palette; // of an indexed picture
    int paletteSize;
};

struct PngFile {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Each returns false when libpng fails (it says why to nobody: the caller
// reports the failed write); the file is then released by ReleasePng.
bool StartPng(PngFile* f, std::FILE* out, const PngShape& shape);
bool WritePngRow(PngFile* f, const byte* row);

// A thumbnail is small and made often: zlib's level 2 and the one filter
// that takes each byte's left neighbour, which deflate a noisy thumbnail
// several times faster than libpng's defaults (level 6, the filter chosen
// row by row) for about as many bytes. Called after StartPng, before the
// first row.
constexpr int kThumbnailCompression = 2;
void CompressFaster(PngFile* f);
bool FinishPng(PngFile* f);
void ReleasePng(PngFile* f);

} // namespace thumbnailer
