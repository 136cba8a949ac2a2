// The modes the BIOS lists, as the viewer tells them to the user.
#pragma once

#include "mode13/mode13.h"

#include <cstddef>

// One line for `mode` (no newline): its number, size, bits a pixel, bytes
// a line, window granularity and whether this display shows it.
void DescribeBiosMode(const TBiosMode* mode, char* text, std::size_t size);

// --modos: every mode the BIOS lists, one a line on standard output, or
// one line saying there is no VESA BIOS.
void PrintBiosModes();
