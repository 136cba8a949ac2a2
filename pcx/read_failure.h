// Why the last picture could not be read, as DOS programs kept errno: the
// readers say null, this record says why. LoadPCX, DecodePCXFile and the
// other whole-picture readers set it on the calling thread before they
// return; a reader that succeeds sets `reason` to kPCXReadOK. Readers that
// keep their own state (the scan line reader, a pushed decoder) carry the same
// record in that state instead, so nothing shared is touched from another
// program's threads.
#pragma once

#include "pcx/failure.h"
#include "pcx/pcx.h"

#include <cstdint>

// Why a header describes no picture: kPCXNoSize for a pixel buffer size of
// 0 or less; kPCXLineShort when a plane's BytesPerLine bytes cannot hold
// the width's pixels of BitsPerPixel bits (0 read as 8, one byte a pixel).
// Such a line would have every reader make up its missing pixels, and a
// file of a few bytes claim a picture of a gigabyte. kPCXReadOK otherwise.
TPCXReason PCXHeaderFault(const TPCXHeader* header);
// The bits of a pixel in one plane as that check counts them.
std::int32_t PCXBitsPerPixel(const TPCXHeader* header);

// The record of the last read on this thread.
const TPCXFailure* LastPCXFailure();
void SetLastPCXFailure(const TPCXFailure* failure);

// Filling a record where a read fails. A failure the header explains is
// told as the header's, or, when its first byte is not the PCX maker's 0Ah,
// as a file that is no PCX file at all (its fields then mean nothing).
void PCXFailNotOpened(TPCXFailure* failure, int systemError);
void PCXFailHeaderShort(TPCXFailure* failure, const TPCXHeader* partial, std::int32_t got);
void PCXFailOnHeader(TPCXFailure* failure, TPCXReason reason, const TPCXHeader* header);
// The image data ended after `decoded` of the header's PCXBufferSize bytes.
void PCXFailDataEnded(TPCXFailure* failure, const TPCXHeader* header, std::int64_t decoded);
void PCXReadSucceeded(TPCXFailure* failure);

// The same, in the calling thread's record.
void SetLastPCXReason(TPCXReason reason, const TPCXHeader* header);
// A decoder's record as the thread's: told as no PCX file when the first
// byte says so.
void SetLastPCXFailureOfDecoder(const TPCXFailure* failure);
