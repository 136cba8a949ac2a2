// Bookkeeping of the emulated PC's heap (pc::farmalloc / pc::farfree), so
// that tests can make any one allocation fail and can see that every block
// was given back.
#pragma once

namespace platform {

// From now on, the allocation numbered `n` (0 = the next one) fails;
// -1 lets every allocation succeed again.
void FailAllocation(int n);

// Allocations made since the last FailAllocation call.
int AllocationsMade();

// Blocks obtained from farmalloc and not yet released.
int BlocksInUse();

// Bytes asked of farmalloc since the last FailAllocation call, the blocks
// refused included.
long long BytesAsked();

} // namespace platform
