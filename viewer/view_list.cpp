// The list's pictures one after the other around the viewing of one: only
// the first fades in, a switch shows the next picture at once, and only
// Esc, or a list with nothing left to read, fades out. One picture is in
// memory at a time: the one left is released before the next is loaded.
#include "convert/convert.h"
#include "convert/kind.h"
#include "emulated_pc/pc.h"
#include "mode13/mode13.h"
#include "pcx/dcx.h"
#include "pcx/read_failure.h"
#include "viewer/screen_colours.h"
#include "viewer/vistelo.h"

#include <cstdio>
#include <cstring>

bool coloursReduced = false;

namespace {

std::int32_t Wrapped(std::int32_t at, std::int32_t count) {
    return at < 0 ? count - 1 : at >= count ? 0 : at;
}

// The longest path taken from a drop, with its '\0'.
constexpr int kLongestDroppedPath = 4097;

// Adds the files dropped on the window to the end of the list; returns
// the place of the first one added, or -1 when none could be (each that
// cannot be read has said so).
std::int32_t AddDroppedFiles(TPictureList* list) {
    static char path[kLongestDroppedPath];
    std::int32_t first = -1;
    list->quiet = false;
    while (pc::getdroppedfile(path, kLongestDroppedPath) != 0) {
        std::int32_t before = PictureCount(list);
        if (!AddToPictureList(list, path)) {
            break;
        }
        if (first < 0 && PictureCount(list) > before) {
            first = before;
        }
    }
    while (pc::getdroppedfile(path, kLongestDroppedPath) != 0) {
        // Memory ran short: the rest of this drop is let go.
    }
    return first;
}

// The offsets of the places from `at` on, in the direction of `step`, that
// belong to the same file as `at`'s (a PCX file's one place, or a DCX
// file's pages, which stand in a row in the table's order); their number.
std::int16_t PagesInARow(const TPictureList* list, std::int32_t at, int step,
                         std::uint32_t offsets[kDCXMostPages]) {
    const std::int32_t name = list->places[at].name;
    std::int16_t count = 0;
    for (std::int32_t i = at; i >= 0 && i < PictureCount(list) && count < kDCXMostPages;
         i += step) {
        if (list->places[i].name != name) {
            break;
        }
        offsets[count++] = PictureOffset(list, i);
    }
    return count;
}

// The file whose pages are searched, and the page that read whole; why
// each page tried did not, by its place among `offsets` (`tried` marks
// those that were).
struct TPageSearch {
    const char* name;
    TPCX* pcx;
    const std::uint32_t* offsets;
    std::int16_t count;
};

TPCXFailure pageFailures[kDCXMostPages];
bool tried[kDCXMostPages];

TDCXPageRead LoadPage(void* context, std::uint32_t offset, std::int64_t* fileEnd) {
    auto* search = static_cast<TPageSearch*>(context);
    TDCXPageRead read = kDCXPageRefused;
    search->pcx = TryDCXPage(search->name, offset, &read, fileEnd);
    if (search->pcx == nullptr) {
        for (std::int16_t k = 0; k < search->count; ++k) {
            if (search->offsets[k] == offset && !tried[k]) {
                tried[k] = true;
                pageFailures[k] = *LastPCXFailure();
                break;
            }
        }
    }
    return read;
}

} // namespace

TPCX* LoadFromList(TPictureList* list, std::int32_t* at, int step) {
    static std::uint32_t offsets[kDCXMostPages];
    while (PictureCount(list) > 0) {
        *at = Wrapped(*at, PictureCount(list));
        // A file's pages are searched as the thumbnailer searches them, so
        // that a table of pages cut short costs no more than twice its
        // file, the list's reading of their headers counted.
        const std::int16_t count = PagesInARow(list, *at, step, offsets);
        TPageSearch search{PictureName(list, *at), nullptr, offsets, count};
        for (std::int16_t k = 0; k < count; ++k) {
            tried[k] = false;
        }
        // What listing the file read for its pages' headers counts once,
        // in the first search of its pages.
        const std::int64_t listed = PictureListedReads(list, *at);
        ForgetListedReads(list, *at);
        const std::int16_t found =
            FindWholeDCXPageAfterReading(offsets, count, LoadPage, &search, listed);
        // The places before the page found (all of them when none was)
        // cannot be read: each tried with its own reason; one passed over
        // unread (after a page cut short) with the bare read error.
        const std::int16_t passed = found < 0 ? count : found;
        for (std::int16_t k = 0; k < passed; ++k) {
            const TPCXFailure failure = tried[k] ? pageFailures[k] : TPCXFailure{};
            SetLastPCXFailure(&failure);
            ReportUnreadablePicture(list, *at);
            RemovePicture(list, *at);
            // The names after it moved up: forward, the next one is now here.
            if (step < 0) {
                --*at;
            }
        }
        if (found >= 0) {
            // Every kind of PCX is drawn as 8 bits in one plane; a picture
            // that cannot be brought to that is shown as it was read.
            coloursReduced = PCXKind(&search.pcx->header) == kTrueColour;
            coloursReduced = ConvertPCX(search.pcx) && coloursReduced;
            return search.pcx;
        }
    }
    return nullptr;
}

void ShowPictureTitle(const TPictureList* list, std::int32_t at) {
    const char* path = PictureName(list, at);
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    // A page of a DCX file of several: its number after the name.
    char page[12] = "";
    if (PicturePage(list, at) != 0) {
        std::snprintf(page, sizeof page, " #%d", PicturePage(list, at));
    }
    // A file's name is at most 255 bytes long: the page and place always fit.
    char title[320];
    if (PictureCount(list) < 2) {
        std::snprintf(title, sizeof title, "%s%s", name, page);
    } else {
        std::snprintf(title, sizeof title, "%s%s (%ld/%ld)", name, page, static_cast<long>(at) + 1,
                      static_cast<long>(PictureCount(list)));
    }
    pc::settitle(title);
}

void ViewPictures(TPictureList* list, TPCX* first, std::int32_t at) {
    TPCX* pcx = first;
    StartViewing(pcx);
    for (;;) {
        TViewEnd end = ViewPCX(pcx, PictureCount(list) > 1);
        if (end == kViewLeft) {
            break;
        }
        if (end == kViewDropped) {
            std::int32_t dropped = AddDroppedFiles(list);
            if (dropped < 0) {
                ShowPictureTitle(list, at); // the list's length may show
                continue;
            }
            // As the next picture after the one before the first dropped.
            at = dropped - 1;
            end = kViewNext;
        }
        // The colours now on screen, for a fade-out should nothing be left.
        TPalette shown = screenColours.pal;
        FreePCX(pcx);
        int step = end == kViewNext ? 1 : -1;
        at += step;
        pcx = LoadFromList(list, &at, step);
        if (pcx == nullptr) {
            FadeOut(&shown);
            return;
        }
        ShowAtOnce(pcx);
        // After the picture, so that the next frame shows both together.
        ShowPictureTitle(list, at);
    }
    FreePCX(pcx);
}
