// DCX files: many PCX pictures in one file, as fax programs and scanners
// wrote them. The file starts with the number 987654321 (B1h 68h DEh 3Ah,
// little-endian), then a table of up to 1023 little-endian 32-bit offsets
// ended by a 0; each offset is where one complete PCX picture, a page,
// starts in the file. A page is read from its offset by the PCX reader, as
// a PCX file is read from its start: it is judged on its own, whatever the
// other offsets say, and nothing before its offset is read for it.
#pragma once

#include "pcx/failure.h"
#include "pcx/pcx.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::uint32_t kDCXNumber = 987654321;
constexpr std::int16_t kDCXMostPages = 1023;

// The table of a DCX file, as read: `count` offsets (0 to 1023), those
// before the closing 0, or all whole ones up to the end of a file that
// ends inside the table. `closed` is true when the 0 was there.
struct TDCXPages {
    std::int16_t count;
    std::int16_t closed;
    std::uint32_t offsets[kDCXMostPages];
};
static_assert(offsetof(TDCXPages, offsets) == 4);
static_assert(sizeof(TDCXPages) == 4 + 4 * 1023);

// Reads the number and the table from a stream positioned at the start of
// the file. False when the file does not start with the number (it is no
// DCX file; a PCX file never does, its first byte is 10). At most 4 KiB
// are read, whatever the file holds.
bool ReadDCXPages(TDCXPages* pages, std::FILE* fp);

// The table from the `n` bytes after the number: the offsets before its 0,
// at most 1023, into `pages`. Returns how many of the bytes it takes when
// it is all there (its 0 came, or 1023 offsets did), else 0, with the
// whole offsets of the `n` bytes in `pages`.
std::size_t ParseDCXTable(TDCXPages* pages, const byte* table, std::size_t n);

// Whether a file's first four bytes are the number.
bool IsDCXNumber(const byte first[4]);

// Whether a header read from the start of a file is in fact the start of
// a DCX file: its first four bytes are the number.
bool StartsDCXFile(const TPCXHeader* header);

// Puts the stream at a page's first byte; false if the host cannot seek
// there.
bool SeekDCXPage(std::FILE* fp, std::uint32_t offset);

// Reads the picture that starts at byte `offset` of the named file as
// LoadPCX reads one from a file's start (offset 0: LoadPCX itself); null
// when it cannot be read.
TPCX* LoadDCXPage(const char* filename, std::uint32_t offset);

// What trying one page of a DCX file told.
enum TDCXPageRead : std::int16_t {
    kDCXPageWhole = 0,    // its image data was all there
    kDCXPageRefused = 1,  // none of its image data was read: no header at its offset, a header
                          // that gives no picture, no memory for the picture
    kDCXPageCutShort = 2, // its image data ran to the end of the file before the picture was whole
};

// Tries the page at `offset`, as far as telling whether it reads whole;
// for a page cut short, sets `*fileEnd` to where its data ran out, the
// file's size (a value below `offset` when that is not known).
using TDCXPageTry = TDCXPageRead (*)(void* context, std::uint32_t offset, std::int64_t* fileEnd);

// The first of `count` pages, at `offsets` in the table's order, that reads
// whole as `tryPage` tells it, or -1 when none does. Whatever the table,
// the search reads no more than about twice the file: a page that starts
// at or after one cut short is not tried, for it has no more of the file
// to read than that one had (so a page cut short that is named again is
// not read again); and a page is tried only while what the pages tried read, each
// at worst to the end of the file, stays within twice the file's size.
std::int16_t FindWholeDCXPage(const std::uint32_t* offsets, std::int16_t count, TDCXPageTry tryPage,
                              void* context);

// FindWholeDCXPage for a reader that has already read `spent` bytes of the
// file for its pages (their headers, say): the pages tried after one cut
// short read no more than twice the file with those counted.
std::int16_t FindWholeDCXPageAfterReading(const std::uint32_t* offsets, std::int16_t count,
                                          TDCXPageTry tryPage, void* context, std::int64_t spent);

// Why the page just read failed, from the reason the reader left: cut
// short (its data ran to the end of the file, whose size goes into
// `*fileEnd`) or refused.
TDCXPageRead WhyDCXPageFailed(std::FILE* fp, std::int64_t* fileEnd);

// Why a DCX file of `count` pages none of which reads whole cannot be read:
// a file of one page fails as a PCX file does, with that page's reason
// `onePage`; any other as a file none of whose pages could be read.
TPCXFailure NoWholeDCXPage(std::int16_t count, const TPCXFailure* onePage);

// LoadDCXPage, and what trying the page told, as FindWholeDCXPage wants it.
TPCX* TryDCXPage(const char* filename, std::uint32_t offset, TDCXPageRead* read,
                 std::int64_t* fileEnd);
