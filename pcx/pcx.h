// The PCX reader: a PCX file read into one picture record (header, palette
// and the decoded image bytes), the record's size accessors and release.
#pragma once

#include "common/common.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The 128-byte file header. Every 2-byte field is a little-endian 16-bit
// signed integer. `Enconding` keeps the spelling this code has always used.
struct TPCXHeader {
    byte Manufacturer;
    byte Version;
    byte Enconding;
    byte BitsPerPixel;
    std::int16_t XMin;
    std::int16_t YMin;
    std::int16_t XMax;
    std::int16_t YMax;
    std::int16_t Hdpi;
    std::int16_t Vdpi;
    byte Colormap[48];
    byte Reserved;
    byte NPlanes;
    std::int16_t BytesPerLine;
    std::int16_t PaletteInfo;
    std::int16_t HScreenSize;
    std::int16_t VScreenSize;
    byte Filler[54];
};
static_assert(sizeof(TPCXHeader) == 128);
static_assert(offsetof(TPCXHeader, XMin) == 4);
static_assert(offsetof(TPCXHeader, YMin) == 6);
static_assert(offsetof(TPCXHeader, XMax) == 8);
static_assert(offsetof(TPCXHeader, YMax) == 10);
static_assert(offsetof(TPCXHeader, Hdpi) == 12);
static_assert(offsetof(TPCXHeader, Vdpi) == 14);
static_assert(offsetof(TPCXHeader, Colormap) == 16);
static_assert(offsetof(TPCXHeader, Reserved) == 64);
static_assert(offsetof(TPCXHeader, NPlanes) == 65);
static_assert(offsetof(TPCXHeader, BytesPerLine) == 66);
static_assert(offsetof(TPCXHeader, PaletteInfo) == 68);
static_assert(offsetof(TPCXHeader, HScreenSize) == 70);
static_assert(offsetof(TPCXHeader, VScreenSize) == 72);
static_assert(offsetof(TPCXHeader, Filler) == 74);

// A loaded picture. `pbits` holds PCXBufferSize(header) bytes: the decoded
// image data in file order, every line BytesPerLine x NPlanes bytes long.
struct TPCX {
    TPCXHeader header;
    TPalette pal;
    phbyte pbits;
};

// Reads the named file; null if it cannot be opened or read as a picture.
TPCX* LoadPCX(const char* filename);

// Reads a whole picture from a stream positioned at its header. The image
// data is read in large blocks and decoded a span at a time, so the stream
// may be left past the end of the palette. Pictures of 8,000,000 bytes and
// more are decoded on several threads where the host has three cores or more.
TPCX* DecodePCXFile(std::FILE* fp);

// How a large picture's decoding is shared out. The file is read a window
// at a time; each window is cut into pieces of about `pieceBytes`, just
// after bytes below C0h (the byte after those always starts a unit); the
// threads count what each piece decodes to, then decode the pieces side by
// side at the offsets the counts give, while the next window is read.
struct TPCXSharing {
    std::int32_t threadsFrom; // pixel buffers of at least this size are shared out
    std::int32_t windowBytes;
    std::int32_t pieceBytes;
    int threads; // 0: as the host's cores allow (one if under three); 1: one thread
};

// The sharing DecodePCXFile uses.
extern const TPCXSharing kPCXSharing;

// DecodePCXFile with another sharing; the result is the same for any.
TPCX* DecodePCXFileShared(std::FILE* fp, const TPCXSharing* sharing);

// The block decoder on the calling thread alone, whatever the size.
TPCX* DecodePCXFileOnOneThread(std::FILE* fp);

// How many ways of decoding the data 64 bytes at a time the one-thread
// reader has on this processor: in plain integer code (0), and with each
// set of vector instructions it has that the reader makes use of, the
// fastest last (the one DecodePCXFileOnOneThread takes).
int PCXChunkLoops();

// DecodePCXFileOnOneThread with way `which` of those (the fastest if out
// of range); the result is the same for any.
TPCX* DecodePCXFileWithChunkLoop(std::FILE* fp, int which);

// How many ways of counting what image data decodes to, 64 bytes at a
// time, the shared-out reader has on this processor (plain first, the
// fastest last, which it takes), and what the `size` bytes at `data`
// decode to, counted by way `which` (the fastest if out of range). The
// bytes must be whole units: no run byte without its value at the end.
int PCXCountLoops();
std::int64_t PCXCountUnitsWithLoop(const byte* data, std::int64_t size, int which);

// Reads the 128-byte header; true only if all of it was there.
bool GetPCXHeader(TPCXHeader* header, std::FILE* fp);
// The same, returning how many of its bytes were there (the first of a
// short header are valid).
std::int32_t ReadPCXHeader(TPCXHeader* header, std::FILE* fp);

// Reads one unit of image data: a literal byte (count 1) or a run (count
// from the run byte's low six bits, then the value). False if the stream
// ends before the unit is complete.
bool encget(std::int16_t* pByte, std::int16_t* pCount, std::FILE* fSource);

// Releases a picture; null is accepted.
void FreePCX(TPCX* pcx);

// XMax - XMin + 1 and YMax - YMin + 1, in 16-bit arithmetic.
std::int16_t PCXWidth(const TPCX* pcx);
std::int16_t PCXHeight(const TPCX* pcx);

// Size of the pixel buffer a header calls for: BytesPerLine x NPlanes x
// height, each product wrapping at 32 bits. 0 or less means no picture.
std::int32_t PCXBufferSize(const TPCXHeader* header);
