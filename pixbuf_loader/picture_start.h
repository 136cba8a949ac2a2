// Where in a file its picture starts, for both ways the module loads: a
// PCX file is its picture from its first byte, a DCX file shows its first
// page that reads whole, as the thumbnailer does. Every read of a picture
// goes through here.
#pragma once

#include "messages/module_messages.h"
#include "pixbuf_loader/picture_pixbuf.h"
#include "thumbnailer/picture_rows.h"

namespace pixbuf_loader {

// The picture `file` holds (positioned at the file's first byte).
inline GdkPixbuf* ReadFilePicture(std::FILE* file, PictureCalls* calls, GError** error) {
    long start = 0;
    if (!thumbnailer::SeekShownPicture(file, &start)) {
        char reason[256];
        ModuleFailureText(reason, sizeof reason);
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, reason);
        return nullptr;
    }
    return ReadPicturePixbuf(file, calls, error);
}

} // namespace pixbuf_loader
