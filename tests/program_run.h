// The whole program on a fresh emulated PC, as a user runs it, and what it
// left behind when it returned.
#pragma once

#include "emulated_pc.h"

#include "viewer/vistelo.h"

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output while in the text mode
    int timesOpened = 0; // display opens and closes
    int timesClosed = 0;
    bool displayOpen = false;
    int videoMode = -1;   // at exit
    int blocksInUse = -1; // heap blocks not given back
};

class ProgramTest : public EmulatedPc {
  protected:
    // Runs VisteloMain on `args` after the program's own name, with a
    // recording display that types `keys` (and Esc once they run out).
    // `beforeRun` may change the machine after power-on (install another
    // display, make an allocation fail).
    template <class BeforeRun>
    ProgramRun Run(const std::vector<std::string>& args, std::vector<platform::Key> keys,
                   BeforeRun beforeRun) {
        PowerOn(std::move(keys));
        beforeRun();
        auto* shown = dynamic_cast<platform::RecordingDisplay*>(platform::CurrentDisplay());
        if (shown != nullptr) {
            shown->keepLastOnly();
        }
        std::vector<const char*> argv{"vistelo"};
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        ProgramRun run;
        ::testing::internal::CaptureStdout();
        run.exitCode = VisteloMain(static_cast<std::int16_t>(argv.size()), argv.data());
        run.output = ::testing::internal::GetCapturedStdout();
        run.timesOpened = shown != nullptr ? shown->timesOpened() : 0;
        run.timesClosed = shown != nullptr ? shown->timesClosed() : 0;
        run.displayOpen = shown != nullptr && shown->isOpen();
        run.videoMode = platform::VideoMode();
        run.blocksInUse = platform::BlocksInUse();
        return run;
    }
    ProgramRun Run(const std::vector<std::string>& args, std::vector<platform::Key> keys = {}) {
        return Run(args, std::move(keys), [] {});
    }

    // The read error: one line, exit code 1, the screen never touched.
    static void ExpectReadError(const ProgramRun& run) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "Erro na leitura do arquivo.\n");
        EXPECT_EQ(run.timesOpened, 0);
        ExpectLeftAsFound(run);
    }

    // Whatever way the program left: the display closed as often as it was
    // opened, the start-up text mode back, every block given back.
    static void ExpectLeftAsFound(const ProgramRun& run) {
        EXPECT_EQ(run.timesClosed, run.timesOpened);
        EXPECT_FALSE(run.displayOpen);
        EXPECT_EQ(run.videoMode, 3);
        EXPECT_EQ(run.blocksInUse, 0);
    }

    // A picture viewed and left: exit code 0, nothing written to the text
    // console, the display opened once and closed again.
    static void ExpectViewedAndLeft(const ProgramRun& run) {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.timesOpened, 1);
        ExpectLeftAsFound(run);
    }
};
