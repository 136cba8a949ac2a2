// The order in which a folder's pictures are shown: the order of a file
// manager. Letters compare without regard to case and a run of digits
// compares as the number it spells, so a.pcx comes before B.PCX and
// pic2.pcx before pic10.pcx.
#pragma once

// Below 0 when `a` comes first, above 0 when `b` does. Names that differ
// only in case or in leading zeros are still put in one fixed order.
int CompareNames(const char* a, const char* b);
