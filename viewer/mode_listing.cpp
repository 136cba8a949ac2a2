/*
 * Prints the list of modes the BIOS gives as aligned rows, one a mode, or a single line when the
 * list is empty.
 */
#include "viewer/mode_listing.h"

#include "emulated_pc/pc.h"
#include "messages/messages.h"

#include <cstdio>

namespace {

// Width pads on the left and height on the right, keeping the x in one column: 640 by 480 gives "
// 640x480 ".
const char* const kModeLineText =
    MESSAGE_TEXT("%03Xh  %4dx%-4d  %2d bits  %4d bytes por linha  janela em passos de %2d KB  %s");
const char* const kShownText = MESSAGE_TEXT("a tela mostra");
const char* const kNotShownText = MESSAGE_TEXT("a tela não mostra");
const char* const kNoVesaText = MESSAGE_TEXT("sem modos SVGA: não há BIOS VESA");

} // namespace

void DescribeBiosMode(const TBiosMode* mode, char* text, std::size_t size) {
    // The braces give the variadic call the types the format expects, and do not compile where
    // that would narrow.
    std::snprintf(text, size, Message(kModeLineText), unsigned{mode->number}, mode->width,
                  mode->height, int{mode->bitsPerPixel}, int{mode->bytesPerLine},
                  int{mode->granularity}, Message(mode->shown ? kShownText : kNotShownText));
}

void PrintBiosModes() {
    static TBiosModeList list;
    ListBiosModes(&list);
    if (list.count == 0) {
        pc::puts(Message(kNoVesaText));
        return;
    }
    for (std::int16_t i = 0; i < list.count; ++i) {
        char line[256];
        DescribeBiosMode(&list.modes[i], line, sizeof line);
        pc::puts(line);
    }
}
