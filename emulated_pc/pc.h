// The PC services the viewer's modules are written against: the BIOS video
// service, the VGA's I/O ports, video memory at segment A000h, and the
// console, timing and memory calls of a DOS compiler's run-time library.
//
// They live in namespace pc so that a call such as pc::printf or
// pc::outportb says plainly that it goes to the (emulated) PC and not to
// the host's C library.
#pragma once

#include "common/common.h"

#include <cstdint>

namespace pc {

// Register record for int86, with the 16-bit view `x` and the 8-bit view `h`
// over the same storage, laid out as the 8086 pairs them (AL is the low
// byte of AX).
struct WORDREGS {
    std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
    std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
    WORDREGS x;
    BYTEREGS h;
};

// Software interrupt. Only the BIOS video service (10h) answers: AH = 0Fh
// reads the mode into AL, AH = 00h sets mode AL.
int int86(int intno, REGS* inregs, REGS* outregs);

// One byte in from or out to an I/O port.
byte inportb(std::uint16_t port);
void outportb(std::uint16_t port, byte value);

// A far pointer from segment and offset. The emulated PC has memory only
// in the graphics window at A000h (64 KB); any other segment gives null.
pfbyte MK_FP(std::uint16_t segment, std::uint16_t offset);

// Waits the given number of milliseconds.
void delay(unsigned milliseconds);

// Console keyboard: getch waits for a key without echo (an extended key
// gives 0, then its scan code on the next call); kbhit is non-zero while a
// key is waiting.
int getch();
int kbhit();

// Text cursor, 1-based column and row; row 25 is the bottom text row.
void gotoxy(int column, int row);

// Standard output. In a text mode it reaches the host's standard output;
// in the graphics mode the text is drawn into video memory at the cursor.
int puts(const char* text);
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Heap blocks with a 32-bit signed size, as large as the caller needs;
// null for a size of 0 or less or when no block can be had.
void* farmalloc(std::int32_t size);
void farfree(void* block);

} // namespace pc
