#include "viewer/picture_list.h"

#include "emulated_pc/pc.h"
#include "messages/messages.h"
#include "pcx/dcx.h"
#include "pcx/pcx.h"
#include "pcx/picture.h"
#include "pcx/read_failure.h"
#include "viewer/name_order.h"
#include "viewer/vistelo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::int32_t kFirstCapacity = 64;
constexpr std::int32_t kFirstTextSize = 4096;

// The folder's PCX and DCX files, in any case of the extension.
constexpr char kPictureFiles[] = "*.pcx";
constexpr char kPageFiles[] = "*.dcx";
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

// Makes room for `more` places after the `count` there are.
bool RoomForPlaces(TPictureList* list, std::int32_t more) {
    if (list->capacity - list->count >= more) {
        return true;
    }
    constexpr auto kPlaceSize = static_cast<std::int32_t>(sizeof(TPicturePlace));
    std::int32_t capacity = list->capacity == 0 ? kFirstCapacity : list->capacity;
    if (more > INT32_MAX - list->count || !SizeFor(list->count + more, &capacity) ||
        capacity > INT32_MAX / kPlaceSize) {
        return false;
    }
    void* block = list->places;
    if (!Grow(&block, list->count * kPlaceSize, capacity * kPlaceSize)) {
        return false;
    }
    list->places = static_cast<TPicturePlace*>(block);
    list->capacity = capacity;
    return true;
}

// Adds the first `folderLength` characters of `folder`, then `name`.
bool AddName(TPictureList* list, const char* folder, std::size_t folderLength, const char* name) {
    std::size_t nameLength = std::strlen(name);
    if (folderLength + nameLength >= static_cast<std::size_t>(INT32_MAX / 2)) {
        return false;
    }
    auto length = static_cast<std::int32_t>(folderLength + nameLength + 1);
    if (!RoomForPlaces(list, 1)) {
        return false;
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
    list->places[list->count++] = TPicturePlace{list->textUsed, 0, 0, 0};
    list->textUsed += length;
    return true;
}

// The reason a reader left, as text.
struct TReasonText {
    char text[256];
};

TReasonText ReasonOf(const TPCXFailure* failure) {
    TReasonText reason;
    PCXFailureText(failure, reason.text, sizeof reason.text);
    return reason;
}

// A page of a DCX file of several is always reported, as its file's name
// and its number.
void ReportUnreadablePage(const char* path, std::int16_t page, const TPCXFailure* failure) {
    pc::eprintf("vistelo: %s #%d: %s\n", path, page, ReasonOf(failure).text);
}

// The bytes of a DCX file around its pages' headers: one window of 4 KiB,
// read again only where a header is not inside it. Headers taken in the
// file's order are each read once however often the table names them,
// overlapping or not, and all of them cost about the file's size at most.
// Module-wide, as it is too large for the stack of a PC.
struct THeaderWindow {
    std::int64_t at;   // the file offset of `bytes[0]`
    std::int32_t held; // how many bytes it holds from there
    bool atEnd;        // it holds the file's last byte
    byte bytes[4096];
};
THeaderWindow headerWindow;

// The header at `offset`, as much of it as the file holds there: how many
// of its bytes that is.
std::int32_t HeaderAt(std::FILE* fp, std::uint32_t offset, TPCXHeader* header) {
    THeaderWindow* w = &headerWindow;
    constexpr std::int64_t kSize = sizeof(TPCXHeader);
    const bool inside = offset >= w->at && (offset + kSize <= w->at + w->held || w->atEnd);
    if (!inside) {
        w->at = offset;
        w->held = 0;
        w->atEnd = true;
        if (!SeekDCXPage(fp, offset)) {
            return 0;
        }
        w->held = static_cast<std::int32_t>(std::fread(w->bytes, 1, sizeof w->bytes, fp));
        w->atEnd = w->held < static_cast<std::int32_t>(sizeof w->bytes);
    }
    const std::int64_t left = w->at + w->held - offset;
    const auto got = static_cast<std::int32_t>(left < 0 ? 0 : left < kSize ? left : kSize);
    std::memset(header, 0, sizeof *header);
    if (got > 0) {
        std::memcpy(header, w->bytes + (offset - w->at), static_cast<std::size_t>(got));
    }
    HeaderFieldsToHostOrder(header);
    return got;
}

// Whether a picture can be read from `offset` on, as far as its header
// tells: a whole header is there and gives a pixel buffer. That is all the
// loader checks before it reads the image data, and it costs one small
// read however large the picture, so a folder of thousands is listed at
// once. A picture that passes and still fails when its turn comes (its
// data cut short, or gone since) is passed over then. `failure` says why
// one does not pass.
bool HeaderReadableAt(std::FILE* fp, std::uint32_t offset, TPCXFailure* failure) {
    TPCXHeader header;
    const std::int32_t got = HeaderAt(fp, offset, &header);
    if (got != static_cast<std::int32_t>(sizeof header)) {
        PCXFailHeaderShort(failure, &header, got);
        return false;
    }
    const TPCXReason fault = PCXHeaderFault(&header);
    if (fault != kPCXReadOK) {
        PCXFailOnHeader(failure, fault, &header);
        return false;
    }
    PCXReadSucceeded(failure);
    return true;
}

// The pages of the table being checked, in the file's order: `pageOrder`
// holds their places in the table, sorted by `orderedOffsets`.
const std::uint32_t* orderedOffsets; // for qsort's comparison, which has no context
std::int16_t pageOrder[kDCXMostPages];

int CompareOffsets(const void* a, const void* b) {
    const std::uint32_t x = orderedOffsets[*static_cast<const std::int16_t*>(a)];
    const std::uint32_t y = orderedOffsets[*static_cast<const std::int16_t*>(b)];
    return x < y ? -1 : x > y ? 1 : 0;
}

// What a file holds, as far as its headers tell: kUnreadable, kOnePicture
// (a PCX file), or the number of readable pages of a DCX file, each marked
// in `readable`, with its table in `pages`; why each page that is not
// cannot be read is in `pageFailures`, why the file cannot be in the
// reader's record (LastPCXFailure). One read of the table, and of the
// pages' headers in the file's order, through one window.
constexpr std::int16_t kUnreadable = -1;
constexpr std::int16_t kOnePicture = 0;

// Why each page of the DCX file being checked cannot be read; module-wide,
// as the table is too large for the stack of a PC.
TPCXFailure pageFailures[kDCXMostPages];

std::int16_t ReadablePictures(const char* path, TDCXPages* pages, bool readable[kDCXMostPages]) {
    TPCXFailure failure;
    std::FILE* fp = std::fopen(path, "rb");
    if (fp == nullptr) {
        PCXFailNotOpened(&failure, errno);
        SetLastPCXFailure(&failure);
        return kUnreadable;
    }
    // Only headers and the table are read here, each where it is: a stdio
    // buffer would be filled at every seek with the bytes around it.
    std::setvbuf(fp, nullptr, _IONBF, 0);
    // The header first, as for any PCX file (one small read). Only a file
    // that starts with the DCX number, or is shorter than a header, is read
    // again from its start, for a table.
    TPCXHeader header;
    std::int16_t found = kUnreadable;
    std::int32_t got = ReadPCXHeader(&header, fp);
    if (got == static_cast<std::int32_t>(sizeof header) && !StartsDCXFile(&header)) {
        const TPCXReason fault = PCXHeaderFault(&header);
        found = fault == kPCXReadOK ? kOnePicture : kUnreadable;
        PCXFailOnHeader(&failure, fault, &header);
    } else if (std::fseek(fp, 0, SEEK_SET) == 0 && ReadDCXPages(pages, fp)) {
        std::int16_t readablePages = 0;
        for (std::int16_t k = 0; k < pages->count; ++k) {
            pageOrder[k] = k;
        }
        orderedOffsets = pages->offsets;
        std::qsort(pageOrder, static_cast<std::size_t>(pages->count), sizeof pageOrder[0],
                   CompareOffsets);
        headerWindow.at = 0;
        headerWindow.held = 0;
        headerWindow.atEnd = false;
        for (std::int16_t i = 0; i < pages->count; ++i) {
            const std::int16_t k = pageOrder[i];
            readable[k] = HeaderReadableAt(fp, pages->offsets[k], &pageFailures[k]);
            readablePages = static_cast<std::int16_t>(readablePages + (readable[k] ? 1 : 0));
        }
        found = readablePages > 0 ? readablePages : kUnreadable;
        failure = NoWholeDCXPage(pages->count, &pageFailures[0]);
    } else {
        PCXFailHeaderShort(&failure, &header, got);
    }
    if (found == kUnreadable) {
        SetLastPCXFailure(&failure);
    }
    std::fclose(fp);
    return found;
}

// Checks the places from `first` on, in order, each one a file named or
// found: a file that cannot be read is reported and left out, and a DCX
// file's place becomes one for each of its readable pages, the others
// reported. False when memory ran short (what was not checked is left out).
bool CheckPlaces(TPictureList* list, std::int32_t first) {
    // Places [kept, i] are free: those checked are kept before them.
    std::int32_t kept = first;
    for (std::int32_t i = first; i < list->count; ++i) {
        const TPicturePlace place = list->places[i];
        const char* path = list->text + place.name;
        TDCXPages pages;
        bool readable[kDCXMostPages];
        std::int16_t found = ReadablePictures(path, &pages, readable);
        if (found == kUnreadable) {
            ReportUnreadable(list, path);
            continue;
        }
        if (found == kOnePicture) {
            list->places[kept++] = place;
            continue;
        }
        std::int32_t more = found - (i + 1 - kept);
        if (more > 0) {
            if (!RoomForPlaces(list, more)) {
                list->count = kept;
                return false;
            }
            std::memmove(list->places + i + 1 + more, list->places + i + 1,
                         static_cast<std::size_t>(list->count - i - 1) * sizeof(TPicturePlace));
            list->count += more;
            i += more;
        }
        // A file of one page is shown as a PCX file is: its name alone.
        bool numbered = pages.count > 1;
        for (std::int16_t k = 0; k < pages.count; ++k) {
            auto page = static_cast<std::int16_t>(numbered ? k + 1 : 0);
            if (readable[k]) {
                list->places[kept++] = TPicturePlace{place.name, pages.offsets[k], page, 0};
            } else {
                ReportUnreadablePage(path, page, &pageFailures[k]);
            }
        }
    }
    list->count = kept;
    return true;
}

// Adds the name if it can be read, or reports it; false when memory ran
// short.
bool AddFile(TPictureList* list, const char* folder, std::size_t folderLength, const char* name) {
    std::int32_t textUsed = list->textUsed;
    if (!AddName(list, folder, folderLength, name)) {
        return false;
    }
    std::int32_t place = list->count - 1;
    if (!CheckPlaces(list, place)) {
        return false;
    }
    if (list->count == place) {
        list->textUsed = textUsed;
    }
    return true;
}

constexpr int kMemoryShort = -1;

// Adds the folder's files that match `files`, put after the folder's name
// in `pattern` (which has room for it). Returns what the search first gave
// (0, kNoMoreFiles, kPathNotFound), or kMemoryShort.
int AddMatching(TPictureList* list, char* pattern, std::size_t length, const char* files,
                std::size_t filesSize) {
    std::memcpy(pattern + length, files, filesSize);
    pc::ffblk found;
    int first = pc::findfirst(pattern, &found, 0);
    int result = first;
    while (result == 0) {
        if (!AddName(list, pattern, length, found.ff_name)) {
            pc::findclose(&found);
            return kMemoryShort;
        }
        result = pc::findnext(&found);
    }
    return first;
}

const char* sortedText; // for qsort's comparison, which has no context

int CompareAt(const void* a, const void* b) {
    return CompareNames(sortedText + static_cast<const TPicturePlace*>(a)->name,
                        sortedText + static_cast<const TPicturePlace*>(b)->name);
}

// Adds the folder's PCX and DCX files in name order; never the folders
// inside it.
// A folder whose name is too long to search is reported as unreadable.
bool AddFolder(TPictureList* list, const char* folder) {
    // The folder with one "/" after it, however many it was given with,
    // then the file names to look for.
    static_assert(sizeof kPictureFiles == sizeof kPageFiles);
    char pattern[kLongestPath + sizeof kPictureFiles + 1];
    std::size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == '/') {
        --length;
    }
    TPCXFailure failure;
    if (length > kLongestPath) {
        PCXFailNotOpened(&failure, ENAMETOOLONG);
        ReportUnreadableWith(list, folder, ReasonOf(&failure).text);
        return true;
    }
    std::memcpy(pattern, folder, length);
    if (pattern[length - 1] != '/') {
        pattern[length++] = '/';
    }

    std::int32_t first = list->count;
    errno = 0;
    int result = AddMatching(list, pattern, length, kPictureFiles, sizeof kPictureFiles);
    if (result == pc::kPathNotFound) {
        // The search failed on the folder itself; the host said why.
        PCXFailNotOpened(&failure, errno);
        ReportUnreadableWith(list, folder, ReasonOf(&failure).text);
        return true;
    }
    if (result == kMemoryShort ||
        AddMatching(list, pattern, length, kPageFiles, sizeof kPageFiles) == kMemoryShort) {
        return false;
    }
    if (list->count == first) {
        ReportUnreadableWith(list, folder, Message(kEmptyFolderText));
        return true;
    }
    sortedText = list->text;
    if (list->count - first > 1) {
        std::qsort(list->places + first, static_cast<std::size_t>(list->count - first),
                   sizeof list->places[0], CompareAt);
    }
    // Checked in the order they will be shown, so that the reports come in
    // that order too. The files of a folder named alone are reported as in
    // any list, now and when their turn comes: only the folder's own
    // failure is kept for the caller.
    list->quiet = false;
    return CheckPlaces(list, first);
}

} // namespace

void InitPictureList(TPictureList* list) {
    *list = TPictureList{nullptr, 0, 0, nullptr, 0, 0, false, ""};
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
    return list->text + list->places[index].name;
}

std::uint32_t PictureOffset(const TPictureList* list, std::int32_t index) {
    return list->places[index].offset;
}

std::int16_t PicturePage(const TPictureList* list, std::int32_t index) {
    return list->places[index].page;
}

void RemovePicture(TPictureList* list, std::int32_t index) {
    std::memmove(list->places + index, list->places + index + 1,
                 static_cast<std::size_t>(list->count - index - 1) * sizeof list->places[0]);
    --list->count;
}

void ReportUnreadableWith(TPictureList* list, const char* name, const char* reason) {
    if (list->quiet) {
        std::snprintf(list->held, sizeof list->held, "%s", reason);
        return;
    }
    pc::eprintf("vistelo: %s: %s\n", name, reason);
}

void ReportUnreadable(TPictureList* list, const char* name) {
    ReportUnreadableWith(list, name, ReasonOf(LastPCXFailure()).text);
}

void ReportUnreadablePicture(TPictureList* list, std::int32_t index) {
    if (PicturePage(list, index) == 0) {
        ReportUnreadable(list, PictureName(list, index));
        return;
    }
    ReportUnreadablePage(PictureName(list, index), PicturePage(list, index), LastPCXFailure());
}

void FreePictureList(TPictureList* list) {
    pc::farfree(list->text);
    pc::farfree(list->places);
    InitPictureList(list);
}
