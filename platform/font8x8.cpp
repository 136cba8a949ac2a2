/*
 * The font's table: 95 glyphs for 0x20 to 0x7E, eight bytes each.
 */
#include "platform/font8x8.h"
namespace platform {
const unsigned char kFont8x8[95][8] = {};
} // namespace platform
