// The pictures of one run, by name: the files named on the command line in
// the order given, and in a folder's place its PCX files in name order.
// The list holds names only, in two heap blocks however long it grows (one
// of text, one of places in it), so a folder of thousands of pictures costs
// no more than their names; the pictures are loaded one at a time.
#pragma once

#include <cstdint>

struct TPictureList {
    char* text; // the names, each ended by '\0'
    std::int32_t textUsed;
    std::int32_t textSize;
    std::int32_t* starts; // where each name begins in `text`
    std::int32_t count;
    std::int32_t capacity;
    bool quiet; // one file named alone: its failure is reported as it always was
};

// An empty list.
void InitPictureList(TPictureList* list);

// Adds a name from the command line: a file, or a folder's PCX files. A
// file that cannot be read as a picture, and a folder that cannot be read,
// get one line on standard error and are left out. False when memory ran
// short.
bool AddToPictureList(TPictureList* list, const char* name);

// True when `name` is a folder.
bool IsFolder(const char* name);

std::int32_t PictureCount(const TPictureList* list);
const char* PictureName(const TPictureList* list, std::int32_t index);

// Takes a name off the list; those after it move up one place.
void RemovePicture(TPictureList* list, std::int32_t index);

// Reports a name that could not be read, unless the list is quiet.
void ReportUnreadable(const TPictureList* list, const char* name);

void FreePictureList(TPictureList* list);
