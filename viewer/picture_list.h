// The pictures of one run, by name: the files named on the command line in
// the order given, and in a folder's place its PCX and DCX files in name
// order; a DCX file stands for its pages, one place each. The list holds
// names and offsets only, in two heap blocks however long it grows (one of
// text, one of places), so a folder of thousands of pictures costs no more
// than their names; the pictures are loaded one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// One picture of the list: a PCX file, or one page of a DCX file (the
// pages of one file share its name).
struct TPicturePlace {
    std::int32_t name;    // where its file's name begins in `text`
    std::uint32_t offset; // where the picture starts in the file
    std::int16_t page;    // its number in a DCX file of several, from 1; else 0
    // What listing its DCX file read beyond the table's block, in KiB
    // rounded up: the first search of the file's pages counts it against
    // twice the file. 0 for a PCX file.
    std::int16_t listedKiB;
};
static_assert(offsetof(TPicturePlace, offset) == 4);
static_assert(offsetof(TPicturePlace, page) == 8);
static_assert(offsetof(TPicturePlace, listedKiB) == 10);
static_assert(sizeof(TPicturePlace) == 12);

struct TPictureList {
    char* text; // the names, each ended by '\0'
    std::int32_t textUsed;
    std::int32_t textSize;
    TPicturePlace* places;
    std::int32_t count;
    std::int32_t capacity;
    // One name alone: its own failure is not reported but kept, as `held`,
    // for the caller to tell after the read-error line it has always
    // printed; the files of a folder named alone are reported as in a list.
    bool quiet;
    char held[256]; // the reason kept, or ""
};

// An empty list.
void InitPictureList(TPictureList* list);

// Adds a name from the command line: a file, or a folder's PCX and DCX
// files. A file that cannot be read as a picture, and a folder that cannot
// be read, get one line on standard error and are left out; so does each
// page of a DCX file that cannot be read (a DCX file none of whose pages
// can be read is a file that cannot be). False when memory ran short.
bool AddToPictureList(TPictureList* list, const char* name);

// True when `name` is a folder.
bool IsFolder(const char* name);

std::int32_t PictureCount(const TPictureList* list);
const char* PictureName(const TPictureList* list, std::int32_t index);
// Where the picture starts in its file (0 but for DCX pages), and its page
// number (0 but in a DCX file of several pages).
std::uint32_t PictureOffset(const TPictureList* list, std::int32_t index);
std::int16_t PicturePage(const TPictureList* list, std::int32_t index);
// What listing the picture's file read beyond the table's block, in bytes
// (a bound: counted in KiB); 0 once a search has counted it.
std::int64_t PictureListedReads(const TPictureList* list, std::int32_t index);
// Forgets that cost for every place of the file the picture at `index` is in.
void ForgetListedReads(TPictureList* list, std::int32_t index);

// Takes a name off the list; those after it move up one place.
void RemovePicture(TPictureList* list, std::int32_t index);

// Reports a name that could not be read, with the reason the reader left
// (LastPCXFailure), or keeps the reason when the list is quiet.
void ReportUnreadable(TPictureList* list, const char* name);
// The same with the reason's text.
void ReportUnreadableWith(TPictureList* list, const char* name, const char* reason);

// Reports the picture at `index` that could not be read: as its file's
// name, unless the list is quiet, or for a page of a DCX file of several,
// always, as the name and the page's number ("fax.dcx #3").
void ReportUnreadablePicture(TPictureList* list, std::int32_t index);

void FreePictureList(TPictureList* list);
