// One picture loaded by the gdk-pixbuf module, as a state machine over the
// file's bytes: the program hands them over in pieces of any size and
// every call back into it (the size, the pixbuf, the rows) is made on its
// own thread, from inside the piece that brought it, as gdk-pixbuf's own
// loaders do. No thread, and no copy of a PCX file: the PCX decoder keeps
// its place between pieces, and the rows go into the pixbuf as they are
// decoded. A file read from a FILE* is handed over in blocks the same way.
//
// A GdkPixbufLoader dropped without being closed (gdk-pixbuf does not
// tell the module) takes the loading's state with it: the module watches
// the loader and lets go of everything, the pixbuf included, when it goes.
// Every other caller ends a load with stop_load, as gdk-pixbuf's own do. A close or a drop from
// inside one of the program's own handlers is noted and acted on once the handler has returned to
// the module; a piece written from inside one is kept and taken after the piece being read.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstdio>

namespace pixbuf_loader {

struct Loading;

// The program's calls; any may be null.
struct LoadingCalls {
    GdkPixbufModuleSizeFunc size;
    GdkPixbufModulePreparedFunc prepared;
    GdkPixbufModuleUpdatedFunc updated;
    gpointer userData;
};

// Null when its memory cannot be had.
Loading* NewLoading(const LoadingCalls* calls);

// The next piece of the file. False (with `error` set) once the picture
// cannot be read; the loading is then over, but for StopLoading. True, and
// the loading released, when the program closed or dropped its loader
// from inside one of its handlers.
bool TakePiece(Loading* l, const guchar* piece, gsize size, GError** error);

// The end of the file: true when the picture is all there (or but for its
// colours after the image data, which then are a grey ramp); the loading
// is released, now or, from inside the program's handler, once the
// module's call that ran it returns.
bool StopLoading(Loading* l, GError** error);

// The picture `file` holds, from its first byte (of a DCX file, its first
// page that reads whole); the caller's reference, or null with `error`.
GdkPixbuf* LoadFilePicture(std::FILE* file, GError** error);

} // namespace pixbuf_loader
