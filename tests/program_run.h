// The whole program on a file, as a user runs it: a fresh machine, the
// virtual clock, a recording display that types the given keys, and what
// the program left behind when it returned.
#pragma once

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/recording_display.h"
#include "viewer/vistelo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_pcx {

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output while in the text mode
    int timesOpened = 0; // display opens and closes
    int timesClosed = 0;
    bool displayOpen = false;
    int videoMode = -1;   // at exit
    int blocksInUse = -1; // heap blocks not given back
    bool ranOutOfKeys = false;
};

// Runs VisteloMain with `args` after the program's own name. `display`
// defaults to one that types `keys` and then Esc.
inline ProgramRun RunProgram(const std::vector<std::string>& args,
                             const std::vector<platform::Key>& keys = {},
                             std::unique_ptr<platform::RecordingDisplay> display = nullptr) {
    platform::UseClock(platform::ClockKind::Virtual);
    platform::ResetMachine();
    platform::FailAllocation(-1);
    if (!display) {
        display = std::make_unique<platform::RecordingDisplay>(keys);
    }
    display->keepLastOnly();
    platform::RecordingDisplay* shown = display.get();
    platform::InstallDisplay(std::move(display));

    std::vector<const char*> argv{"vistelo"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    ProgramRun run;
    ::testing::internal::CaptureStdout();
    run.exitCode = VisteloMain(static_cast<std::int16_t>(argv.size() - 1), argv.data());
    run.output = ::testing::internal::GetCapturedStdout();
    run.timesOpened = shown->timesOpened();
    run.timesClosed = shown->timesClosed();
    run.displayOpen = shown->isOpen();
    run.videoMode = platform::VideoMode();
    run.blocksInUse = platform::BlocksInUse();
    run.ranOutOfKeys = shown->ranOutOfKeys();
    platform::InstallDisplay(nullptr);
    return run;
}

// The read error: one line, exit code 1, the screen never touched.
inline void ExpectReadError(const ProgramRun& run) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "Erro na leitura do arquivo.\n");
    EXPECT_EQ(run.timesOpened, 0);
    EXPECT_EQ(run.videoMode, 3);
    EXPECT_EQ(run.blocksInUse, 0);
}

// A picture viewed and left: exit code 0, the display opened once and
// closed again, the text mode back, every block given back.
inline void ExpectViewedAndLeft(const ProgramRun& run) {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.timesOpened, 1);
    EXPECT_EQ(run.timesClosed, 1);
    EXPECT_FALSE(run.displayOpen);
    EXPECT_EQ(run.videoMode, 3);
    EXPECT_EQ(run.blocksInUse, 0);
}

} // namespace testing_pcx
