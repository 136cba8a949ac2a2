// The page's memory made ready for the first large picture while the page
// waits for one. A browser gives a page's memory its pages at their first
// write, one 4 KiB page at a time (a native program asks for 2 MiB pages),
// and those first writes cost as much as decoding into them: about
// 0.4 ms a MiB, so a first 48 MB picture took twice as long as the next.
// The page writes, in slices small enough not to hold anything up, the
// memory that its next allocations will be given.
#pragma once

extern "C" {

// Writes the pages of up to `bytes` more of the memory beyond what the
// program has allocated (kept at zero, as fresh memory is), up to
// kWarmBytes beyond where it ended when first called, growing the memory
// to that if the browser allows. Returns 1 while more is to be written, 0
// once it is done or the memory could not grow.
int vistelo_warm_memory(int bytes);
}

// How much memory is made ready: an 8000 x 6000 picture of 256 colours, or
// a 4000 x 4000 one of 24 bits, with room for the rest.
constexpr int kWarmBytes = 64 << 20;
