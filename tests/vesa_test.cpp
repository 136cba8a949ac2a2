// The emulated card's VESA BIOS Extensions, called as a real-mode program
// calls them, against the answers of a VBE 2.0 BIOS: the blocks and their
// fields, the failures, the banks of window A, the DAC's width.
#include "emulated_pc.h"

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
        {0x100, 640, 400, 8, kMemory / (640 * 400) - 1},
        {0x101, 640, 480, 16, kMemory / (640 * 480) - 1},
        {0x105, 1024, 768, 16, kMemory / (1024 * 768) - 1},
        {0x107, 1280, 1024, 16, kMemory / (1280 * 1024) - 1},
        {0x140, 1600, 1200, 16, kMemory / (1600 * 1200) - 1},
    };
    for (const Case& c : cases) {
        byte info[256];
        std::memset(info, 0xEE, sizeof info);
        ASSERT_EQ(Function(0x4F01, 0, static_cast<std::uint16_t>(c.number), 0, info), 0x004F);
        EXPECT_EQ(Word(info + 0) & 0x00DB, 0x001B) << c.number; // there, colour graphics, windowed
        EXPECT_EQ(info[2], 0x07);                               // window A readable and writeable
        EXPECT_EQ(info[3], 0x00);                               // no window B
        EXPECT_EQ(Word(info + 4), 64);                          // granularity
        EXPECT_EQ(Word(info + 6), 64);                          // size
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
    EXPECT_EQ(Function(0x4F04), 0x4F04);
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

} // namespace
