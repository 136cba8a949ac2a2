// A fresh emulated PC for each test: virtual clock, power-on state, and the
// recording display with an optional key script.
#pragma once

#include "emulated_pc/clock.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/memory.h"
#include "emulated_pc/pc.h"
#include "emulated_pc/vbe_card.h"
#include "emulated_pc/vga.h"
#include "recording_display.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

class EmulatedPc : public ::testing::Test {
  protected:
    void SetUp() override { PowerOn({}); }
    void TearDown() override {
        platform::FailAllocation(-1);
        platform::ResetMachine();
        platform::InstallVbeCard(platform::VbeCard{});
    }

    // Power-on with keys to type.
    void PowerOn(std::vector<platform::Key> script, bool displayOpens = true) {
        platform::UseClock(platform::ClockKind::Virtual);
        platform::ResetMachine();
        platform::FailAllocation(-1);
        auto recorder =
            std::make_unique<platform::RecordingDisplay>(std::move(script), displayOpens);
        display = recorder.get();
        platform::InstallDisplay(std::move(recorder));
    }

    // Power-on with a mouse on the display, and the steps to play.
    void PowerOnWithMouse(std::vector<platform::ScriptStep> script) {
        platform::UseClock(platform::ClockKind::Virtual);
        platform::ResetMachine();
        platform::FailAllocation(-1);
        auto recorder = std::make_unique<platform::RecordingDisplay>(std::move(script), true, true);
        display = recorder.get();
        platform::InstallDisplay(std::move(recorder));
    }

    // The colour table as a PC program reads it back: index to port 3C7h,
    // then three reads of 3C9h a colour.
    static std::array<byte, 3> DacColour(int index) {
        pc::outportb(0x3C7, static_cast<byte>(index));
        return {pc::inportb(0x3C9), pc::inportb(0x3C9), pc::inportb(0x3C9)};
    }
    static byte PixelMask() { return pc::inportb(0x3C6); }

    // The video mode through the BIOS, as a PC program reads and sets it.
    static int BiosMode() {
        pc::REGS r{};
        r.h.ah = 0x0F;
        pc::int86(0x10, &r, &r);
        return r.h.al;
    }
    static void SetMode(int mode) {
        pc::REGS r{};
        r.x.ax = static_cast<std::uint16_t>(mode);
        pc::int86(0x10, &r, &r);
    }
    static const byte* Video() { return platform::videoMemory; }

    platform::RecordingDisplay* display = nullptr;
};
