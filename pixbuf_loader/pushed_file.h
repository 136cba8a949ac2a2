// A stream for a reader that pulls its bytes from a FILE*, fed by a program
// that pushes the file in pieces of any size (GdkPixbufLoader). The reader
// runs on a thread of its own over a stream whose reads wait for the next
// piece; the two threads take turns, never running at once: the program's
// thread hands a piece over and waits until the reader has taken all of
// it, has a question, or is done. So the reader reads each piece where it
// lies (no copy), and the reader's calls back into the program are made on
// the program's thread. Small pieces are gathered into one of a few KiB
// before the reader is woken, so that a program that writes a byte at a
// time does not switch threads for each.
//
// Until the reader says it will not seek back (StopKeeping), every byte it
// has read is kept, so that it can go back to any of them: a 256-colour
// picture's colours come after its image data, and its reader reads the
// data twice.
#pragma once

#include "common/common.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pixbuf_loader {

class PushedFile {
  public:
    // Why the reader gave the program its turn back.
    enum class Pause { WantsBytes, Asks, Finished };
    static constexpr std::size_t kGathered = 16 * 1024;

    PushedFile() = default;
    PushedFile(const PushedFile&) = delete;
    PushedFile& operator=(const PushedFile&) = delete;
    ~PushedFile() { Close(); }

    // Ends the stream and waits for the reader (its questions go
    // unanswered from here on).
    void Close();

    // Makes the stream and the reader's thread, which first runs at the
    // first Give; `answer` is run on the program's thread when the reader
    // asks. False when either cannot be had.
    bool Start(std::function<void(std::FILE*)> reader, std::function<void()> answer);

    // The program's side: the next piece (read before this returns, or
    // gathered); the end of the file. Each returns WantsBytes or Finished.
    Pause Give(const byte* piece, std::size_t n);
    Pause End();

    // The reader's side: waits for the program's answer.
    void Ask();
    // The reader will not seek back: the kept bytes go once read.
    void StopKeeping();
    // Keeping the bytes failed for want of memory.
    bool OutOfMemory() const { return outOfMemory_; }

  private:
    static ssize_t ReadCookie(void* cookie, char* to, std::size_t size);
    static int SeekCookie(void* cookie, off64_t* offset, int whence);
    ssize_t Read(char* to, std::size_t size);
    int Seek(off64_t* offset, int whence);

    Pause RunReader();
    Pause Feed(const byte* piece, std::size_t n);
    void GiveTurnBack(Pause why);

    std::function<void()> answer_;
    std::vector<byte> gathered_;

    std::mutex mutex_;
    std::condition_variable turn_;
    bool readersTurn_ = false;
    Pause pause_ = Pause::WantsBytes;
    bool finished_ = false;
    bool abandoned_ = false;
    std::thread thread_;
    std::FILE* stream_ = nullptr;

    // Touched only by whichever thread has the turn.
    const byte* piece_ = nullptr;
    std::size_t pieceLeft_ = 0;
    bool ended_ = false;
    std::vector<byte> kept_; // every byte received, while keeping_
    bool keeping_ = true;
    bool outOfMemory_ = false;
    std::int64_t position_ = 0; // of the reader in the file
    std::int64_t received_ = 0; // bytes taken from the pieces so far
};

} // namespace pixbuf_loader
