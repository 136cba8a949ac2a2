// The gdk-pixbuf module that opens PCX pictures in every program that
// reads pictures through gdk-pixbuf: from a FILE* (gdk_pixbuf_new_from_file)
// or from pieces pushed one after another (GdkPixbufLoader), at the
// picture's size or shrunk to the size the program asks for.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "pixbuf_loader/picture_start.h"
#include "pixbuf_loader/pushed_file.h"

#include <memory>
#include <new>

namespace pixbuf_loader {
namespace {

// Read from a FILE*: the picture's own size, nothing told on the way.
class WholeFile final : public PictureCalls {
  public:
    void ChooseSize(int*, int*) override {}
    void Prepared(GdkPixbuf*) override {}
    void RowsDone(int) override {}
};

GdkPixbuf* LoadFile(FILE* file, GError** error) {
    WholeFile calls;
    return ReadFilePicture(file, &calls, error);
}

// One GdkPixbufLoader's picture. The reader's calls come on its own
// thread while the program's waits; they are only noted, and told to the
// program on its own thread when the reader gives the turn back.
class Loading final : public PictureCalls {
  public:
    Loading(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
            GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData)
        : sizeFunc_(sizeFunc), preparedFunc_(preparedFunc), updatedFunc_(updatedFunc),
          userData_(userData) {}
    ~Loading() override {
        // The reader's thread first: it may still note a pixbuf or an error.
        file_.Close();
        if (pixbuf_ != nullptr) {
            g_object_unref(pixbuf_);
        }
        if (result_ != nullptr) {
            g_object_unref(result_);
        }
        g_clear_error(&error_);
    }

    bool Start() {
        return file_.Start(
            [this](std::FILE* stream) {
                result_ = ReadFilePicture(stream, this, &error_);
                if (result_ == nullptr && file_.OutOfMemory()) {
                    g_clear_error(&error_);
                    g_set_error_literal(&error_, GDK_PIXBUF_ERROR,
                                        GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, kReadErrorText);
                }
            },
            [this] {
                if (sizeFunc_ != nullptr) {
                    sizeFunc_(&askedWidth_, &askedHeight_, userData_);
                }
            });
    }

    // The program's thread: a piece, or the end when `piece` is null.
    // False (with `error` set, once) when the picture cannot be read.
    bool Take(const guchar* piece, guint size, GError** error) {
        const PushedFile::Pause why = piece != nullptr ? file_.Give(piece, size) : file_.End();
        Tell();
        if (why == PushedFile::Pause::Finished && result_ == nullptr) {
            if (error_ != nullptr) {
                g_propagate_error(error, error_);
                error_ = nullptr;
            }
            return false;
        }
        return piece != nullptr || result_ != nullptr;
    }

    // The reader's thread.
    void Opened() override { file_.StopKeeping(); }
    void ChooseSize(int* width, int* height) override {
        askedWidth_ = *width;
        askedHeight_ = *height;
        file_.Ask();
        *width = askedWidth_;
        *height = askedHeight_;
    }
    void Prepared(GdkPixbuf* pixbuf) override { pixbuf_ = GDK_PIXBUF(g_object_ref(pixbuf)); }
    void RowsDone(int rows) override { rowsDone_ = rows; }

  private:
    void Tell() {
        if (pixbuf_ == nullptr) {
            return;
        }
        if (!preparedTold_) {
            preparedTold_ = true;
            if (preparedFunc_ != nullptr) {
                preparedFunc_(pixbuf_, nullptr, userData_);
            }
        }
        if (rowsDone_ > rowsTold_ && updatedFunc_ != nullptr) {
            updatedFunc_(pixbuf_, 0, rowsTold_, gdk_pixbuf_get_width(pixbuf_),
                         rowsDone_ - rowsTold_, userData_);
        }
        rowsTold_ = rowsDone_;
    }

    GdkPixbufModuleSizeFunc sizeFunc_;
    GdkPixbufModulePreparedFunc preparedFunc_;
    GdkPixbufModuleUpdatedFunc updatedFunc_;
    gpointer userData_;
    int askedWidth_ = 0;
    int askedHeight_ = 0;
    GdkPixbuf* pixbuf_ = nullptr; // as prepared
    bool preparedTold_ = false;
    int rowsDone_ = 0;
    int rowsTold_ = 0;
    GdkPixbuf* result_ = nullptr;
    GError* error_ = nullptr;
    // Closed first when this goes, so that the reader has ended before the rest.
    PushedFile file_;
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    auto* loading = new (std::nothrow) Loading(sizeFunc, preparedFunc, updatedFunc, userData);
    if (loading == nullptr || !loading->Start()) {
        delete loading;
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            kReadErrorText);
        return nullptr;
    }
    return loading;
}

gboolean LoadIncrement(gpointer context, const guchar* piece, guint size, GError** error) {
    if (size == 0) {
        return TRUE;
    }
    return static_cast<Loading*>(context)->Take(piece, size, error) ? TRUE : FALSE;
}

gboolean StopLoad(gpointer context, GError** error) {
    std::unique_ptr<Loading> loading(static_cast<Loading*>(context));
    return loading->Take(nullptr, 0, error) ? TRUE : FALSE;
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
