// The emulated card's VESA BIOS Extensions, called as a real-mode program
// calls them, against the answers of a VBE 2.0 BIOS: the blocks and their
// fields, the failures, the banks of window A, the DAC's width.
#include "emulated_pc.h"

#include "emulated_pc/clock.h"
#include "emulated_pc/font8x16.h"
#include "emulated_pc/font8x8.h"
#include "emulated_pc/mouse.h"
#include "emulated_pc/vbe_card.h"
#include "emulated_pc/vesa.h"

#include <cstring>
#include <string>

namespace {

class Vesa : public EmulatedPc {
  protected:
    // A call with a buffer at ES:DI; returns AX.
    static std::uint16_t Call(pc::REGS& r, void* buffer = nullptr) {
        pc::SREGS s{};
        if (buffer != nullptr) {
            s.es = pc::FP_SEG(buffer);
            r.x.di = pc::FP_OFF(buffer);
        }
        pc::int86x(0x10, &r, &r, &s);
        return r.x.ax;
    }
    static std::uint16_t Function(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                                  std::uint16_t dx = 0, void* buffer = nullptr) {
        pc::REGS r{};
        r.x.ax = ax;
        r.x.bx = bx;
        r.x.cx = cx;
        r.x.dx = dx;
        return Call(r, buffer);
    }
    static std::uint16_t Word(const byte* p) {
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    static std::uint32_t Dword(const byte* p) { return Word(p) | std::uint32_t{Word(p + 2)} << 16; }
    static const byte* Far(std::uint32_t pointer) {
        return pc::MK_FP(static_cast<std::uint16_t>(pointer >> 16),
                         static_cast<std::uint16_t>(pointer));
    }
    // The mode numbers of 4F00h's list.
    std::vector<int> ListedNumbers(int width, int height) {
        display->setCapacity(width, height);
        byte block[512] = {'V', 'B', 'E', '2'};
        EXPECT_EQ(Function(0x4F00, 0, 0, 0, block), 0x004F);
        std::vector<int> numbers;
        for (const byte* p = Far(Dword(block + 14)); Word(p) != 0xFFFF; p += 2) {
            numbers.push_back(Word(p));
        }
        return numbers;
    }
};

TEST_F(Vesa, ControllerInformationOfAVbe2Block) {
    display->setCapacity(1920, 1080);
    byte block[600];
    std::memset(block, 0xEE, sizeof block);
    std::memcpy(block, "VBE2", 4);
    ASSERT_EQ(Function(0x4F00, 0, 0, 0, block), 0x004F);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "VESA");
    EXPECT_EQ(Word(block + 4), 0x0200);
    EXPECT_EQ(Dword(block + 10) & 1, 1u); // the DAC switches to 8 bits
    // 16 MB of video memory, whatever the display: 256 units of 64 KB.
    EXPECT_EQ(Word(block + 18), 256);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Far(Dword(block + 6)))), "vistelo SVGA");
    // The strings lie in the block's OEM area, the list in its reserved area.
    EXPECT_EQ(Far(Dword(block + 6)), block + 256);
    EXPECT_EQ(Far(Dword(block + 14)), block + 34);
    EXPECT_EQ(block[511] == 0xEE, false); // all 512 bytes are the BIOS's
    EXPECT_EQ(block[512], 0xEE);          // and not one more
}

TEST_F(Vesa, AVbe1BlockGetsItsFirst256BytesAndTheStringsInRom) {
    byte block[512];
    std::memset(block, 0xEE, sizeof block);
    ASSERT_EQ(Function(0x4F00, 0, 0, 0, block), 0x004F);
    EXPECT_EQ(block[256], 0xEE);
    EXPECT_EQ(Dword(block + 6) >> 16, 0xC000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Far(Dword(block + 6)))), "vistelo SVGA");
}

// Every mode is listed whatever the display; those it cannot show now have
// the "supported" attribute (bit 0) clear, and 4F02h refuses them.
TEST_F(Vesa, EveryModeIsListedAndTheDisplayDecidesWhichAreSupported) {
    struct Case {
        int width, height;
        std::vector<int> supported;
    };
    const Case cases[] = {
        {320, 200, {}},                    // the recorder as mode 13h's screen: none
        {639, 480, {0x140}},               // a pixel short of 101h: its own only
        {640, 400, {0x100}},               // the display's own is 100h's size
        {800, 600, {0x100, 0x101, 0x103}}, // and here 103h's
        {1024, 700, {0x100, 0x101, 0x103, 0x140}},
        {1920, 1080, {0x100, 0x101, 0x103, 0x105, 0x107, 0x140}},
        {400, 300, {0x140}}, // a terminal's cells: its own only
        {300, 900, {}},      // narrower than mode 13h: none
    };
    for (const Case& c : cases) {
        std::vector<int> listed = ListedNumbers(c.width, c.height);
        EXPECT_EQ(listed, (std::vector<int>{0x100, 0x101, 0x103, 0x105, 0x107, 0x140}));
        std::vector<int> supported;
        for (int number : listed) {
            byte info[256];
            ASSERT_EQ(Function(0x4F01, 0, static_cast<std::uint16_t>(number), 0, info), 0x004F);
            if ((Word(info) & 1) != 0) {
                supported.push_back(number);
            }
            bool set = Function(0x4F02, static_cast<std::uint16_t>(number)) == 0x004F;
            EXPECT_EQ(set, (Word(info) & 1) != 0) << std::hex << number;
            SetMode(0x03);
        }
        EXPECT_EQ(supported, c.supported) << c.width << " x " << c.height;
    }
}

TEST_F(Vesa, ModeInformation) {
    display->setCapacity(1600, 1200);
    struct Case {
        int number, width, height, font, pages;
    };
    // Image pages beyond the first in 16 MB of video memory.
    constexpr int kMemory = 16 << 20;
    const Case cases[] = {
        {0x100, 640, 400, 16, kMemory / (640 * 400) - 1}, // 25 rows, as its BIOS table has
        {0x101, 640, 480, 16, kMemory / (640 * 480) - 1},
        {0x105, 1024, 768, 16, kMemory / (1024 * 768) - 1},
        {0x107, 1280, 1024, 16, kMemory / (1280 * 1024) - 1},
        {0x140, 1600, 1200, 16, kMemory / (1600 * 1200) - 1},
    };
    for (const Case& c : cases) {
        byte info[256];
        std::memset(info, 0xEE, sizeof info);
        ASSERT_EQ(Function(0x4F01, 0, static_cast<std::uint16_t>(c.number), 0, info), 0x004F);
        // There, optional fields, colour graphics, windowed; no BIOS text
        // output (bit 2): INT 10h writes no text in these modes.
        EXPECT_EQ(Word(info + 0) & 0x00DF, 0x001B) << c.number;
        EXPECT_EQ(info[2], 0x07);      // window A readable and writeable
        EXPECT_EQ(info[3], 0x00);      // no window B
        EXPECT_EQ(Word(info + 4), 64); // granularity
        EXPECT_EQ(Word(info + 6), 64); // size
        EXPECT_EQ(Word(info + 8), 0xA000);
        EXPECT_EQ(Word(info + 16), c.width); // bytes per scan line
        EXPECT_EQ(Word(info + 18), c.width);
        EXPECT_EQ(Word(info + 20), c.height);
        EXPECT_EQ(info[22], 8);
        EXPECT_EQ(info[23], c.font);
        EXPECT_EQ(info[24], 1); // planes
        EXPECT_EQ(info[25], 8); // bits a pixel
        EXPECT_EQ(info[27], 4); // packed pixel
        EXPECT_EQ(info[29], c.pages);
        EXPECT_EQ(Dword(info + 40), 0u); // no linear frame buffer
    }
    byte info[256];
    EXPECT_EQ(Function(0x4F01, 0, 0x102, 0, info), 0x014F); // 800 x 600 16 colours: not here
    display->setCapacity(800, 600);
    ASSERT_EQ(Function(0x4F01, 0, 0x105, 0, info), 0x004F); // too large for the display now:
    EXPECT_EQ(Word(info + 0) & 1, 0);                       // listed, not supported
}

TEST_F(Vesa, SetModeAndCurrentMode) {
    display->setCapacity(1024, 768);
    EXPECT_EQ(Function(0x4F03), 0x004F);
    pc::REGS r{};
    r.x.ax = 0x4F03;
    Call(r);
    EXPECT_EQ(r.x.bx, 0x0003);                   // the text mode at power-on
    EXPECT_EQ(Function(0x4F02, 0x107), 0x014F);  // not supported here: failed
    EXPECT_EQ(Function(0x4F02, 0x4101), 0x014F); // no linear frame buffer
    EXPECT_EQ(BiosMode(), 3);
    ASSERT_EQ(Function(0x4F02, 0x101), 0x004F);
    EXPECT_TRUE(display->isOpen());
    r = pc::REGS{};
    r.x.ax = 0x4F03;
    Call(r);
    EXPECT_EQ(r.x.bx, 0x0101);
    // The font: 8 x 16, rows 1 to 30.
    r = pc::REGS{};
    r.x.ax = 0x1130;
    pc::int86(0x10, &r, &r);
    EXPECT_EQ(r.x.cx, 16);
    EXPECT_EQ(r.h.dl, 29);
    // A VGA mode through 4F02h, as through AH = 00h.
    ASSERT_EQ(Function(0x4F02, 0x13), 0x004F);
    EXPECT_EQ(BiosMode(), 0x13);
    r = pc::REGS{};
    r.x.ax = 0x4F03;
    Call(r);
    EXPECT_EQ(r.x.bx, 0x0013);
    ASSERT_EQ(Function(0x4F02, 0x0003), 0x004F);
    EXPECT_FALSE(display->isOpen());
    // A function not there leaves AL as it was.
    EXPECT_EQ(Function(0x4F0B), 0x4F0B);
}

TEST_F(Vesa, TheScreenIsTheModesSizeThroughTheBanks) {
    display->setCapacity(1024, 768);
    ASSERT_EQ(Function(0x4F02, 0x101), 0x004F);
    // Bank 0 is in the window: its last byte is pixel 65535, (255, 102).
    platform::videoMemory[0xFFFF] = 15;
    // Bank 1's first byte is pixel 65536, (256, 102).
    ASSERT_EQ(Function(0x4F05, 0x0000, 0, 1), 0x004F);
    EXPECT_EQ(platform::videoMemory[0xFFFF], 0); // the window shows bank 1 now
    platform::videoMemory[0] = 14;
    // Bank 4 holds the last rows: pixel (639, 479) is byte 307199.
    ASSERT_EQ(Function(0x4F05, 0x0000, 0, 4), 0x004F);
    platform::videoMemory[307199 - 4 * 65536] = 13;
    pc::REGS r{};
    r.x.ax = 0x4F05;
    r.h.bh = 0x01;
    Call(r);
    EXPECT_EQ(r.x.ax, 0x004F);
    EXPECT_EQ(r.x.dx, 4);
    // The last bank of the 16 MB, and past the memory: failed.
    EXPECT_EQ(Function(0x4F05, 0x0000, 0, 255), 0x004F);
    EXPECT_EQ(Function(0x4F05, 0x0000, 0, 256), 0x014F);
    EXPECT_EQ(Function(0x4F05, 0x0001, 0, 0), 0x014F); // window B
    // Back to bank 0: what was written in it is still there.
    ASSERT_EQ(Function(0x4F05, 0x0000, 0, 0), 0x004F);
    EXPECT_EQ(platform::videoMemory[0xFFFF], 15);
    pc::delay(1);
    const platform::Screen& s = display->shown().back().screen;
    ASSERT_EQ(s.width, 640);
    ASSERT_EQ(s.height, 480);
    ASSERT_EQ(s.rgb.size(), 640u * 480u);
    EXPECT_EQ(s.rgb[102 * 640 + 255], 0xFFFFFFu); // BIOS colour 15
    EXPECT_EQ(s.rgb[102 * 640 + 256], 0xFFFF55u); // 14
    EXPECT_EQ(s.rgb[479 * 640 + 639], 0xFF55FFu); // 13
    EXPECT_EQ(s.text.size(), 30u);
    EXPECT_EQ(s.text[0].size(), 80u);
    // In mode 13h there are no banks.
    SetMode(0x13);
    EXPECT_EQ(Function(0x4F05, 0x0000, 0, 0), 0x034F);
}

TEST_F(Vesa, KeepingVideoMemoryAndClearingIt) {
    display->setCapacity(1024, 768);
    ASSERT_EQ(Function(0x4F02, 0x105), 0x004F);
    platform::videoMemory[5] = 9;
    ASSERT_EQ(Function(0x4F02, 0x8101), 0x004F); // bit 15: kept
    EXPECT_EQ(platform::videoMemory[5], 9);
    ASSERT_EQ(Function(0x4F02, 0x0101), 0x004F);
    EXPECT_EQ(platform::videoMemory[5], 0);
}

TEST_F(Vesa, TheDacAt8Bits) {
    display->setCapacity(640, 480);
    EXPECT_EQ(Function(0x4F08, 0x0800), 0x034F); // not in a text mode
    ASSERT_EQ(Function(0x4F02, 0x101), 0x004F);
    pc::REGS r{};
    r.x.ax = 0x4F08;
    r.h.bl = 0x00;
    r.h.bh = 8;
    ASSERT_EQ(Call(r), 0x004F);
    EXPECT_EQ(r.h.bh, 8);
    // Eight bits of every byte count, and the screen shows them as they are.
    pc::outportb(0x3C8, 1);
    pc::outportb(0x3C9, 0xC8);
    pc::outportb(0x3C9, 0x81);
    pc::outportb(0x3C9, 0x07);
    EXPECT_EQ(DacColour(1), (std::array<byte, 3>{0xC8, 0x81, 0x07}));
    platform::videoMemory[0] = 1;
    pc::delay(1);
    EXPECT_EQ(display->shown().back().screen.rgb[0], 0xC88107u);
    // 4F09h: blue, green, red, unused; read back the same way.
    byte entries[8] = {0x10, 0x20, 0x30, 0, 0xFF, 0xFE, 0xFD, 0};
    ASSERT_EQ(Function(0x4F09, 0x0000, 2, 254, entries), 0x004F);
    EXPECT_EQ(DacColour(255), (std::array<byte, 3>{0xFD, 0xFE, 0xFF}));
    byte back[8] = {};
    ASSERT_EQ(Function(0x4F09, 0x0001, 2, 254, back), 0x004F);
    EXPECT_EQ(std::memcmp(back, entries, 8), 0);
    EXPECT_EQ(Function(0x4F09, 0x0000, 3, 254, entries), 0x014F); // past colour 255
    // 6 bits again: asked for fewer than 8, and at every mode set.
    r = pc::REGS{};
    r.x.ax = 0x4F08;
    r.h.bh = 6;
    Call(r);
    EXPECT_EQ(r.h.bh, 6);
    ASSERT_EQ(Function(0x4F08, 0x0800), 0x004F);
    ASSERT_EQ(Function(0x4F02, 0x101), 0x004F);
    r = pc::REGS{};
    r.x.ax = 0x4F08;
    r.h.bl = 0x01;
    Call(r);
    EXPECT_EQ(r.h.bh, 6);
}

TEST_F(Vesa, TheMouseInAnSvgaMode) {
    PowerOnWithMouse({});
    display->setCapacity(1024, 768);
    ASSERT_EQ(Function(0x4F02, 0x105), 0x004F);
    platform::MouseMovedTo(2000, 700); // clamped to the mode's screen
    pc::REGS r{};
    r.x.ax = 0x0000;
    pc::int86(0x33, &r, &r);
    ASSERT_EQ(r.x.ax, 0xFFFF);
    r = pc::REGS{};
    r.x.ax = 0x0003;
    pc::int86(0x33, &r, &r);
    EXPECT_EQ(r.x.cx, 1023 * 640 / 1024); // the driver's 640 x 200 until told
    EXPECT_EQ(r.x.dx, 700 * 200 / 768);
    for (std::uint16_t f : {std::uint16_t{0x0007}, std::uint16_t{0x0008}}) {
        r = pc::REGS{};
        r.x.ax = f;
        r.x.cx = 0;
        r.x.dx = static_cast<std::uint16_t>(f == 0x0007 ? 1023 : 767);
        pc::int86(0x33, &r, &r);
    }
    r = pc::REGS{};
    r.x.ax = 0x0003;
    pc::int86(0x33, &r, &r);
    EXPECT_EQ(r.x.cx, 1023);
    EXPECT_EQ(r.x.dx, 700);
}

TEST_F(Vesa, VbeCardNames) {
    struct Case {
        const char* text;
        bool known;
        int granularity;
        bool padded, split, longList;
        const char* unknown;
    };
    const Case cases[] = {
        {nullptr, true, 64, false, false, false, ""},
        {"", true, 64, false, false, false, ""},
        {"granularity=4", true, 4, false, false, false, ""},
        {"granularity=16,pitch=1024", true, 16, true, false, false, ""},
        {"windows=split,list=long,granularity=64", true, 64, false, true, true, ""},
        {"granularity=8", false, 0, false, false, false, "granularity=8"},
        {"list=long,Pitch=1024", false, 0, false, false, false, "Pitch=1024"},
        {"pitch=1024,", false, 0, false, false, false, ""},
        {",list=long", false, 0, false, false, false, ""},
    };
    for (const Case& c : cases) {
        platform::VbeCard card;
        card.granularityKiB = 1; // left alone on failure
        std::string unknown = "?";
        ASSERT_EQ(platform::ParseVbeCard(c.text, card, unknown), c.known) << c.text;
        if (c.known) {
            EXPECT_EQ(card.granularityKiB, c.granularity) << c.text;
            EXPECT_EQ(card.paddedLines, c.padded) << c.text;
            EXPECT_EQ(card.splitWindows, c.split) << c.text;
            EXPECT_EQ(card.longList, c.longList) << c.text;
        } else {
            EXPECT_EQ(card.granularityKiB, 1) << c.text;
            EXPECT_EQ(unknown, c.unknown) << c.text;
        }
    }
}

// Another maker's card as its BIOS describes it: the windows, their
// granularity, the line length, the list; and 4F05h moving the window in
// units of that granularity.
TEST_F(Vesa, AnotherMakersCard) {
    platform::VbeCard card;
    card.granularityKiB = 4;
    card.splitWindows = true;
    card.paddedLines = true;
    card.longList = true;
    platform::InstallVbeCard(card);
    std::vector<int> listed = ListedNumbers(1024, 768);
    ASSERT_EQ(listed.size(), 26u);
    EXPECT_EQ(listed[0], 0x108);
    EXPECT_EQ(listed[19], 0x11B);
    EXPECT_EQ(std::vector<int>(listed.begin() + 20, listed.end()),
              (std::vector<int>{0x100, 0x101, 0x103, 0x105, 0x107, 0x140}));
    byte info[256];
    ASSERT_EQ(Function(0x4F01, 0, 0x103, 0, info), 0x004F);
    EXPECT_EQ(info[2], 0x03); // window A: there, readable
    EXPECT_EQ(info[3], 0x05); // window B: there, writeable
    EXPECT_EQ(Word(info + 4), 4);
    EXPECT_EQ(Word(info + 6), 64);
    EXPECT_EQ(Word(info + 8), 0xA000);
    EXPECT_EQ(Word(info + 10), 0xA000);
    EXPECT_EQ(Word(info + 16), 1024); // 800 pixels, 1024 bytes a line
    EXPECT_EQ(Word(info + 18), 800);
    ASSERT_EQ(Function(0x4F01, 0, 0x101, 0, info), 0x004F);
    EXPECT_EQ(Word(info + 16), 640);
    // The direct-colour and text modes are listed, never supported here.
    for (int number : {0x108, 0x112}) {
        ASSERT_EQ(Function(0x4F01, 0, static_cast<std::uint16_t>(number), 0, info), 0x004F);
        EXPECT_EQ(Word(info) & 1, 0) << std::hex << number;
        EXPECT_EQ(Function(0x4F02, static_cast<std::uint16_t>(number)), 0x014F);
    }
    ASSERT_EQ(Function(0x4F01, 0, 0x112, 0, info), 0x004F);
    EXPECT_EQ(info[25], 24);
    EXPECT_EQ(info[27], 6); // direct colour
    EXPECT_EQ(Word(info + 16), 1920);

    ASSERT_EQ(Function(0x4F02, 0x103), 0x004F);
    // Window B at 16 units of 4 KB: the second 64 KB, rows 64 and on.
    ASSERT_EQ(Function(0x4F05, 0x0001, 0, 16), 0x004F);
    platform::videoMemory[5] = 12; // pixel (5, 64)
    // Window A only reads: moving it leaves what the program writes alone.
    ASSERT_EQ(Function(0x4F05, 0x0000, 0, 3), 0x004F);
    platform::videoMemory[6] = 11; // pixel (6, 64)
    pc::REGS r{};
    r.x.ax = 0x4F05;
    r.x.bx = 0x0101;
    Call(r);
    EXPECT_EQ(r.x.dx, 16);
    r = pc::REGS{};
    r.x.ax = 0x4F05;
    r.x.bx = 0x0100;
    Call(r);
    EXPECT_EQ(r.x.dx, 3);
    EXPECT_EQ(Function(0x4F05, 0x0001, 0, 4096), 0x014F); // past the 16 MB
    pc::delay(1);
    const platform::Screen& s = display->shown().back().screen;
    ASSERT_EQ(s.width, 800);
    EXPECT_EQ(s.rgb[64 * 800 + 5], 0xFF5555u);         // BIOS colour 12
    EXPECT_EQ(s.rgb[64 * 800 + 6], 0x55FFFFu);         // 11
    EXPECT_EQ(Function(0x4F05, 0x0002, 0, 0), 0x014F); // no window C
}

// AX, BX, CX, DX after a call.
struct Answer {
    std::uint16_t ax, bx, cx, dx;
    bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << std::hex << "AX " << a.ax << " BX " << a.bx << " CX " << a.cx << " DX " << a.dx;
}
Answer Ask(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    pc::REGS r{};
    r.x.ax = ax;
    r.x.bx = bx;
    r.x.cx = cx;
    r.x.dx = dx;
    pc::int86(0x10, &r, &r);
    return Answer{r.x.ax, r.x.bx, r.x.cx, r.x.dx};
}

// 4F06h in 101h (640 x 480, 16 MB): each answer BX bytes, CX pixels, DX
// the lines the memory holds at that length.
TEST_F(Vesa, LogicalScanLineLength) {
    display->setCapacity(1024, 768);
    EXPECT_EQ(Ask(0x4F06, 0x0001).ax, 0x034F); // not in a text mode
    ASSERT_EQ(Function(0x4F02, 0x101), 0x004F);
    struct Case {
        std::uint16_t bx, cx;
        Answer answer;
        const char* what;
    };
    const Case cases[] = {
        {0x0001, 0, {0x004F, 640, 640, 26214}, "the mode's own"},
        {0x0000, 700, {0x004F, 704, 704, 23831}, "pixels, up to the next 8 bytes"},
        {0x0002, 1024, {0x004F, 1024, 1024, 16384}, "bytes"},
        {0x0000, 100, {0x004F, 640, 640, 26214}, "shorter than the screen: its width"},
        {0x0003, 0, {0x004F, 8192, 8192, 2048}, "the longest"},
        {0x0002, 8200, {0x024F, 0x0002, 8200, 0}, "too long: not in this card"},
        {0x0004, 0, {0x014F, 0x0004, 0, 0}, "no such subfunction"},
        {0x0001, 0, {0x004F, 640, 640, 26214}, "as last set"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(0x4F06, c.bx, c.cx), c.answer) << c.what;
    }
    // At 1024 bytes a line, pixel (3, 1) is byte 1027.
    ASSERT_EQ(Ask(0x4F06, 0x0002, 1024).ax, 0x004F);
    platform::videoMemory[1027] = 12;
    pc::delay(1);
    const platform::Screen& s = display->shown().back().screen;
    ASSERT_EQ(s.width, 640);
    EXPECT_EQ(s.rgb[1 * 640 + 3], 0xFF5555u);
}

// 4F07h pages through the memory: 101h has 53 pages beyond its first.
TEST_F(Vesa, DisplayStartPages) {
    display->setCapacity(1024, 768);
    EXPECT_EQ(Ask(0x4F07, 0x0001).ax, 0x034F);
    ASSERT_EQ(Function(0x4F02, 0x101), 0x004F);
    // Page 1 starts at line 480, byte 307200: bank 4, offset 45056.
    ASSERT_EQ(Function(0x4F05, 0x0000, 0, 4), 0x004F);
    platform::videoMemory[45056 + 2] = 12; // (2, 0) of page 1
    struct Case {
        std::uint16_t bx, cx, dx;
        Answer answer;
        const char* what;
    };
    const Case cases[] = {
        {0x0001, 0, 0, {0x004F, 0x0001, 0, 0}, "at the start"},
        {0x0000, 0, 480, {0x004F, 0, 0, 480}, "page 1"},
        {0x0001, 0, 0, {0x004F, 0x0001, 0, 480}, "read back"},
        {0x0000, 640, 0, {0x014F, 0, 640, 0}, "past the line's end"},
        {0x0000, 0, 25735, {0x014F, 0, 0, 25735}, "the screen past the memory"},
        {0x0100, 0, 0, {0x014F, 0x0100, 0, 0}, "BH not 00h"},
        {0x0002, 0, 0, {0x014F, 0x0002, 0, 0}, "no such subfunction"},
        {0xFF01, 0, 0, {0x014F, 0xFF01, 0, 0}, "a read with BH not 00h"},
        {0x0001, 0, 0, {0x004F, 0x0001, 0, 480}, "unchanged by failures"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(0x4F07, c.bx, c.cx, c.dx), c.answer) << c.what;
    }
    pc::delay(1);
    EXPECT_EQ(display->shown().back().screen.rgb[2], 0xFF5555u);
    // BL = 80h: the same once the retrace begins.
    platform::Duration waited = platform::TimeWaited();
    EXPECT_EQ(Ask(0x4F07, 0x0080, 0, 25734), (Answer{0x004F, 0x0080, 0, 25734}));
    EXPECT_TRUE(platform::InRetrace());
    EXPECT_GT(platform::TimeWaited(), waited);
    // 4F09h with BL = 80h waits for it too.
    byte colour[4] = {1, 2, 3, 0};
    pc::delay(5); // out of the retrace
    ASSERT_FALSE(platform::InRetrace());
    ASSERT_EQ(Function(0x4F09, 0x0080, 1, 7, colour), 0x004F);
    EXPECT_TRUE(platform::InRetrace());
    EXPECT_EQ(DacColour(7), (std::array<byte, 3>{3, 2, 1}));
}

// The retrace comes at the mode's rate: 70 Hz in the VGA's modes and in
// 640 x 400, 60 Hz in the larger SVGA modes.
TEST_F(Vesa, TheRetraceAtTheModesRate) {
    display->setCapacity(1920, 1080);
    struct Case {
        std::uint16_t mode;
        int hertz;
    };
    const Case cases[] = {{0x13, 70},  {0x100, 70}, {0x101, 60}, {0x103, 60},
                          {0x105, 60}, {0x107, 60}, {0x140, 60}, {0x13, 70}};
    for (const Case& c : cases) {
        ASSERT_EQ(Function(0x4F02, c.mode), 0x004F);
        platform::WaitForRetraceStart();
        platform::TimePoint first = platform::Now();
        platform::WaitForRetraceStart();
        EXPECT_EQ((platform::Now() - first).count(), 1'000'000'000 / c.hertz) << std::hex << c.mode;
    }
}

// A display that refreshes on its own puts the retrace in step with it:
// the next begins where it says, then at the mode's rate; a program that
// waits for it in port 3DAh is told it began at that moment.
TEST_F(Vesa, TheRetraceInStepWithTheDisplay) {
    display->setCapacity(1920, 1080);
    ASSERT_EQ(Function(0x4F02, 0x105), 0x004F);
    const platform::Duration period = platform::RetracePeriod();
    const platform::TimePoint start = platform::Now() + period / 3;
    platform::AlignRetrace(start);
    EXPECT_FALSE(platform::InRetrace());
    while ((pc::inportb(0x3DA) & 0x08) != 0) {
    }
    while ((pc::inportb(0x3DA) & 0x08) == 0) {
    }
    EXPECT_EQ(platform::Now(), start);
    EXPECT_EQ(platform::LastRetraceSeen(), start);
    platform::WaitForRetraceStart();
    EXPECT_EQ(platform::Now(), start + period);
}

// AH = 0Fh in an SVGA mode gives the card's own number for it (an S3
// BIOS's: the VESA number less 98h), and AH = 00h with that number sets
// the mode again, so that a program that saved the mode it found gets it
// back.
TEST_F(Vesa, TheBiosModeNumberInAnSvgaMode) {
    display->setCapacity(800, 600);
    struct Case {
        std::uint16_t vesa;
        int oem;
        int columns;
    };
    const Case cases[] = {{0x100, 0x68, 80}, {0x101, 0x69, 80}, {0x103, 0x6B, 100}};
    for (const Case& c : cases) {
        ASSERT_EQ(Function(0x4F02, c.vesa), 0x004F);
        pc::REGS r{};
        r.h.ah = 0x0F;
        pc::int86(0x10, &r, &r);
        EXPECT_EQ(r.h.al, c.oem) << std::hex << c.vesa;
        EXPECT_EQ(r.h.ah, c.columns);
        SetMode(0x13);
        SetMode(c.oem);
        r = pc::REGS{};
        r.x.ax = 0x4F03;
        pc::int86(0x10, &r, &r);
        EXPECT_EQ(r.x.bx, c.vesa);
        EXPECT_TRUE(display->isOpen());
    }
    // 105h's number, which this display cannot show: the mode stays.
    SetMode(0x6D);
    EXPECT_EQ(platform::SvgaMode(), 0x103);
}

// 4F02h takes bit 15 as "keep the memory"; bit 7 of a VGA mode number is
// no part of it there.
TEST_F(Vesa, AVgaModeNumberWithBit7Fails) {
    display->setCapacity(640, 480);
    EXPECT_EQ(Function(0x4F02, 0x0093), 0x014F);
    EXPECT_EQ(BiosMode(), 3);
    ASSERT_EQ(Function(0x4F02, 0x0013), 0x004F);
    platform::videoMemory[9] = 5;
    ASSERT_EQ(Function(0x4F02, 0x8013), 0x004F); // kept
    EXPECT_EQ(platform::videoMemory[9], 5);
    ASSERT_EQ(Function(0x4F02, 0x0013), 0x004F); // cleared
    EXPECT_EQ(platform::videoMemory[9], 0);
}

// 81FFh: all of video memory, kept, in 1024-byte lines; not in the list.
TEST_F(Vesa, TheModeOfAllVideoMemory) {
    display->setCapacity(1024, 768);
    std::vector<int> listed = ListedNumbers(1024, 768);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 0x81FF), 0);
    byte info[256];
    ASSERT_EQ(Function(0x4F01, 0, 0x81FF, 0, info), 0x004F);
    EXPECT_EQ(Word(info) & 0x11, 0x11); // supported graphics
    EXPECT_EQ(Word(info + 16), 1024);
    EXPECT_EQ(Word(info + 18), 1024);
    EXPECT_EQ(Word(info + 20), 16384); // 16 MB of lines
    EXPECT_EQ(info[25], 8);
    EXPECT_EQ(info[27], 4);
    EXPECT_EQ(info[29], 0);
    ASSERT_EQ(Function(0x4F02, 0x101), 0x004F);
    ASSERT_EQ(Function(0x4F05, 0x0000, 0, 2), 0x004F);
    platform::videoMemory[100] = 9;
    ASSERT_EQ(Function(0x4F02, 0x81FF), 0x004F);
    pc::REGS r{};
    r.x.ax = 0x4F03;
    pc::int86(0x10, &r, &r);
    EXPECT_EQ(r.x.bx, 0x81FF);
    // The memory is as it was; the windows start at its start again.
    ASSERT_EQ(Function(0x4F05, 0x0000, 0, 2), 0x004F);
    EXPECT_EQ(platform::videoMemory[100], 9);
    EXPECT_EQ(Function(0x4F05, 0x0000, 0, 255), 0x004F);
    EXPECT_EQ(platform::CurrentGeometry().width, 640); // the screen as it was
    EXPECT_EQ(platform::CurrentGeometry().bytesPerLine, 1024);
}

// 4F04h with DL = `dl` and the states `states`, the buffer at ES:BX; AX.
std::uint16_t VideoState(byte dl, std::uint16_t states, std::vector<byte>& buffer) {
    pc::REGS r{};
    pc::SREGS seg{};
    r.x.ax = 0x4F04;
    r.h.dl = dl;
    r.x.cx = states;
    seg.es = pc::FP_SEG(buffer.data());
    r.x.bx = pc::FP_OFF(buffer.data());
    pc::int86x(0x10, &r, &r, &seg);
    return r.x.ax;
}

// 4F04h: the size of each state, and a save and restore that bring the
// mode, the windows, the line, the display start and the DAC back.
TEST_F(Vesa, SaveAndRestoreTheState) {
    display->setCapacity(1024, 768);
    for (std::uint16_t states = 0; states < 16; ++states) {
        Answer a = Ask(0x4F04, 0, states, 0x0000);
        EXPECT_EQ(a.ax, 0x004F);
        EXPECT_GE(a.bx, 1) << states;
        EXPECT_LE(a.bx, 16) << states;
    }
    ASSERT_EQ(Function(0x4F02, 0x101), 0x004F);
    ASSERT_EQ(Ask(0x4F08, 0x0800).ax, 0x004F);
    pc::outportb(0x3C8, 200);
    for (byte v : {byte{0xC8}, byte{0x10}, byte{0x99}}) {
        pc::outportb(0x3C9, v);
    }
    ASSERT_EQ(Function(0x4F05, 0x0000, 0, 3), 0x004F);
    ASSERT_EQ(Ask(0x4F06, 0x0002, 1024).ax, 0x004F);
    ASSERT_EQ(Ask(0x4F07, 0x0000, 0, 10).ax, 0x004F);
    std::uint16_t blocks = Ask(0x4F04, 0, 0x0F, 0x0000).bx;
    std::vector<byte> buffer(std::size_t{blocks} * 64 + 16, 0xEE);
    ASSERT_EQ(VideoState(0x01, 0x0F, buffer), 0x004F);
    EXPECT_EQ(buffer[std::size_t{blocks} * 64], 0xEE); // nothing past its blocks
    // Another mode, then everything back.
    ASSERT_EQ(Function(0x4F02, 0x8105), 0x004F);
    ASSERT_EQ(VideoState(0x02, 0x0F, buffer), 0x004F);
    EXPECT_EQ(Ask(0x4F03, 0).bx, 0x101);
    EXPECT_EQ(Ask(0x4F05, 0x0100).dx, 3);
    EXPECT_EQ(Ask(0x4F06, 0x0001).bx, 1024);
    EXPECT_EQ(Ask(0x4F07, 0x0001).dx, 10);
    EXPECT_EQ(Ask(0x4F08, 0x0001).bx >> 8, 8);
    EXPECT_EQ(DacColour(200), (std::array<byte, 3>{0xC8, 0x10, 0x99}));
    // Saved in 81FFh, restored in 101h: 81FFh again.
    ASSERT_EQ(Function(0x4F02, 0x81FF), 0x004F);
    ASSERT_EQ(VideoState(0x01, 0x08, buffer), 0x004F);
    ASSERT_EQ(Function(0x4F02, 0x8101), 0x004F);
    ASSERT_EQ(VideoState(0x02, 0x08, buffer), 0x004F);
    EXPECT_EQ(Ask(0x4F03, 0).bx, 0x81FF);
    // A buffer 4F04h never filled, states it did not save, or no such
    // subfunction: failed.
    std::vector<byte> junk(1024, 0x5A);
    EXPECT_EQ(VideoState(0x02, 0x0F, junk), 0x014F);
    EXPECT_EQ(VideoState(0x02, 0x0C, buffer), 0x014F); // it holds the SVGA state alone
    EXPECT_EQ(VideoState(0x03, 0x0F, buffer), 0x014F);
}

// 4F0Ah: the protected-mode table in the ROM at C000h.
TEST_F(Vesa, TheProtectedModeInterface) {
    pc::REGS r{};
    pc::SREGS seg{};
    r.x.ax = 0x4F0A;
    pc::int86x(0x10, &r, &r, &seg);
    ASSERT_EQ(r.x.ax, 0x004F);
    EXPECT_EQ(seg.es, 0xC000);
    ASSERT_GE(r.x.cx, 8);
    const byte* table = pc::MK_FP(seg.es, r.x.di);
    ASSERT_NE(table, nullptr);
    for (int entry = 0; entry < 3; ++entry) {
        std::uint16_t at = Word(table + 2 * entry);
        EXPECT_LT(at, r.x.cx);
        EXPECT_EQ(table[at], 0xC3); // a near return
    }
    std::uint16_t ports = Word(table + 6);
    EXPECT_EQ(Word(table + ports), 0xFFFF);     // no ports
    EXPECT_EQ(Word(table + ports + 2), 0xFFFF); // no memory
    r = pc::REGS{};
    r.x.ax = 0x4F0A;
    r.h.bl = 0x01;
    pc::int86x(0x10, &r, &r, &seg);
    EXPECT_EQ(r.x.ax, 0x014F);
}

// Back to mode 13h after each SVGA mode: the VGA's 6-bit DAC with the
// BIOS's 256 colours, the 8 x 8 font on 25 rows, 320 x 200 at 70 Hz.
TEST_F(Vesa, Mode13hAgainAfterEverySvgaMode) {
    display->setCapacity(1920, 1080);
    byte vga[256][3];
    platform::LoadVgaColourTable(vga);
    for (int number : {0x100, 0x101, 0x103, 0x105, 0x107, 0x140}) {
        auto mode = static_cast<std::uint16_t>(number);
        ASSERT_EQ(Function(0x4F02, mode), 0x004F);
        ASSERT_EQ(Ask(0x4F08, 0x0800).ax, 0x004F);
        byte white[4] = {0xFF, 0xFF, 0xFF, 0};
        ASSERT_EQ(Function(0x4F09, 0x0000, 1, 40, white), 0x004F);
        ASSERT_EQ(Ask(0x4F06, 0x0002, 2048).ax, 0x004F);
        SetMode(0x13);
        EXPECT_EQ(Ask(0x4F08, 0x0001).bx >> 8, 6) << std::hex << mode;
        bool same = true;
        for (int c = 0; c < 256; ++c) {
            same &= DacColour(c) == (std::array<byte, 3>{vga[c][0], vga[c][1], vga[c][2]});
        }
        EXPECT_TRUE(same) << std::hex << mode;
        Answer font = Ask(0x1130, 0);
        EXPECT_EQ(font.cx, 8);
        EXPECT_EQ(font.dx & 0xFF, 24);
        EXPECT_EQ(BiosMode(), 0x13);
        EXPECT_EQ(platform::CurrentGeometry().bytesPerLine, 320);
        platform::WaitForRetraceStart();
        platform::TimePoint first = platform::Now();
        platform::WaitForRetraceStart();
        EXPECT_EQ((platform::Now() - first).count(), 1'000'000'000 / 70);
        pc::delay(1);
        EXPECT_EQ(display->shown().back().screen.width, 320);
    }
}

// The VGA BIOS's 256 colours at a mode set: a table of its answers.
TEST_F(Vesa, TheBiosColoursAtAModeSet) {
    SetMode(0x13);
    struct Case {
        int colour;
        std::array<byte, 3> rgb;
    };
    const Case cases[] = {
        {0, {0, 0, 0}},      {1, {0, 0, 42}},     {6, {42, 21, 0}},    {15, {63, 63, 63}},
        {16, {0, 0, 0}},     {23, {24, 24, 24}},  {31, {63, 63, 63}},  {32, {0, 0, 63}},
        {36, {63, 0, 63}},   {40, {63, 0, 0}},    {44, {63, 63, 0}},   {48, {0, 63, 0}},
        {52, {0, 63, 63}},   {55, {0, 16, 63}},   {56, {31, 31, 63}},  {64, {63, 31, 31}},
        {80, {45, 45, 63}},  {103, {45, 49, 63}}, {104, {0, 0, 28}},   {112, {28, 0, 0}},
        {128, {14, 14, 28}}, {152, {20, 20, 28}}, {176, {0, 0, 16}},   {184, {16, 0, 0}},
        {200, {8, 8, 16}},   {224, {11, 11, 16}}, {247, {11, 12, 16}}, {248, {0, 0, 0}},
        {255, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DacColour(c.colour), c.rgb) << c.colour;
    }
}

// Ink of the text cell at the top left, row by row, as the console drew
// `c` there: bit 7 the leftmost pixel.
std::vector<int> TopLeftCell(char c, int rows) {
    pc::gotoxy(1, 1);
    pc::printf("%c", c);
    pc::delay(1);
    std::vector<int> ink;
    const byte* screen = platform::ScreenPixels();
    const int pitch = platform::CurrentGeometry().bytesPerLine;
    const byte paper = screen[0 * pitch + 7]; // the glyphs leave column 7 blank
    for (int y = 0; y < rows; ++y) {
        int row = 0;
        for (int x = 0; x < 8; ++x) {
            row |= screen[y * pitch + x] != paper ? 0x80 >> x : 0;
        }
        ink.push_back(row);
    }
    return ink;
}

// The BIOS's 8 x 16 font: all 256 codes, where AX = 1130h BH = 06h says,
// drawn by the console in every SVGA mode; the 8 x 8 one with BH = 03h and
// in mode 13h.
TEST_F(Vesa, TheFontsAndWhereTheBiosKeepsThem) {
    display->setCapacity(1024, 768);
    for (int bh : {0x06, 0x03}) {
        pc::REGS r{};
        pc::SREGS seg{};
        r.x.ax = 0x1130;
        r.h.bh = static_cast<byte>(bh);
        pc::int86x(0x10, &r, &r, &seg);
        const byte* font = pc::MK_FP(seg.es, 0);
        ASSERT_NE(font, nullptr);
        if (bh == 0x06) {
            EXPECT_EQ(std::memcmp(font, platform::kFont8x16, sizeof platform::kFont8x16), 0);
        } else {
            EXPECT_EQ(std::memcmp(font + 8 * 'A', platform::kFont8x8['A' - 0x20], 8), 0);
        }
    }
    // A font of its own: every code but the blanks has ink, no two printable
    // characters look alike, and the letters are not the 8 x 8 ones doubled.
    int doubled = 0;
    for (int c = 0x21; c < 0x7F; ++c) {
        const unsigned char* glyph = platform::kFont8x16[c];
        bool ink = false;
        for (int y = 0; y < 16; ++y) {
            ink |= glyph[y] != 0;
        }
        EXPECT_TRUE(ink) << c;
        for (int other = 0x21; other < c; ++other) {
            EXPECT_NE(std::memcmp(glyph, platform::kFont8x16[other], 16), 0) << c << " " << other;
        }
        bool same = true;
        for (int y = 0; y < 16; ++y) {
            same &= glyph[y] == platform::kFont8x8[c - 0x20][y / 2];
        }
        doubled += same;
    }
    EXPECT_LT(doubled, 5);
    for (int c = 0x80; c < 0xFF; ++c) {
        bool ink = false;
        for (int y = 0; y < 16; ++y) {
            ink |= platform::kFont8x16[c][y] != 0;
        }
        EXPECT_TRUE(ink) << c;
    }
    // Text in 100h (25 rows of 8 x 16 cells) and 105h in the 8 x 16 glyphs;
    // in mode 13h in the 8 x 8 ones again.
    for (std::uint16_t mode : {std::uint16_t{0x100}, std::uint16_t{0x105}}) {
        ASSERT_EQ(Function(0x4F02, mode), 0x004F);
        EXPECT_EQ(Ask(0x1130, 0).cx, 16);
        std::vector<int> expected(platform::kFont8x16['g'], platform::kFont8x16['g'] + 16);
        EXPECT_EQ(TopLeftCell('g', 16), expected) << std::hex << mode;
    }
    EXPECT_EQ(Ask(0x1130, 0).dx & 0xFF, 47);
    ASSERT_EQ(Function(0x4F02, 0x100), 0x004F);
    EXPECT_EQ(Ask(0x1130, 0).dx & 0xFF, 24);
    SetMode(0x13);
    std::vector<int> expected(platform::kFont8x8['g' - 0x20], platform::kFont8x8['g' - 0x20] + 8);
    EXPECT_EQ(TopLeftCell('g', 8), expected);
}

} // namespace
