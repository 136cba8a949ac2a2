// The calls into the page's script. Each wait suspends the program
// (Emscripten's ASYNCIFY) and hands the browser back its event loop, which
// resumes the program when the wait is over: the page stays responsive and
// uses no processor time while the program waits.
#include "web/page.h"

#include <emscripten.h>

#include <chrono>

// clang-format off
EM_ASYNC_JS(int, vistelo_wait_for_pictures, (), {
    return await VisteloPage.waitForPictures();
});
// The result is the path's full length in UTF-8 bytes without the closing zero, even when `size`
// was too small and stringToUTF8 cut the copy short; WaitForPictures tells a cut copy by it.
EM_JS(int, vistelo_picture_path, (int index, char* path, int size), {
    const name = VisteloPage.picturePath(index);
    stringToUTF8(name, path, size);
    return lengthBytesUTF8(name);
});
EM_JS(void, vistelo_program_ended, (int exitCode), {
    VisteloPage.programEnded(exitCode);
});
EM_JS(void, vistelo_show_screen, (), {
    VisteloPage.showScreen();
});
EM_JS(void, vistelo_hide_screen, (), {
    VisteloPage.hideScreen();
});
// The two subarrays are views of the program's memory, not copies, so later writes there show
// through them. HEAPU32 counts in 4-byte elements, hence the shift: a palette at byte address 4096
// starts at element 1024.
EM_JS(void, vistelo_draw_screen, (const std::uint8_t* pixels, const std::uint32_t* palette,
                                  int width, int height, int firstChanged, int endChanged,
                                  int coloursChanged, int rowTop, int cellHeight, int cells,
                                  const char* status), {
    VisteloPage.drawScreen(HEAPU8.subarray(pixels, pixels + width * height),
                           HEAPU32.subarray(palette >> 2, (palette >> 2) + 256), width, height,
                           rowTop, cellHeight, cells, UTF8ToString(status),
                           {first: firstChanged, end: endChanged, colours: coloursChanged !== 0});
});
EM_JS(int, vistelo_browser_frames, (double* timing), {
    const frames = VisteloPage.frameTiming();
    if (!frames) {
        // `timing` is left unwritten here, so the caller must test the result before reading it.
        return 0;
    }
    HEAPF64.set(frames, timing >> 3);
    return 1;
});
EM_JS(int, vistelo_reduced_motion, (), {
    return VisteloPage.reducedMotion() ? 1 : 0;
});
EM_JS(int, vistelo_capacity, (int which), {
    return VisteloPage.capacity()[which];
});
EM_JS(void, vistelo_set_title, (const char* title), {
    VisteloPage.setTitle(UTF8ToString(title));
});
// Being asynchronous, this suspends the whole C++ program until the page's promise settles;
// `wakeOnKey` lets input end the wait early.
EM_ASYNC_JS(void, vistelo_wait, (double milliseconds, int wakeOnKey), {
    await VisteloPage.wait(milliseconds, wakeOnKey !== 0);
});
EM_JS(int, vistelo_take_pointer, (int* step), {
    const taken = VisteloPage.takePointer();
    if (!taken) {
        return 0;
    }
    HEAP32.set(taken, step >> 2);
    return 1;
});
EM_JS(int, vistelo_pointer_waiting, (), {
    return VisteloPage.pointerWaiting() ? 1 : 0;
});
// clang-format on

namespace page {
namespace {

// Whole milliseconds, rounded up so that the deadline has passed on return.
double MillisecondsUntil(platform::TimePoint deadline) {
    auto left = deadline - platform::Now();
    if (left <= platform::Duration::zero()) {
        // A deadline already past gives 0, never a negative wait; the callers still make the call.
        return 0;
    }
    // With 2.3 ms left this gives 3; rounding down to 2 would wake the program before its
    // deadline.
    return static_cast<double>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace

std::vector<std::string> WaitForPictures() {
    int count = vistelo_wait_for_pictures();
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        std::string path(256, '\0');
        int length = vistelo_picture_path(i, path.data(), static_cast<int>(path.size()));
        // The closing zero needs a byte too: a 255-byte path fits in the 256, while one of 256 is
        // cut and is fetched again into 257.
        if (length >= static_cast<int>(path.size())) {
            path.assign(static_cast<std::size_t>(length) + 1, '\0');
            vistelo_picture_path(i, path.data(), static_cast<int>(path.size()));
        }
        // Drops the closing zero and the unused padding, so that size() is the path's own length.
        path.resize(static_cast<std::size_t>(length));
        paths.push_back(std::move(path));
    }
    return paths;
}

void ProgramEnded(int exitCode) {
    vistelo_program_ended(exitCode);
}

void ShowScreen() {
    vistelo_show_screen();
}

void HideScreen() {
    vistelo_hide_screen();
}

void DrawScreen(const std::uint8_t* pixels, const std::uint32_t* palette, int width, int height,
                platform::RowSpan changed, bool coloursChanged, const StatusRow& row) {
    vistelo_draw_screen(pixels, palette, width, height, changed.first, changed.end,
                        coloursChanged ? 1 : 0, row.top, row.cellHeight, row.cells,
                        row.text.c_str());
}

bool BrowserFrames(platform::Duration& sinceLast, platform::Duration& period) {
    double timing[2];
    if (vistelo_browser_frames(timing) == 0) {
        return false;
    }
    auto nanoseconds = [](double milliseconds) {
        // Fractions of a nanosecond are cut off: 16.7 ms becomes 16,700,000.
        return platform::Duration(static_cast<std::int64_t>(milliseconds * 1e6));
    };
    sinceLast = nanoseconds(timing[0]);
    period = nanoseconds(timing[1]);
    return true;
}

bool ReducedMotion() {
    return vistelo_reduced_motion() != 0;
}

int ViewportWidth() {
    return vistelo_capacity(0);
}

int ViewportHeight() {
    return vistelo_capacity(1);
}

void SetTitle(const std::string& title) {
    vistelo_set_title(title.c_str());
}

void SleepUntil(platform::TimePoint deadline) {
    vistelo_wait(MillisecondsUntil(deadline), 0);
}

// May return before the deadline, unlike SleepUntil, whose flag of 0 keeps keys from shortening a
// delay.
void WaitForKeyUntil(platform::TimePoint deadline) {
    vistelo_wait(MillisecondsUntil(deadline), 1);
}

bool TakePointerStep(PointerStep& step) {
    // The script fills these in the order kind, a, b, with the kind numbered as in
    // PointerStep::Kind: 1, 2, 1 is the middle button going down.
    int fields[3];
    if (vistelo_take_pointer(fields) == 0) {
        return false;
    }
    step.kind = static_cast<PointerStep::Kind>(fields[0]);
    step.a = fields[1];
    step.b = fields[2];
    return true;
}

// Hands over no step: WebDisplay::wait uses it to skip waiting, and poll then takes the step.
bool PointerStepWaiting() {
    return vistelo_pointer_waiting() != 0;
}

} // namespace page
