// The gdk-pixbuf module that opens PCX pictures in every program that
// reads pictures through gdk-pixbuf: from a FILE* (gdk_pixbuf_new_from_file)
// or from pieces pushed one after another (GdkPixbufLoader), at the
// picture's size or shrunk to the size the program asks for.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "messages/messages.h"
#include "messages/module_messages.h"
#include "pixbuf_loader/loading.h"

namespace pixbuf_loader {
namespace {

GdkPixbuf* LoadFile(FILE* file, GError** error) {
    return LoadFilePicture(file, error);
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    const LoadingCalls calls{sizeFunc, preparedFunc, updatedFunc, userData};
    Loading* loading = NewLoading(&calls);
    if (loading == nullptr) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            ModuleMessage(kReadErrorText));
    }
    return loading;
}

gboolean LoadIncrement(gpointer context, const guchar* piece, guint size, GError** error) {
    if (size == 0) {
        return TRUE;
    }
    return TakePiece(static_cast<Loading*>(context), piece, size, error) ? TRUE : FALSE;
}

gboolean StopLoad(gpointer context, GError** error) {
    return StopLoading(static_cast<Loading*>(context), error) ? TRUE : FALSE;
}

} // namespace
} // namespace pixbuf_loader

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
    module->load = pixbuf_loader::LoadFile;
    module->begin_load = pixbuf_loader::BeginLoad;
    module->load_increment = pixbuf_loader::LoadIncrement;
    module->stop_load = pixbuf_loader::StopLoad;
}

void fill_info(GdkPixbufFormat* info) {
    // Byte 0 is the maker's mark 0Ah and byte 2 says run-length coded;
    // byte 1, the version, may be anything. A DCX file (its first page is
    // shown) starts with the number 987654321, little-endian.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char*>("\n \x01"), const_cast<char*>(" x "), 80},
        {const_cast<char*>("\xb1\x68\xde\x3a"), const_cast<char*>("    "), 100},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/vnd.zbrush.pcx", "image/x-pcx", "image/x-dcx",
                                       nullptr};
    static const gchar* extensions[] = {"pcx", "dcx", nullptr};
    info->name = const_cast<gchar*>("pcx");
    info->signature = signature;
    info->description = const_cast<gchar*>("PCX picture");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}

} // extern "C"
