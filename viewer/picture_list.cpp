#include "viewer/picture_list.h"

#include "emulated_pc/pc.h"
#include "pcx/pcx.h"
#include "viewer/name_order.h"
#include "viewer/vistelo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::int32_t kFirstCapacity = 64;
constexpr std::int32_t kFirstTextSize = 4096;

// The folder's PCX files, in any case of the extension.
constexpr char kPictureFiles[] = "*.pcx";
// The longest folder name searched (the host's own limit for a path).
constexpr std::size_t kLongestPath = 4096;

// Gives a block of `newSize` bytes holding the first `used` of `*block`,
// as farrealloc would; false, with the old block kept, when there is none.
bool Grow(void** block, std::int32_t used, std::int32_t newSize) {
    void* bigger = pc::farmalloc(newSize);
    if (bigger == nullptr) {
        return false;
    }
    if (*block != nullptr) {
        std::memcpy(bigger, *block, static_cast<std::size_t>(used));
        pc::farfree(*block);
    }
    *block = bigger;
    return true;
}

// Doubles `size` until it holds `needed`; false past the 32-bit range.
bool SizeFor(std::int32_t needed, std::int32_t* size) {
    std::int32_t s = *size;
    while (s < needed) {
        if (s > INT32_MAX / 2) {
            return false;
        }
        s *= 2;
    }
    *size = s;
    return true;
}

// Adds the first `folderLength` characters of `folder`, then `name`.
bool AddName(TPictureList* list, const char* folder, std::size_t folderLength, const char* name) {
    std::size_t nameLength = std::strlen(name);
    if (folderLength + nameLength >= static_cast<std::size_t>(INT32_MAX / 2)) {
        return false;
    }
    auto length = static_cast<std::int32_t>(folderLength + nameLength + 1);
    if (list->count == list->capacity) {
        std::int32_t capacity = list->capacity == 0 ? kFirstCapacity : list->capacity;
        if (!SizeFor(list->count + 1, &capacity) || capacity > INT32_MAX / 4) {
            return false;
        }
        void* block = list->starts;
        if (!Grow(&block, list->count * 4, capacity * 4)) {
            return false;
        }
        list->starts = static_cast<std::int32_t*>(block);
        list->capacity = capacity;
    }
    if (list->textSize - list->textUsed < length) {
        std::int32_t size = list->textSize == 0 ? kFirstTextSize : list->textSize;
        if (length > INT32_MAX - list->textUsed || !SizeFor(list->textUsed + length, &size)) {
            return false;
        }
        void* block = list->text;
        if (!Grow(&block, list->textUsed, size)) {
            return false;
        }
        list->text = static_cast<char*>(block);
        list->textSize = size;
    }
    char* at = list->text + list->textUsed;
    std::memcpy(at, folder, folderLength);
    std::memcpy(at + folderLength, name, nameLength + 1);
    list->starts[list->count++] = list->textUsed;
    list->textUsed += length;
    return true;
}

// Whether the file can be read as a picture, as far as its header tells:
// it opens, holds a whole header, and the header gives a pixel buffer. That
// is all the loader checks before it reads the image data, and it costs one
// small read however large the picture, so a folder of thousands is listed
// at once. A file that passes and still fails when its turn comes (its data
// cut short, or gone since) is passed over then.
bool HeaderReadable(const char* path) {
    std::FILE* fp = std::fopen(path, "rb");
    if (fp == nullptr) {
        return false;
    }
    TPCXHeader header;
    bool readable = GetPCXHeader(&header, fp) && PCXBufferSize(&header) > 0;
    std::fclose(fp);
    return readable;
}

// Adds the name if it can be read, or reports it; false when memory ran
// short.
bool AddFile(TPictureList* list, const char* folder, std::size_t folderLength, const char* name) {
    std::int32_t textUsed = list->textUsed;
    if (!AddName(list, folder, folderLength, name)) {
        return false;
    }
    const char* path = PictureName(list, list->count - 1);
    if (!HeaderReadable(path)) {
        ReportUnreadable(list, path);
        RemovePicture(list, list->count - 1);
        list->textUsed = textUsed;
    }
    return true;
}

const char* sortedText; // for qsort's comparison, which has no context

int CompareAt(const void* a, const void* b) {
    return CompareNames(sortedText + *static_cast<const std::int32_t*>(a),
                        sortedText + *static_cast<const std::int32_t*>(b));
}

// Adds the folder's PCX files in name order; never the folders inside it.
// A folder whose name is too long to search is reported as unreadable.
bool AddFolder(TPictureList* list, const char* folder) {
    // The folder with one "/" after it, however many it was given with,
    // then the file names to look for.
    char pattern[kLongestPath + sizeof kPictureFiles + 1];
    std::size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == '/') {
        --length;
    }
    if (length > kLongestPath) {
        ReportUnreadable(list, folder);
        return true;
    }
    std::memcpy(pattern, folder, length);
    if (pattern[length - 1] != '/') {
        pattern[length++] = '/';
    }
    std::memcpy(pattern + length, kPictureFiles, sizeof kPictureFiles);

    std::int32_t first = list->count;
    pc::ffblk found;
    int result = pc::findfirst(pattern, &found, 0);
    if (result == pc::kPathNotFound) {
        ReportUnreadable(list, folder);
    }
    bool ok = true;
    while (ok && result == 0) {
        ok = AddName(list, pattern, length, found.ff_name);
        result = ok ? pc::findnext(&found) : result;
    }
    if (!ok) {
        pc::findclose(&found);
        return false;
    }
    sortedText = list->text;
    if (list->count - first > 1) {
        std::qsort(list->starts + first, static_cast<std::size_t>(list->count - first),
                   sizeof list->starts[0], CompareAt);
    }
    // Checked in the order they will be shown, so that the reports come in
    // that order too.
    std::int32_t kept = first;
    for (std::int32_t i = first; i < list->count; ++i) {
        const char* path = PictureName(list, i);
        if (HeaderReadable(path)) {
            list->starts[kept++] = list->starts[i];
        } else {
            ReportUnreadable(list, path);
        }
    }
    list->count = kept;
    return true;
}

} // namespace

void InitPictureList(TPictureList* list) {
    *list = TPictureList{nullptr, 0, 0, nullptr, 0, 0, false};
}

bool IsFolder(const char* name) {
    int attrib = pc::fileattrib(name);
    return attrib >= 0 && (attrib & pc::FA_DIREC) != 0;
}

bool AddToPictureList(TPictureList* list, const char* name) {
    return IsFolder(name) ? AddFolder(list, name) : AddFile(list, "", 0, name);
}

std::int32_t PictureCount(const TPictureList* list) {
    return list->count;
}

const char* PictureName(const TPictureList* list, std::int32_t index) {
    return list->text + list->starts[index];
}

void RemovePicture(TPictureList* list, std::int32_t index) {
    std::memmove(list->starts + index, list->starts + index + 1,
                 static_cast<std::size_t>(list->count - index - 1) * sizeof list->starts[0]);
    --list->count;
}

void ReportUnreadable(const TPictureList* list, const char* name) {
    if (!list->quiet) {
        pc::eprintf("vistelo: %s: %s\n", name, kReadErrorText);
    }
}

void FreePictureList(TPictureList* list) {
    pc::farfree(list->text);
    pc::farfree(list->starts);
    InitPictureList(list);
}
