// A DCX file's pages may be anywhere, in any order, and the first that
// reads whole is shown. When no page of the table starts before the
// first (pages in order, as they are written), the first page is read as
// it comes, as a PCX file is: a page before it is the only one that could
// be shown should it be cut short, and there is none. Only its header is
// kept until it is accepted; if it is refused, the bytes from it on are
// kept and the first page after it that reads whole is looked for at the
// end. A table that names a page before the first, or inside the table,
// has the whole file kept and the page looked for when it is all there.
#include "pixbuf_loader/loading_state.h"

#include <algorithm>
#include <new>

namespace pixbuf_loader {

bool Keep(Loading* l, const byte* from, const byte* to) {
    try {
        l->kept.insert(l->kept.end(), from, to);
    } catch (const std::bad_alloc&) {
        return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    } catch (const std::length_error&) {
        return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    return true;
}

// A DCX file's first page, read as it comes: its header bytes from `from`
// to the piece's place are kept until it is judged. Accepted, they are let go and the
// page goes on; refused (no picture, or one the module cannot show), the
// rest of the file is kept from the page on, for the pages after it.
// False when the page is not read on.
bool TakeFirstPageHeader(Loading* l, const byte* from) {
    const TPCXDecoder* d = &l->decoder;
    TPCXSource* s = &l->source;
    if (!Keep(l, from, s->bytes + s->pos)) {
        return false;
    }
    if (d->stage == kPCXStageHeader) {
        return true; // more header to come
    }
    pixel_rows::PictureRows shape;
    if (d->stage == kPCXStageData && pixel_rows::PictureShapeFromHeader(&shape, &d->header)) {
        l->dcxFirst = false;
        std::vector<byte>().swap(l->kept);
        return true;
    }
    l->dcxFirst = false;
    l->stage = Stage::DcxKept;
    Keep(l, s->bytes + s->pos, s->bytes + s->end);
    s->pos = s->end;
    return false;
}

// A piece of the PCX picture's bytes.
// Passes over the bytes before the first page, then reads it as it comes.
bool SkipToFirstPage(Loading* l, const byte* bytes, std::size_t n) {
    const std::uint32_t firstAt = l->pages.offsets[0];
    const std::size_t skip = std::min<std::size_t>(n, firstAt - l->dcxAt);
    l->dcxAt += static_cast<std::uint32_t>(skip);
    if (l->dcxAt < firstAt) {
        return true;
    }
    l->stage = Stage::Page;
    l->dcxFirst = true;
    l->keptFrom = firstAt;
    StartPCXDecoder(&l->decoder, -1);
    return TakePageBytes(l, bytes + skip, n - skip);
}

namespace {

// The table as far as it has come, once it is all there: its offsets in
// `pages` and where it ends, else 0.
std::size_t ReadTable(Loading* l) {
    const std::vector<byte>& t = l->kept;
    const std::size_t took = ParseDCXTable(&l->pages, t.data() + 4, t.size() - 4);
    return took > 0 ? 4 + took : 0;
}

// Whether the first page can be read as it comes: it starts after the
// table and no page starts before it.
bool FirstPageAsItComes(const Loading* l, std::size_t tableEnd) {
    const TDCXPages& p = l->pages;
    if (p.count == 0 || p.offsets[0] < tableEnd) {
        return false;
    }
    return std::all_of(p.offsets, p.offsets + p.count,
                       [&](std::uint32_t offset) { return offset >= p.offsets[0]; });
}

} // namespace

// A DCX file's bytes: the table, then either the first page as it comes
// or (pages out of order) all of the file, kept.
bool TakeDcx(Loading* l, const byte* bytes, std::size_t n) {
    if (l->tableRead) {
        return Keep(l, bytes, bytes + n);
    }
    constexpr std::size_t kTableMost = 4 + 4 * kDCXMostPages;
    const std::size_t head = std::min(n, kTableMost - std::min(kTableMost, l->kept.size()));
    if (!Keep(l, bytes, bytes + head)) {
        return false;
    }
    const std::size_t tableEnd = ReadTable(l);
    if (tableEnd == 0) {
        return Keep(l, bytes + head, bytes + n);
    }
    l->tableRead = true;
    if (!FirstPageAsItComes(l, tableEnd)) {
        return Keep(l, bytes + head, bytes + n);
    }
    // The bytes past the table are this piece's last of `head`.
    const std::size_t past = l->kept.size() - tableEnd;
    std::vector<byte>().swap(l->kept);
    l->dcxStreamed = true;
    l->stage = Stage::DcxSkip;
    l->dcxAt = static_cast<std::uint32_t>(tableEnd);
    return SkipToFirstPage(l, bytes + head - past, n - head + past);
}

namespace {

// A page of the kept bytes read through, as SeekShownPicture's search
// tries one: the header as the shape check takes it, then its image data.
struct KeptPages {
    const std::vector<byte>* bytes;
    std::uint32_t from; // the file offset of their first
};

TDCXPageRead TryKeptPage(void* context, std::uint32_t offset, std::int64_t* fileEnd) {
    const auto* k = static_cast<const KeptPages*>(context);
    const std::size_t size = k->bytes->size();
    TPCXDecoder d;
    if (offset < k->from || offset - k->from > size) {
        PCXFailHeaderShort(&d.failure, nullptr, 0); // none of it is there
        SetLastPCXFailure(&d.failure);
        return kDCXPageRefused;
    }
    TPCXSource page =
        PCXMemorySource(k->bytes->data() + (offset - k->from), size - (offset - k->from), offset);
    const TDCXPageRead read = PassOverPCXPage(&d, &page, fileEnd);
    if (read != kDCXPageWhole) {
        SetLastPCXFailureOfDecoder(&d.failure);
    }
    return read;
}

// The first page that reads whole of the kept bytes, whose first is the
// file's byte `from`, read as the page reader would from the whole file;
// false, with the reason in the thread's record, when there is none.
bool FindKeptPage(Loading* l, const std::vector<byte>* file, std::uint32_t from, std::size_t* at) {
    KeptPages kept{file, from};
    const std::int16_t k = FindWholeDCXPage(l->pages.offsets, l->pages.count, TryKeptPage, &kept);
    if (k < 0) {
        const TPCXFailure failure = NoWholeDCXPage(l->pages.count, LastPCXFailure());
        SetLastPCXFailure(&failure);
        return false;
    }
    *at = l->pages.offsets[k] - from;
    return true;
}

} // namespace

// The first page was refused: the first page that reads whole of those
// from it on, from the bytes kept, as the search would find it in the
// whole file (no page starts before the first).
bool EndKeptPages(Loading* l) {
    std::vector<byte> file;
    file.swap(l->kept);
    std::size_t at = 0;
    if (!FindKeptPage(l, &file, l->keptFrom, &at)) {
        return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    }
    l->stage = Stage::Start;
    l->startHeld = 0;
    l->page = true;
    return Take(l, file.data() + at, file.size() - at) && EndPage(l);
}

// A DCX file is all there: its first page that reads whole, from the kept
// bytes (the table as far as the file holds it, when it ended inside it).
bool EndDcx(Loading* l) {
    std::vector<byte> file;
    file.swap(l->kept);
    if (!l->tableRead) {
        ParseDCXTable(&l->pages, file.data() + 4,
                      std::min<std::size_t>(file.size() - 4, 4 * kDCXMostPages));
    }
    std::size_t at = 0;
    if (!FindKeptPage(l, &file, 0, &at)) {
        return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    }
    l->stage = Stage::Start;
    l->startHeld = 0;
    l->page = true;
    return Take(l, file.data() + at, file.size() - at) && EndPage(l);
}
} // namespace pixbuf_loader
