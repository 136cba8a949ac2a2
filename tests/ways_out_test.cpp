// Every way out of the program leaves the machine as it was found: the
// display closed, the start-up text mode back, every block given back (and,
// in the sanitizer build, nothing leaked). A request to end (what SIGINT,
// SIGTERM and SIGHUP and closing the window make) at any moment leaves by
// the normal Esc path, fade-out included, with exit code 0.
#include "program_run.h"

#include "pcx_bytes.h"

#include <memory>

namespace {

using namespace testing_pcx;
using platform::ExtendedKey;
using platform::Key;

// A display that asks the program to end, as a signal handler does, at its
// n-th poll for input.
class QuittingDisplay : public platform::RecordingDisplay {
  public:
    QuittingDisplay(std::vector<Key> script, int quitAtPoll, bool atOnce = false)
        : RecordingDisplay(std::move(script)), quitAtPoll_(quitAtPoll), atOnce_(atOnce) {}
    void poll(platform::KeyQueue& keys) override {
        if (polls_++ == quitAtPoll_) {
            requestedAt_ = platform::Now();
            atOnce_ ? platform::RequestQuitAtOnce() : platform::RequestQuit();
        }
        RecordingDisplay::poll(keys);
    }
    int polls() const { return polls_; }
    platform::TimePoint requestedAt() const { return requestedAt_; }

  private:
    int quitAtPoll_;
    bool atOnce_;
    int polls_ = 0;
    platform::TimePoint requestedAt_{};
};

class WaysOut : public ProgramTest {
  protected:
    std::string Picture() {
        Bytes pixels(400 * 300);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>(i % 251);
        }
        return WriteTemp("picture.pcx", Concat({Header(400, 300, 400), Encode(pixels), Palette()}));
    }
};

const std::vector<Key> kKeys = {ExtendedKey(0x4D), ExtendedKey(0x50), Key{'-', 0x0C},
                                ExtendedKey(0x51), Key{'+', 0x0D},    ExtendedKey(0x47)};

// The program runs once without interruption to count its polls, then once
// for a request to end at every third of them (a fade step polls twice, so
// both polls of a step are met somewhere): during the fade-in, in the key
// loop between keys, and during the fade-out.
TEST_F(WaysOut, AnEndRequestAtAnyMomentLeavesByTheEscPath) {
    const std::string path = Picture();
    int polls = 0;
    {
        auto quitting = std::make_unique<QuittingDisplay>(kKeys, -1);
        QuittingDisplay* d = quitting.get();
        ProgramRun run = Run({path}, {}, [&] { platform::InstallDisplay(std::move(quitting)); });
        polls = d->polls();
        EXPECT_EQ(run.exitCode, 0);
    }
    ASSERT_GT(polls, 63);
    for (int n = 0; n < polls; n += 3) {
        SCOPED_TRACE(::testing::Message() << "end requested at poll " << n << " of " << polls);
        auto quitting = std::make_unique<QuittingDisplay>(kKeys, n);
        platform::RecordingDisplay* d = quitting.get();
        ProgramRun run = Run({path}, {}, [&] { platform::InstallDisplay(std::move(quitting)); });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(d->timesOpened(), 1);
        EXPECT_EQ(d->timesClosed(), 1);
        EXPECT_FALSE(d->isOpen());
        EXPECT_EQ(run.videoMode, 3);
        EXPECT_EQ(run.blocksInUse, 0);
        // The whole fade-in and the whole fade-out ran: 31 + 32 steps.
        EXPECT_EQ(platform::DelaysCalled().size(), 63u);
    }
}

// The desktop's way to end (the close button, SIGTERM) at any moment: the
// same way out, the machine left as found, but from the request on no
// time passes and nothing more is shown.
TEST_F(WaysOut, TheDesktopsEndRequestLeavesAtOnce) {
    const std::string path = Picture();
    for (int n = 0; n < 60; n += 3) { // fewer than the polls of a whole run
        SCOPED_TRACE(::testing::Message() << "end requested at poll " << n);
        auto quitting = std::make_unique<QuittingDisplay>(kKeys, n, true);
        QuittingDisplay* d = quitting.get();
        ProgramRun run = Run({path}, {}, [&] { platform::InstallDisplay(std::move(quitting)); });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(d->timesOpened(), 1);
        ExpectLeftAsFound(run);
        ASSERT_FALSE(d->shown().empty());
        EXPECT_LE(d->shown().back().at, d->requestedAt());
        EXPECT_EQ(platform::Now(), d->requestedAt());
    }
}

TEST_F(WaysOut, FailuresBeforeTheScreenIsTouched) {
    const std::string path = Picture();
    // No memory for the list of names (its places, its text), for the
    // record, or for the pixels: the read error.
    for (int allocation : {0, 1, 2, 3}) {
        SCOPED_TRACE(allocation);
        ExpectReadError(Run({path}, {}, [&] { platform::FailAllocation(allocation); }));
    }
    // No argument: the usage text, nothing else touched.
    ProgramRun usage = Run({});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_EQ(usage.timesOpened, 0);
    ExpectLeftAsFound(usage);
}

TEST_F(WaysOut, ADisplayThatCannotOpenEndsTheProgramByItsNormalPath) {
    ProgramRun run = Run({Picture()}, {}, [&] {
        platform::InstallDisplay(std::make_unique<platform::RecordingDisplay>(kKeys, false));
    });
    EXPECT_EQ(run.exitCode, 0); // the host turns it into 1: the display failed
    EXPECT_TRUE(platform::DisplayFailed());
    EXPECT_EQ(run.timesOpened, 1);
    EXPECT_FALSE(run.displayOpen);
    EXPECT_EQ(run.videoMode, 3);
    EXPECT_EQ(run.blocksInUse, 0);
}

} // namespace
