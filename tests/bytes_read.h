// What reading a file costs, counted in bytes: every byte this process has
// had from the kernel's read calls (each refill of a stdio buffer, each
// header read again at an offset, each pread) as the kernel counts them for
// the process in /proc/self/io. A count, never a clock: the same on a busy
// machine as on an idle one.
#pragma once

#include <fstream>
#include <string>

namespace testing_pcx {

// The bytes read so far; -1 where the kernel does not count them.
inline long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

// The bytes `run` reads, less the reading of the count itself.
template <class Run> long long BytesRead(Run run) {
    const long long ownRead = [] {
        const long long a = BytesReadSoFar();
        return BytesReadSoFar() - a;
    }();
    const long long before = BytesReadSoFar();
    run();
    return BytesReadSoFar() - before - ownRead;
}

} // namespace testing_pcx
