// Where in a file its picture starts, for both ways the module loads: a
// PCX file is its picture from its first byte. Every read of a picture
// goes through here.
#pragma once

#include "pixbuf_loader/picture_pixbuf.h"

namespace pixbuf_loader {

// The picture `file` holds (positioned at the file's first byte).
inline GdkPixbuf* ReadFilePicture(std::FILE* file, PictureCalls* calls, GError** error) {
    return ReadPicturePixbuf(file, calls, error);
}

} // namespace pixbuf_loader
