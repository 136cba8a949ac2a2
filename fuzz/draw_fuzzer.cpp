// A picture record of any header and stored bytes drawn into the emulated
// frame by both forms of the window drawing, which must leave the same
// frame (and write nothing outside it): at the viewer's first place, and
// at a place and factor the input picks; then that window enlarged by the
// factor, for the sanitizers alone.
//
// Input: the 128-byte header, the stored pixel bytes (a pattern fills what
// the input leaves short of the header's buffer), then five bytes:
//   left (2 bytes, little-endian), top (2 bytes): bits 0-14 are the offset;
//     with bit 15 set they count back from the picture's right or bottom
//     edge instead, so that the edges are easy to reach; never below 0.
//   zoom: 1 + (bits 0-3) % 10; with bit 4 set the off-screen frame cannot be
//     had, and the drawing goes straight to video memory; with bit 5 set it
//     all happens in VESA mode 101h (640 x 480), straight into its banks
//     when there is no frame.
#include "fuzz_record.h"

#include "emulated_pc/display.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/memory.h"
#include "emulated_pc/vesa.h"
#include "mode13/mode13.h"
#include "viewer/showpcx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* kName = "draw_fuzzer";
constexpr std::size_t kTrailerSize = 5;
constexpr std::int32_t kMostBytes = 256 << 10;

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// An offset from its two bytes: plain, or back from the far edge.
std::int16_t Offset(std::uint16_t raw, std::int16_t extent) {
    int value = raw & 0x7FFF;
    if ((raw & 0x8000) != 0) {
        value = std::clamp(extent - value, 0, 32767);
    }
    return static_cast<std::int16_t>(value);
}

// A display that shows nothing and can show mode 101h.
class NoDisplay final : public platform::Display {
  public:
    bool open() override { return true; }
    void close() override {}
    void present(const platform::Screen&) override {}
    platform::ScreenCapacity capacity() const override { return {640, 480}; }
    void poll(platform::KeyQueue&) override {}
    void wait(platform::TimePoint) override {}
};

std::int32_t FrameBytes() {
    return std::int32_t{screenWidth} * screenHeight;
}

// The frame as drawn: the off-screen one, or video memory (in an SVGA mode
// the card's, all banks).
const byte* Frame() {
    return usingDoubleBuffer ? pDoubleBuffer : platform::ScreenPixels();
}

// A frame content that a stray write shows up against.
void FillFrame() {
    static byte row[kMostScreenWidth];
    for (int y = 0; y < screenHeight; ++y) {
        for (int x = 0; x < screenWidth; ++x) {
            int i = y * screenWidth + x;
            row[x] = static_cast<byte>(i * 7 + i / 320);
        }
        PutRow(static_cast<std::uint16_t>(y), row, static_cast<std::uint16_t>(screenWidth));
    }
}

void CompareDrawings(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t zoom) {
    static std::vector<byte> fast;
    FillFrame();
    ShowPCX(pcx, left, top, zoom);
    fast.assign(Frame(), Frame() + FrameBytes());
    FillFrame();
    ShowPCXPerPixel(pcx, left, top, zoom);
    const byte* slow = Frame();
    if (std::memcmp(fast.data(), slow, fast.size()) != 0) {
        int i = 0;
        while (fast[static_cast<std::size_t>(i)] == slow[i]) {
            ++i;
        }
        std::fprintf(stderr, "left %d top %d zoom %d: pixel (%d, %d) is %d, per pixel %d\n", left,
                     top, zoom, i % screenWidth, i / screenWidth, fast[static_cast<std::size_t>(i)],
                     slow[i]);
        fuzz::Fail(kName, "ShowPCX and ShowPCXPerPixel leave different frames");
    }
    // The same window enlarged instead of shrunk, for the sanitizers to
    // watch its reads of the pixels and writes of the frame.
    FillFrame();
    ShowPCXEnlarged(pcx, left, top, zoom);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(TPCXHeader) + kTrailerSize) {
        return 0;
    }
    const std::uint8_t* t = data + size - kTrailerSize;
    platform::ResetMachine();
    platform::FailAllocation(-1);
    const bool svga = (t[4] & 0x20) != 0;
    if (svga) {
        platform::InstallDisplay(std::make_unique<NoDisplay>());
    }
    TPCX* pcx = fuzz::RecordFromBytes(data, size - kTrailerSize, 256, kMostBytes);
    if (pcx == nullptr) {
        return 0;
    }
    const bool noFrame = (t[4] & 0x10) != 0;
    if (noFrame && !svga) {
        platform::FailAllocation(0);
    }
    InitMode13();
    if (svga) {
        platform::FailAllocation(noFrame ? 0 : -1);
        SetScreenMode(0x101);
    }
    platform::FailAllocation(-1);
    CompareDrawings(pcx, 0, 0, 1);
    const auto zoom = static_cast<std::int16_t>(1 + (t[4] & 0x0F) % 10);
    CompareDrawings(pcx, Offset(Get16(t), PCXWidth(pcx)), Offset(Get16(t + 2), PCXHeight(pcx)),
                    zoom);
    RestoreOldVideoMode();
    FreePCX(pcx);
    if (platform::BlocksInUse() != 0) {
        fuzz::Fail(kName, "a block was not released");
    }
    return 0;
}
