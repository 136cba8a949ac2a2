/*
 * Writes the output to a hidden temporary file and renames it into place when complete. After
 * OpenOutput succeeds the caller writes through `fp`, then ends with CommitOutput or
 * DiscardOutput. The temporary name is also kept in a static buffer for the signal handler, so one
 * output can be pending at a time.
 */
#include "thumbnailer/output_file.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace thumbnailer {

namespace {

// The temporary file's name where a signal handler can reach it; empty
// when there is none to remove.
char pendingName[4096];

// The signal is blocked while its handler runs, so the raise takes effect on return, and the
// parent sees a death by that signal.
void RemoveAndDie(int signal) {
    if (pendingName[0] != '\0') {
        unlink(pendingName);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void CatchEndingSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction action {};
        action.sa_handler = RemoveAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

// Blocks the ending signals while the name the handler sees changes.
void SetPending(const std::string& name) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::snprintf(pendingName, sizeof pendingName, "%s", name.c_str());
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The permissions a new file gets here: 0666 less the umask.
mode_t NewFileMode() {
    // The umask can only be read by setting it, so it is put back at once; 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool OpenOutput(OutputFile* out, const std::string& path) {
    out->path = path;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in a slash names no file. The 16 covers the two dots, six X's and the ending
    // null, so the name is not cut short in pendingName.
    if (name.empty() || folder.size() + name.size() + 16 >= sizeof pendingName) {
        return false;
    }
    // "pics/a.png" gives "pics/.a.png.XXXXXX"; the same folder keeps the rename within one file
    // system.
    std::string pattern =
        (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    CatchEndingSignals();
    sigset_t all;
    sigset_t before;
    // A signal between creating the file and recording its name would leave the file behind, so
    // both happen with signals blocked.
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0) {
        std::snprintf(pendingName, sizeof pendingName, "%s", buffer.data());
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        return false;
    }
    out->temporary = buffer.data();
    // mkostemp creates the file readable by its owner alone.
    fchmod(fd, NewFileMode());
    out->fp = fdopen(fd, "wb");
    if (out->fp == nullptr) {
        close(fd);
        DiscardOutput(out);
        return false;
    }
    return true;
}

bool CommitOutput(OutputFile* out) {
    const bool flushed = std::fflush(out->fp) == 0 && !std::ferror(out->fp);
    const bool closed = std::fclose(out->fp) == 0;
    out->fp = nullptr;
    // The rename comes last, so a failed flush or close leaves an existing file at `path`
    // untouched.
    if (!flushed || !closed || std::rename(out->temporary.c_str(), out->path.c_str()) != 0) {
        DiscardOutput(out);
        return false;
    }
    SetPending("");
    out->temporary.clear();
    return true;
}

void DiscardOutput(OutputFile* out) {
    if (out->fp != nullptr) {
        std::fclose(out->fp);
        out->fp = nullptr;
    }
    if (!out->temporary.empty()) {
        unlink(out->temporary.c_str());
        out->temporary.clear();
    }
    // Cleared after the unlink: a signal in between only tries to remove a name already gone.
    SetPending("");
}

} // namespace thumbnailer
