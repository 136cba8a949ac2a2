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

// Segment registers for int86x, for the calls that take a buffer at ES:DI.
struct SREGS {
    std::uint16_t es, cs, ss, ds;
};

// Software interrupt. The BIOS video service (10h): AH = 0Fh reads the mode
// into AL, AH = 00h sets mode AL, AX = 1A00h reads the display combination.
// The multiplex interrupt (2Fh): AX = 1680h gives up the time slice until
// input arrives (AL = 00h back). The mouse driver (33h): see
// emulated_pc/mouse.cpp. The VESA BIOS Extensions (10h, AH = 4Fh): see
// emulated_pc/vesa.cpp; their calls that take a buffer go through int86x.
int int86(int intno, REGS* inregs, REGS* outregs);
int int86x(int intno, REGS* inregs, REGS* outregs, SREGS* segregs);

// One byte in from or out to an I/O port.
byte inportb(std::uint16_t port);
void outportb(std::uint16_t port, byte value);

// A far pointer from segment and offset: the graphics window at A000h
// (64 KB), the video BIOS's ROM at C000h, and the program's own memory in
// the segments FP_SEG has handed out; any other segment gives null.
pfbyte MK_FP(std::uint16_t segment, std::uint16_t offset);
// The segment and offset of the program's own memory at `p`, for a BIOS
// call that takes a buffer (ES:DI). The emulated PC gives each block it is
// asked about a segment of its own, in which the next 32 KB from `p` lie at
// ascending offsets; the segments stay valid until power-on.
std::uint16_t FP_SEG(const void* p);
std::uint16_t FP_OFF(const void* p);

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

// Standard error (DOS handle 2). It is never drawn on the screen: it goes
// to the host's standard error, held back until the display is closed when
// that display shows the screen on the very terminal standard error writes
// to (it would land on the picture and be lost with it).
int eprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The title of the window the screen is shown in, modelled on the DOS box
// of Windows 95 (INT 2Fh, AX = 168Eh, DX = 0: "set application title").
// The display shows it from now on: a window in its title bar, a terminal
// in its title and on its bottom line. Control characters and bytes that
// are not UTF-8 show as "?".
void settitle(const char* title);

// Searching a folder, as DOS does it (INT 21h, functions 4Eh and 4Fh,
// through the run-time library's findfirst and findnext).
//
// `pathname` is a folder and a name that may hold the wildcards * (any
// characters) and ? (one character), matched without regard to case as
// DOS matches names: "pictures/*.pcx" finds A.PCX and b.pcx. Plain files are always
// found; hidden ones (a name beginning with "."), system ones (anything
// that is not a plain file or folder) and folders only when `attrib` asks
// for them. Returns 0 with the entry in `ffblk`, or a DOS error code:
// kPathNotFound when the folder cannot be read, kNoMoreFiles when nothing
// (more) matches. findnext goes on with the same search; once it has
// returned kNoMoreFiles the search is over, and findclose ends one early.
constexpr int FA_RDONLY = 0x01;
constexpr int FA_HIDDEN = 0x02;
constexpr int FA_SYSTEM = 0x04;
constexpr int FA_DIREC = 0x10;
constexpr int FA_ARCH = 0x20;
constexpr int kPathNotFound = 3;
constexpr int kNoMoreFiles = 18;

struct ffblk {
    char ff_reserved[21]; // the search's own state
    char ff_attrib;       // FA_ bits of the entry found
    std::int32_t ff_fsize;
    char ff_name[256]; // the long name, as Windows 95 gives it to DOS programs
};

int findfirst(const char* pathname, ffblk* ffblk, int attrib);
int findnext(ffblk* ffblk);
void findclose(ffblk* ffblk);

// The FA_ bits of the file or folder `path`, no wildcards (INT 21h,
// AX = 4300h, "get file attributes"); -1 when there is nothing there.
int fileattrib(const char* path);

// Files the user dropped on the screen's window, one a call in the order
// they came: 1 with the path in `path` (`size` bytes, the path and its
// '\0'), or 0 when none is waiting. A path too long for `size` is passed
// over. A program giving up its time slice (INT 2Fh, AX = 1680h) is woken
// by a drop as by a key.
int getdroppedfile(char* path, int size);
int droppedfilewaiting();

// Non-zero once after what the display can show changed: its window was
// resized or made full screen, the terminal resized, the phone turned (as
// the DOS box of Windows told a program its window changed). The display's
// own mode (VESA mode 140h) then has the new size the next time it is set.
// A program giving up its time slice is woken by it as by a key.
int displaychanged();

// The choices the program keeps between runs: one short text for the
// display the screen is shown on (a window, a terminal, a web page each
// keep their own), as a Windows program keeps its section of an .INI file.
// getsettings copies the text kept into `text` (`size` bytes, its '\0'
// included) and returns its length: 0 when none is kept (or it does not
// fit), -1 when what is kept cannot be read (the machine has said why on
// standard error). putsettings keeps `text` for the next run; where it
// cannot be kept it is let go. Both need the display (after the program
// looked for a VGA).
int getsettings(char* text, int size);
void putsettings(const char* text);

// Heap blocks with a 32-bit signed size, as large as the caller needs;
// null for a size of 0 or less or when no block can be had.
void* farmalloc(std::int32_t size);
void farfree(void* block);

} // namespace pc
