// The picture a file shows, as rows of pixels: what the thumbnailer and
// the gdk-pixbuf module read (pixel_rows/picture_rows.h), and the same
// worked out from the unit-at-a-time reader: of a DCX file its first page
// that reads whole, the stored lines unpacked by the rows' own unpacking,
// so that what is held to the measure is the reading.
#pragma once

#include "pcx_readers.h"

#include "pcx/dcx.h"
#include "pixel_rows/picture_rows.h"

#include <climits>
#include <memory>

namespace testing_pcx {

// What rows of `units` (a picture read by the unit-at-a-time reader) come
// to: refused when the header gives no shape the rows can have; the
// indices or colours of every stored line that came; the palette of an
// indexed picture.
inline Reading AsRows(const Reading& units, pixel_rows::PictureRows* shape) {
    if (!units.started) {
        return units;
    }
    Reading rows;
    rows.started = true;
    rows.header = units.header;
    if (!pixel_rows::PictureShapeFromHeader(shape, &units.header)) {
        rows.started = false;
        rows.failure = *LastPCXFailure();
        return rows;
    }
    const std::size_t width = static_cast<std::size_t>(shape->width);
    const std::size_t rowBytes = shape->indexed ? width : 3 * width;
    const auto stride = static_cast<std::size_t>(shape->stride);
    Bytes row(rowBytes);
    if (shape->coloursAfterData) {
        // The colours are read first: nothing comes of a picture whose
        // data ends early. Each row is `width` bytes from its line's start.
        if (units.whole) {
            for (int y = 0; y < shape->height; ++y) {
                for (std::size_t x = 0; x < width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * stride + x;
                    row[x] = at < units.pixels.size() ? units.pixels[at] : 0;
                }
                rows.pixels.insert(rows.pixels.end(), row.begin(), row.end());
            }
            shape->palette = units.pal;
        }
    } else {
        for (std::size_t y = 0;
             (y + 1) * stride <= units.pixels.size() && y < static_cast<std::size_t>(shape->height);
             ++y) {
            pixel_rows::UnpackStoredLine(shape, units.pixels.data() + y * stride, row.data());
            rows.pixels.insert(rows.pixels.end(), row.begin(), row.end());
        }
    }
    if (shape->indexed) {
        rows.pal = shape->palette;
    }
    rows.whole = units.whole;
    rows.failure = units.failure;
    return rows;
}

// The picture `file` shows, read one unit at a time: of a DCX file, the
// first page in its table's order that reads whole (a page at or after
// one whose data ran out is passed over, for it has no more of the file
// to read); none, a file of one page fails as that page does, any other
// as a file none of whose pages could be read.
inline Reading ShownByUnits(const Bytes& file, pixel_rows::PictureRows* shape) {
    auto s = OpenStream(file, Stream::Memory);
    auto pages = std::make_unique<TDCXPages>();
    if (!ReadDCXPages(pages.get(), s->fp)) {
        return AsRows(ByUnits(file, 0), shape);
    }
    std::int64_t cutShortAt = INT64_MAX;
    Reading last;
    for (std::int16_t k = 0; k < pages->count; ++k) {
        const std::int64_t offset = pages->offsets[k];
        if (offset >= cutShortAt) {
            continue;
        }
        last = AsRows(ByUnits(file, offset), shape);
        if (last.whole) {
            return last;
        }
        if (last.started) {
            cutShortAt = offset;
        }
    }
    Reading none;
    if (pages->count == 1) {
        none.failure = last.failure;
    } else {
        none.failure.reason = kPCXNoPage;
    }
    return none;
}

// The rows reading of the thumbnailer and the module, from a stream at
// the start of the file.
inline Reading ByPictureRows(const Bytes& file, Stream kind) {
    auto s = OpenStream(file, kind);
    Reading got;
    long start = 0;
    auto p = std::make_unique<pixel_rows::PictureRows>();
    if (!pixel_rows::SeekShownPicture(s->fp, &start) ||
        !pixel_rows::OpenPictureRows(p.get(), s->fp)) {
        got.failure = *LastPCXFailure();
        return got;
    }
    got.started = true;
    got.header = p->header;
    Bytes row(static_cast<std::size_t>(p->indexed ? p->width : 3 * p->width));
    for (int y = 0; y < p->height; ++y) {
        if (!pixel_rows::ReadPictureRow(p.get(), row.data())) {
            got.failure = *LastPCXFailure();
            return got;
        }
        got.pixels.insert(got.pixels.end(), row.begin(), row.end());
    }
    if (p->indexed) {
        got.pal = p->palette;
    }
    got.whole = true;
    return got;
}

// The rows of `shown` (ShownByUnits) in the colours they are shown in, as
// the gdk-pixbuf module gives them: red, green and blue.
inline Reading InColours(const Reading& shown, const pixel_rows::PictureRows& shape) {
    Reading rgb = shown;
    rgb.pal = TPalette{};
    if (!shape.indexed || shape.width <= 0) {
        return rgb;
    }
    TColor table[256];
    pixel_rows::ColourTable(&shape, table);
    const auto width = static_cast<std::size_t>(shape.width);
    rgb.pixels.clear();
    Bytes row(3 * width);
    for (std::size_t at = 0; at + width <= shown.pixels.size(); at += width) {
        std::copy(shown.pixels.begin() + static_cast<long>(at),
                  shown.pixels.begin() + static_cast<long>(at + width), row.begin());
        pixel_rows::IndicesToColours(table, row.data(), row.data(), shape.width);
        rgb.pixels.insert(rgb.pixels.end(), row.begin(), row.end());
    }
    return rgb;
}

} // namespace testing_pcx
