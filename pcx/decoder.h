// The PCX decoder that keeps its place: it is handed the file's bytes in
// pieces of any size, as they come, and hands out the image data's bytes
// into whatever room its caller lends, stopping wherever either runs out
// and going on from there at the next call: inside the header, between a
// run byte and its value, inside a run, past a line's end. It does no I/O
// of its own; a source (a stream read in blocks, reads at offsets, pieces
// pushed by a program, memory) brings the bytes. Where enough bytes and
// room are at hand it decodes 64 bytes at a time with the fastest chunk
// loop of this processor; elsewhere one unit at a time.
#pragma once

#include "pcx/pcx.h"
#include "pcx/read_failure.h"

#include <cstddef>
#include <cstdint>

// Where the decoder is in the file.
enum TPCXStage : byte {
    kPCXStageHeader,   // gathering the 128 header bytes
    kPCXStageData,     // the image data
    kPCXStageMarker,   // the byte after it: the palette's marker or not
    kPCXStagePalette,  // up to 256 entries after the marker
    kPCXStageUnmarked, // no marker: 768 bytes to the file's end are the palette
    kPCXStageDone,     // the picture and its palette are all there
    kPCXStageFailed,   // `failure` says why
};

struct TPCXDecoder {
    TPCXHeader header;
    std::int32_t lsize;   // image bytes the header calls for: PCXBufferSize
    std::int32_t decoded; // of those, handed out (or passed over) so far
    std::int16_t headerHeld;
    std::int16_t paletteHeld; // bytes of palette entries held
    byte stage;
    byte runByte;  // a run byte whose value has not come yet; 0 when none
    byte runValue; // the value of the run being handed out
    byte chunkLoop;
    std::int32_t runLeft; // bytes of that run still to hand out
    TPalette pal;         // valid once the stage is done
    TPCXFailure failure;
};

// The bytes a source hands over: [at, end). The decoder moves `at` past
// what it takes.
struct TPCXInput {
    const byte* at;
    const byte* end;
};

// Ready for a file's first byte. `chunkLoop` picks the chunk loop as
// DecodePCXFileWithChunkLoop does (out of range: the fastest).
void StartPCXDecoder(TPCXDecoder* d, int chunkLoop);

// Ready for the image data from byte `decoded` on (the start of a unit)
// of a picture whose header is at hand.
void StartPCXDecoderAt(TPCXDecoder* d, const TPCXHeader* header, std::int32_t decoded,
                       int chunkLoop);

// Ready to pass over run-length encoded image data from the start of a
// unit with no end of a picture to stop at (up to 2^31 - 1 bytes): to add
// up what a stretch of units decodes to with SkipPCXData.
void StartPCXCounter(TPCXDecoder* d, int chunkLoop);

// Takes header bytes until the 128 are there; then checks the size the
// header gives (failed when it is not positive) and moves on to the data.
void TakePCXHeader(TPCXDecoder* d, TPCXInput* in);

// Image data of encoding 0 is stored as it is, every byte a unit of one;
// any other encoding is read as runs.
//
// Decodes image data into `out`, which has room for `room` bytes: stops
// once at least `enough` (at most `room`) are there, when the input runs
// out, or at the end of the image data (the stage is then the marker, the
// rest of a run past it dropped). Writes nowhere but the room, though past
// what it decodes there. Returns how many bytes it decoded.
std::size_t DecodePCXData(TPCXDecoder* d, TPCXInput* in, byte* out, std::size_t enough,
                          std::size_t room);

// Passes over up to `n` bytes of image data, adding up what its units
// decode to instead of decoding them. Returns how many it passed.
std::int64_t SkipPCXData(TPCXDecoder* d, TPCXInput* in, std::int64_t n);

// After the image data: the marker and the palette that follows it, as far
// as the input goes. Without the marker, the bytes after the data are held
// (up to 768) until the end of the file tells whether they are a palette:
// they are when exactly 768 of them reach it; a 769th makes the grey ramp.
void TakePCXPalette(TPCXDecoder* d, TPCXInput* in);

// Whether the decoder is past the image data and still wants palette bytes.
inline bool PCXDecoderWantsPalette(const TPCXDecoder* d) {
    return d->stage >= kPCXStageMarker && d->stage < kPCXStageDone;
}

// Takes whatever the stage wants that needs no room: the header, the
// marker and the palette. Image data is left to DecodePCXData/SkipPCXData.
void TakePCXBytes(TPCXDecoder* d, TPCXInput* in);

// Whether the decoder can go on without more input: input is left, or
// the rest of a run is still to be handed out.
inline bool PCXDecoderCanGoOn(const TPCXDecoder* d, const TPCXInput* in) {
    return d->stage < kPCXStageDone &&
           (in->at < in->end || (d->stage == kPCXStageData && d->runLeft > 0));
}

// The file has ended: a header or image data not all there fails (with
// its reason), a palette cut short keeps its whole entries, a missing one
// is the grey ramp, and so are bytes without the marker other than 768.
// The stage is then done or failed.
void EndPCXDecoder(TPCXDecoder* d);

// EndPCXDecoder, then the picture's palette: the decoder's own, or the
// grey ramp when the decoder failed.
void EndPCXDecoderPalette(TPCXDecoder* d, TPalette* pal);
