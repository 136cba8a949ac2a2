// One page read through the decoder from a byte source (byte_source.h): a
// PCX file from its start, or a DCX file's page from its offset. Every
// reader goes through these steps and no other: the header, the size it
// gives checked once, the image data a chunk's worth at a time, the palette
// to the end of the file, the failure in the decoder's record; and a DCX
// file's page tried by passing over it. Inside the reader only.
#pragma once

#include "pcx/byte_source.h"
#include "pcx/dcx.h"

#include <cstddef>
#include <cstdint>

// The header from the source, the bytes it holds first and the rest read
// alone (exactly the header's bytes, so that a stream is left just past
// it); into `header` as far as it came, and the decoder started on the
// page's image data. False, with the reason in the decoder's record, when
// it is short or gives no picture (StartPCXPage).
bool OpenPCXPage(TPCXDecoder* d, TPCXSource* s, TPCXHeader* header, int chunkLoop);

// A page's header, of which `got` bytes were read: false, with the reason
// in the decoder's record, when it is short or gives no picture (a size of
// 0 or less, lines too short for the width: PCXHeaderFault); otherwise the
// decoder is started on its image data.
bool StartPCXPage(TPCXDecoder* d, const TPCXHeader* header, std::int32_t got, int chunkLoop);

// A header that comes in pieces: the decoder gathers it from the bytes the
// source holds, and checks it as StartPCXPage does once all 128 are there.
void TakePCXHeaderFrom(TPCXDecoder* d, TPCXSource* s);

// Whether the decoder can go on with the bytes the source holds now: some
// are left, or the rest of a run is still to be handed out.
bool PCXPageCanGoOn(const TPCXDecoder* d, const TPCXSource* s);

// Whether the header's sizes are those of its buffer: width, height and a
// line's bytes (all planes) positive, and their product the buffer's size
// without wrapping. Readers that hand out rows of pixels take no other.
bool PCXSizesExact(const TPCXHeader* header);

// Decodes image data from the source into `out` (room for `room` bytes)
// until at least `enough` are there, the image data is all decoded, or the
// file ends: DecodePCXData across refills, each keeping a chunk's worth of
// bytes at hand while the file has more. Returns how many it decoded.
std::size_t DecodePCXFrom(TPCXDecoder* d, TPCXSource* s, byte* out, std::size_t enough,
                          std::size_t room);

// Passes over up to `n` bytes of image data the same way (SkipPCXData).
std::int64_t SkipPCXFrom(TPCXDecoder* d, TPCXSource* s, std::int64_t n);

// After the image data: the palette from the source, as far as the file
// goes. EndPCXDecoder (or EndPCXDecoderPalette) says what it came to.
void TakePCXPaletteFrom(TPCXDecoder* d, TPCXSource* s);

// TakePCXPaletteFrom, then the page's end: the palette it has (the grey
// ramp when there is none, or the page failed).
void EndPCXPage(TPCXDecoder* d, TPCXSource* s, TPalette* pal);

// The image data ran out after `decoded` bytes: the decoder's record says
// so, in the header's line.
void PCXPageDataEnded(TPCXDecoder* d, std::int64_t decoded);

// Tries the DCX page the source starts at by passing over it: its header,
// whose sizes must be exact, then its image data, counted, not decoded.
// Why it does not read whole is in the decoder's record; for a page cut
// short, `*fileEnd` is where the source found the file's end.
TDCXPageRead PassOverPCXPage(TPCXDecoder* d, TPCXSource* s, std::int64_t* fileEnd);

// What a page that failed with `failure` (the reader's reason, as the
// thread's record tells it) was to the DCX page search: cut short when
// its image data ran to the end of the file, else refused.
TDCXPageRead DCXPageReadOf(const TPCXFailure* failure);
