/*
 * Repeats pread on the stream's descriptor until the size is met or the file ends.
 */
#include "workers/read_at.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::int64_t ReadAt(std::FILE* fp, std::int64_t offset, void* buffer, std::int64_t size) {
    int fd = fileno(fp);
    struct stat st;
    if (fd < 0 || offset < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    auto* to = static_cast<char*>(buffer);
    std::int64_t got = 0;
    while (got < size) {
        // pread may return less than asked, so each pass resumes after the bytes already read:
        // with 60 of 100 read, the next asks for 40 at offset + 60.
        ssize_t n = pread(fd, to + got, static_cast<std::size_t>(size - got),
                          static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break; // the file's end
        }
        got += n;
    }
    return got;
}

} // namespace platform
