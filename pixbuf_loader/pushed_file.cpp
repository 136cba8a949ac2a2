/*
 * Lets a reader pull through a FILE* the bytes that the program pushes in. Give and End pass
 * pieces to Feed, which hands the turn to the reader's thread through RunReader. The stream's
 * calls land in Read and Seek on that thread, and GiveTurnBack returns the turn when the piece is
 * used up, a question is asked or the reader ends. The stream's state has no lock of its own:
 * passing the turn under mutex_ orders the two threads' accesses to it.
 */
#include "pixbuf_loader/pushed_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace pixbuf_loader {

void PushedFile::Close() {
    if (thread_.joinable()) {
        if (!finished_) {
            // The reader is waiting for its turn here, so both can be set without the lock. Reads
            // then return 0 and Ask returns at once, and the loop goes on until the reader ends by
            // itself.
            ended_ = true;
            abandoned_ = true;
            while (RunReader() != Pause::Finished) {
            }
        }
        thread_.join();
    }
    // Closed only after the join, since the reader uses the stream until it ends. It can also be
    // open with no thread, when Start could not make one.
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

bool PushedFile::Start(std::function<void(std::FILE*)> reader, std::function<void()> answer) {
    answer_ = std::move(answer);
    const cookie_io_functions_t io{&PushedFile::ReadCookie, nullptr, &PushedFile::SeekCookie,
                                   nullptr};
    stream_ = fopencookie(this, "rb", io);
    if (stream_ == nullptr) {
        return false;
    }
    try {
        thread_ = std::thread([this, reader = std::move(reader)] {
            {
                std::unique_lock lock(mutex_);
                turn_.wait(lock, [this] { return readersTurn_; });
            }
            reader(stream_);
            GiveTurnBack(Pause::Finished);
        });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

PushedFile::Pause PushedFile::Give(const byte* piece, std::size_t n) {
    if (finished_) {
        return Pause::Finished;
    }
    if (n < kGathered) {
        try {
            gathered_.insert(gathered_.end(), piece, piece + n);
        } catch (const std::bad_alloc&) {
            // Read it where it lies instead.
            if (!gathered_.empty() && Feed(gathered_.data(), gathered_.size()) == Pause::Finished) {
                return Pause::Finished;
            }
            gathered_.clear();
            return Feed(piece, n);
        }
        if (gathered_.size() < kGathered) {
            return Pause::WantsBytes;
        }
        // With 16000 bytes gathered, a piece of 1000 makes 17000, past the 16384 of kGathered, and
        // all of them go in one turn.
        const Pause why = Feed(gathered_.data(), gathered_.size());
        gathered_.clear();
        return why;
    }
    // The gathered bytes come earlier in the file, so they go before the piece.
    if (!gathered_.empty() && Feed(gathered_.data(), gathered_.size()) == Pause::Finished) {
        return Pause::Finished;
    }
    gathered_.clear();
    return Feed(piece, n);
}

PushedFile::Pause PushedFile::End() {
    if (!finished_ && !gathered_.empty()) {
        Feed(gathered_.data(), gathered_.size());
    }
    std::vector<byte>().swap(gathered_);
    if (finished_) {
        return Pause::Finished;
    }
    // From here Read returns 0 instead of asking for more, so the Feed below comes back only when
    // the reader is done.
    ended_ = true;
    return Feed(nullptr, 0);
}

// The reader takes all of the piece (or is done), its questions answered.
PushedFile::Pause PushedFile::Feed(const byte* piece, std::size_t n) {
    if (finished_) {
        return Pause::Finished;
    }
    // Nothing of the last piece is lost here: the reader gives WantsBytes only once pieceLeft_ is
    // 0.
    piece_ = piece;
    pieceLeft_ = n;
    Pause why = RunReader();
    while (why == Pause::Asks) {
        answer_();
        why = RunReader();
    }
    return why;
}

void PushedFile::Ask() {
    if (!abandoned_) {
        GiveTurnBack(Pause::Asks);
    }
}

void PushedFile::StopKeeping() {
    keeping_ = false;
    // Otherwise the reader is still among the kept bytes, and Read frees them when it catches up.
    if (position_ == received_) {
        std::vector<byte>().swap(kept_);
    }
}

PushedFile::Pause PushedFile::RunReader() {
    std::unique_lock lock(mutex_);
    readersTurn_ = true;
    turn_.notify_all();
    turn_.wait(lock, [this] { return !readersTurn_; });
    if (pause_ == Pause::Finished) {
        finished_ = true;
    }
    return pause_;
}

void PushedFile::GiveTurnBack(Pause why) {
    std::unique_lock lock(mutex_);
    pause_ = why;
    readersTurn_ = false;
    turn_.notify_all();
    // A finished reader must not wait: no further turn comes, and Close would hang in its join.
    if (why != Pause::Finished) {
        turn_.wait(lock, [this] { return readersTurn_; });
    }
}

ssize_t PushedFile::ReadCookie(void* cookie, char* to, std::size_t size) {
    return static_cast<PushedFile*>(cookie)->Read(to, size);
}

int PushedFile::SeekCookie(void* cookie, off64_t* offset, int whence) {
    return static_cast<PushedFile*>(cookie)->Seek(offset, whence);
}

ssize_t PushedFile::Read(char* to, std::size_t size) {
    for (;;) {
        if (position_ < received_) {
            // Bytes read before, gone back to.
            const auto n = std::min(size, static_cast<std::size_t>(received_ - position_));
            // kept_ starts at the file's first byte, so position_ is also the index into it.
            std::memcpy(to, kept_.data() + position_, n);
            position_ += static_cast<std::int64_t>(n);
            if (!keeping_ && position_ == received_) {
                std::vector<byte>().swap(kept_);
            }
            return static_cast<ssize_t>(n);
        }
        if (pieceLeft_ > 0) {
            const std::size_t n = std::min(size, pieceLeft_);
            if (keeping_) {
                try {
                    // Kept before anything moves on, so a failure leaves the position and the
                    // piece as they were.
                    kept_.insert(kept_.end(), piece_, piece_ + n);
                } catch (const std::bad_alloc&) {
                    outOfMemory_ = true;
                    return -1;
                } catch (const std::length_error&) {
                    outOfMemory_ = true;
                    return -1;
                }
            }
            std::memcpy(to, piece_, n);
            piece_ += n;
            pieceLeft_ -= n;
            position_ += static_cast<std::int64_t>(n);
            received_ += static_cast<std::int64_t>(n);
            return static_cast<ssize_t>(n);
        }
        if (ended_) {
            return 0;
        }
        GiveTurnBack(Pause::WantsBytes);
    }
}

int PushedFile::Seek(off64_t* offset, int whence) {
    // SEEK_END leaves this at -1 and fails, as the length is unknown while pieces still come.
    std::int64_t target = -1;
    if (whence == SEEK_SET) {
        target = *offset;
    } else if (whence == SEEK_CUR) {
        target = position_ + *offset;
    }
    if (target < 0) {
        return -1;
    }
    if (target <= received_) {
        // Back only to bytes still kept.
        if (target != position_ && !keeping_) {
            return -1;
        }
        position_ = target;
    }
    // Forward past what has come: the bytes between are read and dropped.
    char skipped[4096];
    // From 1000 to 10000 this asks for 4096, 4096 and 808 bytes when each read is filled, waiting
    // for pieces as needed. If the file ends first, the seek fails.
    while (position_ < target) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(target - position_, sizeof skipped));
        if (Read(skipped, want) <= 0) {
            return -1;
        }
    }
    *offset = position_;
    return 0;
}

} // namespace pixbuf_loader
