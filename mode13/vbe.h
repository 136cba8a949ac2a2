// The VESA BIOS Extensions' records as the BIOS fills them (INT 10h,
// AX = 4F00h and 4F01h, buffer at ES:DI), little-endian, packed. Far
// pointers are offset in the low word and segment in the high word.
#pragma once

#include "common/common.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TVbeInfo {
    char VbeSignature[4]; // "VESA"; "VBE2" on the way in asks for all 512 bytes
    std::uint16_t VbeVersion;
    std::uint32_t OemStringPtr;
    std::uint32_t Capabilities; // bit 0: the DAC can be switched to 8 bits
    std::uint32_t VideoModePtr; // the mode numbers, ending in FFFFh
    std::uint16_t TotalMemory;  // in 64 KB units
    std::uint16_t OemSoftwareRev;
    std::uint32_t OemVendorNamePtr;
    std::uint32_t OemProductNamePtr;
    std::uint32_t OemProductRevPtr;
    byte Reserved[222];
    byte OemData[256];
};

struct TVbeModeInfo {
    std::uint16_t ModeAttributes; // bit 0 supported, 4 graphics, 6 no window, 7 linear
    byte WinAAttributes;          // bit 0 there, 1 readable, 2 writeable
    byte WinBAttributes;
    std::uint16_t WinGranularity; // KB
    std::uint16_t WinSize;        // KB
    std::uint16_t WinASegment;
    std::uint16_t WinBSegment;
    std::uint32_t WinFuncPtr;
    std::uint16_t BytesPerScanLine;
    std::uint16_t XResolution;
    std::uint16_t YResolution;
    byte XCharSize;
    byte YCharSize;
    byte NumberOfPlanes;
    byte BitsPerPixel;
    byte NumberOfBanks;
    byte MemoryModel; // 4: packed pixel
    byte BankSize;
    byte NumberOfImagePages;
    byte Reserved1;
    byte RedMaskSize, RedFieldPosition, GreenMaskSize, GreenFieldPosition;
    byte BlueMaskSize, BlueFieldPosition, RsvdMaskSize, RsvdFieldPosition;
    byte DirectColorModeInfo;
    std::uint32_t PhysBasePtr;
    std::uint32_t OffScreenMemOffset;
    std::uint16_t OffScreenMemSize;
    byte Reserved2[206];
};
#pragma pack(pop)

static_assert(sizeof(TVbeInfo) == 512);
static_assert(offsetof(TVbeInfo, VideoModePtr) == 14);
static_assert(offsetof(TVbeInfo, TotalMemory) == 18);
static_assert(offsetof(TVbeInfo, Reserved) == 34);
static_assert(offsetof(TVbeInfo, OemData) == 256);
static_assert(sizeof(TVbeModeInfo) == 256);
static_assert(offsetof(TVbeModeInfo, BytesPerScanLine) == 16);
static_assert(offsetof(TVbeModeInfo, XResolution) == 18);
static_assert(offsetof(TVbeModeInfo, BitsPerPixel) == 25);
static_assert(offsetof(TVbeModeInfo, MemoryModel) == 27);
static_assert(offsetof(TVbeModeInfo, PhysBasePtr) == 40);
