// Streams over PCX bytes for the reader's tests: a memory stream, or one that
// hands the bytes out a few at a time and cannot seek, as a pipe does; and
// the image data the fast-path tests build their streams from.
#pragma once

#include "pcx_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace testing_pcx {

// A memory stream, a pipe-like stream, or a plain file (which the reader
// may read at offsets on several threads).
enum class Stream { Memory, Pipe, File };

// Owns a copy of the bytes and the stream over it; the stream is closed
// with it.
struct PcxStream {
    Bytes bytes;
    std::size_t pos = 0;
    std::minstd_rand chunk;
    std::FILE* fp = nullptr;
    PcxStream() = default;
    PcxStream(const PcxStream&) = delete;
    PcxStream& operator=(const PcxStream&) = delete;
    ~PcxStream() {
        if (fp != nullptr) {
            std::fclose(fp);
        }
    }
};

inline ssize_t TrickleRead(void* cookie, char* out, std::size_t size) {
    auto* s = static_cast<PcxStream*>(cookie);
    std::size_t n = std::min({size, s->bytes.size() - s->pos, std::size_t{1} + s->chunk() % 700});
    if (n > 0) {
        std::memcpy(out, s->bytes.data() + s->pos, n);
        s->pos += n;
    }
    return static_cast<ssize_t>(n);
}

inline std::unique_ptr<PcxStream> OpenStream(const Bytes& file, Stream kind) {
    auto s = std::make_unique<PcxStream>();
    s->bytes = file;
    s->chunk.seed(static_cast<unsigned>(file.size() + 1));
    if (kind == Stream::File) {
        s->fp = std::tmpfile();
        if (s->fp != nullptr && !s->bytes.empty()) {
            std::fwrite(s->bytes.data(), 1, s->bytes.size(), s->fp);
            std::rewind(s->fp);
        }
    } else if (kind == Stream::Pipe) {
        s->fp = fopencookie(s.get(), "rb",
                            cookie_io_functions_t{TrickleRead, nullptr, nullptr, nullptr});
    } else if (file.empty()) {
        s->fp = std::tmpfile(); // fmemopen refuses an empty buffer
    } else {
        s->fp = fmemopen(s->bytes.data(), s->bytes.size(), "rb");
    }
    return s;
}

// `n` literals, all below C0h and no two alike in a row.
inline Bytes Literals(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<byte>(i * 37 % 191);
    }
    return b;
}

// Random units, `maxCount` the longest run.
inline Bytes RandomUnits(std::mt19937& rng, std::size_t units, int maxCount = 63) {
    std::uniform_int_distribution<int> byteDist(0, 255);
    const int runShare = std::uniform_int_distribution<int>(0, 100)(rng);
    Bytes out;
    for (std::size_t i = 0; i < units; ++i) {
        if (std::uniform_int_distribution<int>(0, 99)(rng) < runShare) {
            out.push_back(static_cast<byte>(0xC0 | byteDist(rng) % (maxCount + 1)));
            out.push_back(static_cast<byte>(byteDist(rng)));
        } else {
            out.push_back(static_cast<byte>(byteDist(rng) % 0xC0));
        }
    }
    return out;
}

inline Bytes Repeat(const Bytes& unit, std::size_t times) {
    Bytes out(unit.size() * times);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = unit[i % unit.size()];
    }
    return out;
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace testing_pcx
