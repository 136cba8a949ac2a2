// Bytes a key on a terminal that draws images: the whole viewer on the
// sample, shown through the terminal display on a pseudo-terminal of
// 128 x 40 cells of 10 x 20 pixels (1280 x 800), in sixel and in kitty's
// protocol. A pan step (Right) moves the picture; a key at the edge (Left
// at the left edge) changes only the status row. Each row carries
// bytes_a_key (the mean over the keys of what the terminal was sent from
// one key to the next) and frame_bytes (one image of the frame, encoded
// alone in the same run), and images_a_key, their ratio.
#include "emulated_pc/clock.h"
#include "emulated_pc/machine.h"
#include "terminal/terminal_display.h"
#include "viewer/vistelo.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::Key;

constexpr int kColumns = 128;
constexpr int kRows = 40;
constexpr int kKeys = 6;
// Written by the bench itself after a key's frames: once the reader has
// seen it, everything before it has been counted.
constexpr char kMarker[] = "\x1b[77777z";

// The terminal's side: reads everything, counts it, answers the Primary
// Device Attributes so the display need not wait for them.
class Terminal {
  public:
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_col = kColumns;
        size.ws_row = kRows;
        size.ws_xpixel = kColumns * 10;
        size.ws_ypixel = kRows * 20;
        ioctl(master_, TIOCSWINSZ, &size);
        reader_ = std::thread([this] { read(); });
    }
    ~Terminal() {
        stop_ = true;
        reader_.join();
        close(slave_);
        close(master_);
    }
    int slave() const { return slave_; }

    // The bytes counted once all written so far has been read.
    long settled() {
        markers_ = 0;
        if (write(slave_, kMarker, sizeof kMarker - 1) < 0) {
            return counted_;
        }
        while (markers_ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return counted_;
    }

  private:
    void read() {
        std::string tail;
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0) {
                continue;
            }
            char buffer[65536];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            tail.append(buffer, static_cast<std::size_t>(n));
            long bytes = n;
            for (std::size_t at; (at = tail.find(kMarker)) != std::string::npos;) {
                bytes -= static_cast<long>(sizeof kMarker - 1);
                tail.erase(0, at + sizeof kMarker - 1);
                ++markers_;
            }
            if (tail.find("\x1b[c") != std::string::npos) {
                const char answer[] = "\x1b[?62;4c";
                (void)!write(master_, answer, sizeof answer - 1);
            }
            if (tail.size() > 16) {
                tail.erase(0, tail.size() - 16);
            }
            counted_ += bytes;
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<long> counted_{0};
    std::atomic<int> markers_{0};
};

// The terminal display, and a key typed whenever the program waits for
// one (when it gives up its time slice), the bytes sent so far noted at
// each.
class TypingDisplay : public platform::Display {
  public:
    TypingDisplay(std::unique_ptr<platform::Display> inner, Terminal& terminal,
                  std::vector<Key> keys)
        : inner_(std::move(inner)), terminal_(terminal), keys_(std::move(keys)) {}
    bool open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    void present(const platform::Screen& screen) override { inner_->present(screen); }
    platform::ScreenCapacity capacity() const override { return inner_->capacity(); }
    void wait(platform::TimePoint deadline) override {
        if (platform::WaitingForKey()) {
            wanted_ = true; // typed at once, at the next poll
            return;
        }
        inner_->wait(deadline);
    }
    void setTitle(const std::string& title) override { inner_->setTitle(title); }
    void poll(platform::KeyQueue& keys) override {
        inner_->poll(keys);
        if (keys.empty() && wanted_) {
            wanted_ = false;
            sent.push_back(terminal_.settled());
            keys.push(next_ < keys_.size() ? keys_[next_++] : Key{27, 0x01});
        }
    }
    std::vector<long> sent; // bytes sent when each key was typed

  private:
    std::unique_ptr<platform::Display> inner_;
    Terminal& terminal_;
    std::vector<Key> keys_;
    std::size_t next_ = 0;
    bool wanted_ = false;
};

// Runs the viewer on the sample with `keys` typed and returns the mean
// bytes from one of them to the next.
double BytesAKey(const char* graphics, Key key) {
    setenv("VISTELO_TERMINAL_GRAPHICS", graphics, 1);
    setenv("COLORTERM", "truecolor", 1);
    Terminal terminal;
    std::string error;
    auto inner = platform::OpenTerminalDisplayOn(terminal.slave(), terminal.slave(), error);
    if (!inner) {
        return -1;
    }
    // The keys after the first: the first still carries the fade-in's end.
    std::vector<Key> keys(kKeys + 1, key);
    auto display = std::make_unique<TypingDisplay>(std::move(inner), terminal, keys);
    TypingDisplay* typing = display.get();
    platform::UseClock(platform::ClockKind::Real);
    platform::ResetMachine();
    platform::InstallDisplay(std::move(display));
    const char* argv[] = {"vistelo", VISTELO_SOURCE_DIR "/examples/sample.pcx"};
    VisteloMain(2, argv);
    const std::vector<long>& sent = typing->sent;
    double bytes = -1;
    if (sent.size() >= kKeys + 2) {
        bytes = static_cast<double>(sent[kKeys + 1] - sent[1]) / kKeys;
    }
    platform::ResetMachine();
    return bytes;
}

} // namespace

// One image of the frame, as terminal_bench.cpp encodes it.
double FrameBytes(bool kitty, int columns, int rows);

void RegisterBytesAKey() {
    struct Row {
        const char* name;
        const char* graphics;
        Key key;
    };
    static const Row rows[] = {
        {"Sixel/bytes-a-key/pan", "sixel", Key{0, 0x4D}},
        {"Sixel/bytes-a-key/edge", "sixel", Key{0, 0x4B}},
        {"Kitty/bytes-a-key/pan", "kitty", Key{0, 0x4D}},
        {"Kitty/bytes-a-key/edge", "kitty", Key{0, 0x4B}},
    };
    for (const Row& row : rows) {
        benchmark::RegisterBenchmark(row.name,
                                     [row](benchmark::State& state) {
                                         double bytes = 0;
                                         for (auto _ : state) {
                                             bytes = BytesAKey(row.graphics, row.key);
                                         }
                                         double frame =
                                             FrameBytes(row.graphics[0] == 'k', kColumns, kRows);
                                         state.counters["bytes_a_key"] = bytes;
                                         state.counters["frame_bytes"] = frame;
                                         state.counters["images_a_key"] =
                                             frame > 0 ? bytes / frame : 0;
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}
