// libpng reports an error by a long jump back to the setjmp of the call
// that was running; every function here sets its own and holds nothing
// that a jump past would leak.
#include "thumbnailer/png_file.h"

namespace thumbnailer {

namespace {

// libpng requires that its error handler does not return. The jump makes the latest setjmp return
// 1, which the `!= 0` tests below turn into false.
[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Left empty on purpose: with no handler given, libpng would print its warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

} // namespace

bool StartPng(PngFile* f, std::FILE* out, const PngShape& shape) {
    f->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (f->png == nullptr) {
        return false;
    }
    // When this fails, `png` is already set, so the caller has to call ReleasePng after a false
    // return too.
    f->info = png_create_info_struct(f->png);
    if (f->info == nullptr) {
        return false;
    }
    if (setjmp(png_jmpbuf(f->png)) != 0) {
        return false;
    }
    png_init_io(f->png, out);
    const auto width = static_cast<png_uint_32>(shape.width);
    const auto height = static_cast<png_uint_32>(shape.height);
    if (shape.indexed) {
        png_color colours[256];
        for (int i = 0; i < shape.paletteSize; ++i) {
            colours[i] =
                png_color{shape.palette[i].red, shape.palette[i].green, shape.palette[i].blue};
        }
        // The header goes before the palette because libpng checks the palette's length against
        // the bit depth.
        png_set_IHDR(f->png, f->info, width, height, shape.bitDepth, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(f->png, f->info, colours, shape.paletteSize);
    } else {
        png_set_IHDR(f->png, f->info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_write_info(f->png, f->info);
    // Rows arrive with one index a byte, so libpng has to pack them: at 4 bits, ten pixels come in
    // as 10 bytes and are stored as 5.
    if (shape.indexed && shape.bitDepth < 8) {
        png_set_packing(f->png);
    }
    return true;
}

void CompressFaster(PngFile* f) {
    png_set_compression_level(f->png, kThumbnailCompression);
    png_set_filter(f->png, 0, PNG_FILTER_SUB);
}

bool WritePngRow(PngFile* f, const byte* row) {
    if (setjmp(png_jmpbuf(f->png)) != 0) {
        return false;
    }
    png_write_row(f->png, row);
    return true;
}

bool FinishPng(PngFile* f) {
    if (setjmp(png_jmpbuf(f->png)) != 0) {
        return false;
    }
    png_write_end(f->png, nullptr);
    return true;
}

void ReleasePng(PngFile* f) {
    // Copes with a PngFile at any stage, with neither pointer set or only `png`, and clears both,
    // so a second call does nothing.
    if (f->png != nullptr) {
        png_destroy_write_struct(&f->png, f->info != nullptr ? &f->info : nullptr);
    }
    f->png = nullptr;
    f->info = nullptr;
}

} // namespace thumbnailer
