// Reading a file at a given place without moving its stream, so that the
// crew can read the parts of a large picture side by side.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// Reads up to `size` bytes of the file under `fp` from byte `offset` on
// into `buffer`; returns how many were read (fewer only at the file's
// end), or -1 if the stream cannot be read that way (a pipe, a memory
// stream, anything but a plain file) or the read failed. The stream's own
// place and buffer are left as they were.
std::int64_t ReadAt(std::FILE* fp, std::int64_t offset, void* buffer, std::int64_t size);

} // namespace platform
