// Pieces both ways of decoding a PCX stream share: the record with its
// header and an empty pixel buffer, and the palette a picture gets when no
// palette follows its image data. Inside the reader only.
#pragma once

#include "pcx/pcx.h"

#include <cstdio>

// Opens the named file for reading; null, with the reason kept
// (LastPCXFailure), when it cannot be opened.
std::FILE* OpenPictureFile(const char* filename);

// Obtains the record, reads the header and obtains a pixel buffer of
// PCXBufferSize bytes. Null (and nothing kept) if any of it fails.
TPCX* NewPicture(std::FILE* fp);

// The header's 16-bit fields, as the file stores them, in the host's order.
void HeaderFieldsToHostOrder(TPCXHeader* h);

// Entry i = (i, i, i), all 256 entries.
void SetGreyRamp(TPalette* pal);

// The byte that marks an appended 256-colour palette.
constexpr int kPaletteMarker = 12;
