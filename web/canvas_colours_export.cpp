// The page's own look-up of the screen's colours (canvas_colours.h), for
// page_screen.js: it makes an ImageData over the pixels returned here and
// puts the rows looked up on the canvas.
#include "web/canvas_colours.h"

#include <emscripten.h>

extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t* vistelo_canvas_pixels(int width, int height) {
    return page::CanvasPixels(width, height);
}

extern "C" EMSCRIPTEN_KEEPALIVE void vistelo_colour_rows(const std::uint8_t* pixels,
                                                         const std::uint32_t* palette, int width,
                                                         int first, int end) {
    page::ColourRows(pixels, palette, width, first, end);
}
