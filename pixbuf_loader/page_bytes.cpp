// A PCX file's bytes, or the page chosen of a DCX file: the first four
// tell a DCX file from a PCX file; a page goes through the decoder, its
// header into the pixbuf's shape, its image data into rows, its colours
// after the data at the end.
#include "pixbuf_loader/loading_state.h"

namespace pixbuf_loader {

// A piece of the PCX picture's bytes.
bool TakePageBytes(Loading* l, const byte* bytes, std::size_t n) {
    TPCXSource* s = &l->source;
    PushPCXPiece(s, bytes, n);
    TPCXDecoder* d = &l->decoder;
    while (!l->stopped && l->stage == Stage::Page && PCXPageCanGoOn(d, s)) {
        if (d->stage == kPCXStageHeader) {
            const byte* from = s->bytes + s->pos;
            TakePCXHeaderFrom(d, s);
            if (l->dcxFirst && !TakeFirstPageHeader(l, from)) {
                return !l->stopped && l->stage != Stage::Failed;
            }
            if (d->stage == kPCXStageFailed) {
                return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
            }
            if (d->stage == kPCXStageData && !Prepare(l)) {
                return false;
            }
        } else if (d->stage == kPCXStageData && l->replay) {
            // Passed over now, kept for when the colours have come.
            const byte* from = s->bytes + s->pos;
            SkipPCXFrom(d, s, d->lsize);
            try {
                l->data.insert(l->data.end(), from, s->bytes + s->pos);
            } catch (const std::bad_alloc&) {
                return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
            } catch (const std::length_error&) {
                return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
            }
        } else if (d->stage == kPCXStageData) {
            TakeData(l);
        } else if (ColoursAfterData(l)) {
            TakePCXPaletteFrom(d, s);
            if (d->stage == kPCXStageDone) {
                ColourIndices(l);
                l->stage = Stage::Done;
            }
        } else {
            l->stage = Stage::Done; // the colours after the data are not this picture's
        }
    }
    if (!ColoursAfterData(l) && d->stage >= kPCXStageMarker && d->stage != kPCXStageFailed) {
        l->stage = Stage::Done;
    }
    TellRows(l);
    return !l->stopped;
}

// The file's first bytes, until four tell what it is.
bool TakeStart(Loading* l, const byte** bytes, std::size_t* n) {
    while (l->startHeld < 4 && *n > 0) {
        l->start[l->startHeld++] = **bytes;
        ++*bytes;
        --*n;
    }
    if (l->startHeld < 4) {
        return true;
    }
    if (!l->page && IsDCXNumber(l->start)) {
        l->stage = Stage::Dcx;
        try {
            l->kept.assign(l->start, l->start + 4);
        } catch (const std::bad_alloc&) {
            return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        }
        return true;
    }
    l->stage = Stage::Page;
    StartPCXDecoder(&l->decoder, -1);
    return TakePageBytes(l, l->start, 4);
}

// The end of the page's bytes.
bool EndPage(Loading* l) {
    if (l->stage == Stage::Failed) {
        return false;
    }
    if (l->stage == Stage::Start) {
        // Fewer than four bytes: a header cut short.
        l->stage = Stage::Page;
        StartPCXDecoder(&l->decoder, -1);
        TakePageBytes(l, l->start, static_cast<std::size_t>(l->startHeld));
    }
    if (l->stage == Stage::Page && l->dcxFirst) {
        // The file ended inside the first page's header: refused.
        EndPCXDecoder(&l->decoder);
        l->dcxFirst = false;
        l->stage = Stage::DcxKept;
        return EndKeptPages(l);
    }
    if (l->stage == Stage::Page) {
        TPCXDecoder* d = &l->decoder;
        // The rest of a run the last piece ended inside.
        PushPCXPiece(&l->source, l->start, 0);
        while (!l->stopped && d->stage == kPCXStageData && PCXPageCanGoOn(d, &l->source)) {
            if (l->replay) {
                SkipPCXFrom(d, &l->source, d->lsize);
            } else {
                TakeData(l);
            }
        }
        EndPCXDecoder(d);
        if (d->stage == kPCXStageFailed) {
            return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        }
        if (ColoursAfterData(l) && !l->stopped) {
            ColourIndices(l);
        }
        l->stage = Stage::Done;
        TellRows(l);
    }
    return l->stage == Stage::Done && !l->stopped;
}

} // namespace pixbuf_loader
