// 24-bit pictures reduced to 256 colours for the VGA colour table.
#pragma once

#include "convert/convert.h"
#include "convert/planes.h"

// Chooses up to 256 colours for the picture (planes 0, 1 and 2 hold red,
// green and blue; any further plane is ignored) and writes one index a
// pixel to `out`, width x height bytes. Every palette entry is a colour the
// 6-bit table shows exactly. False, before anything is written, when
// memory runs short.
bool QuantizeRGB(const TPlanes* p, TQuantize how, phbyte out, TPalette* pal);
