// The viewer's entry: the command line, loading the picture, the viewing
// itself, and the exit code.
#pragma once

#include "pcx/pcx.h"

#include <cstdint>

// Returns the exit code: 0 after the picture was viewed, 1 after the usage
// text or a read error.
std::int16_t VisteloMain(std::int16_t ArgC, const char* const* ArgV);

// Enters mode 13h, shows the picture and lets the user move over it until
// Esc has faded it out. The caller then releases it and restores the mode.
void ViewPCX(TPCX* pcx);

extern const char* const kUsageText;
extern const char* const kHelpText;
extern const char* const kReadErrorText;
