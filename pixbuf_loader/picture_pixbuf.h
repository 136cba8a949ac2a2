// A PCX picture read into a GdkPixbuf: the thumbnailer's rows (the same
// colours it writes at full size) into an RGB pixbuf without alpha, or
// shrunk by its box filter while they are read when the program asks for
// a smaller size. Only one picture row is held beside the pixbuf.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

namespace pixbuf_loader {

// What the reading asks of the program and tells it, in this order.
class PictureCalls {
  public:
    virtual ~PictureCalls() = default;
    // The header and the colours are read; the stream is not sought again.
    virtual void Opened() {}
    // The size wanted for a picture of *width x *height (both left as they
    // are for the picture's own). 0 for either stops the reading.
    virtual void ChooseSize(int* width, int* height) = 0;
    // The pixbuf is made (its rows are black until they are read).
    virtual void Prepared(GdkPixbuf* pixbuf) = 0;
    // Its rows up to `rows` (not counting it) hold their final colours.
    virtual void RowsDone(int rows) = 0;
};

// Reads the picture from `fp`, positioned at its header; the stream must
// seek back to that place for a picture whose colours follow its image
// data. Returns the pixbuf (the caller's reference), or null with `error`
// set in GDK_PIXBUF_ERROR: CORRUPT_IMAGE for data that is no picture or
// ends early, INSUFFICIENT_MEMORY when the pixbuf cannot be had.
GdkPixbuf* ReadPicturePixbuf(std::FILE* fp, PictureCalls* calls, GError** error);

// The text of every error the module gives (the code tells why).
extern const char* const kReadErrorText;

} // namespace pixbuf_loader
