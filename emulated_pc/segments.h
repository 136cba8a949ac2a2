// Real-mode addresses for the program's own memory, so that a BIOS call can
// be handed a buffer at ES:DI as on the PC (pc::FP_SEG, pc::FP_OFF).
#pragma once

#include "common/common.h"

#include <cstdint>

namespace platform {

// The host address of `segment`:`offset` in one of the segments handed out,
// or null.
byte* ProgramMemory(std::uint16_t segment, std::uint16_t offset);

// Power-on: no segment handed out.
void ForgetSegments();

} // namespace platform
