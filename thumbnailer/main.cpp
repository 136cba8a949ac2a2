// vistelo-thumbnailer: a PCX picture as a PNG, for the desktop's file
// managers (which call it through share/thumbnailers/vistelo.thumbnailer)
// and for exporting a picture at full size.
//
//   vistelo-thumbnailer [-s SIZE] INPUT OUTPUT
//
// Files reach it from anywhere, so it reads only regular files, holds a
// few lines of the picture at a time, and leaves either the whole PNG under
// OUTPUT or nothing: one line on standard error and exit code 1.
#include "messages/messages.h"
#include "messages/program_language.h"
#include "pcx/read_failure.h"
#include "thumbnailer/output_file.h"
#include "thumbnailer/thumbnail.h"
#include "thumbnailer/uri.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kProgram = "vistelo-thumbnailer";
const char* const kUsage = MESSAGE_TEXT("Uso: vistelo-thumbnailer [-s TAMANHO] ENTRADA SAIDA");
const char* const kWriteError = MESSAGE_TEXT("Erro na gravação do arquivo.");

int Fail(const std::string& name, const char* message) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(), message);
    return 1;
}

// The input could not be read: why, as the reader left it.
int FailToRead(const std::string& name, const TPCXFailure* failure) {
    char reason[256];
    PCXFailureText(failure, reason, sizeof reason);
    return Fail(name, reason);
}

int Usage() {
    std::fprintf(stderr, "%s\n", Message(kUsage));
    return 1;
}

// SIZE: a whole number from 0; sizes past the largest picture side mean
// the same as that side.
bool ParseSize(const char* text, std::int32_t* size) {
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE) {
        return false;
    }
    *size = static_cast<std::int32_t>(value > 32767 ? 32767 : value);
    return true;
}

// Opens a regular file only: a pipe, a device or a folder named as a
// picture would block the reader or never end. Null, with the reason in
// `failure`, when it cannot be.
std::FILE* OpenPicture(const std::string& path, TPCXFailure* failure) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        PCXFailNotOpened(failure, errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        PCXFailNotOpened(failure, S_ISDIR(st.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL);
        close(fd);
        return nullptr;
    }
    std::FILE* fp = fdopen(fd, "rb");
    if (fp == nullptr) {
        PCXFailNotOpened(failure, errno);
        close(fd);
    }
    return fp;
}

} // namespace

int main(int argc, char** argv) {
    UseProgramLanguage();
    std::int32_t size = 0;
    int at = 1;
    if (at < argc && std::strncmp(argv[at], "-s", 2) == 0) {
        const char* value = argv[at][2] != '\0' ? argv[at] + 2 : (at + 1 < argc ? argv[++at] : "");
        if (!ParseSize(value, &size)) {
            return Usage();
        }
        ++at;
    }
    if (at < argc && std::strcmp(argv[at], "--") == 0) {
        ++at;
    }
    if (argc - at != 2) {
        return Usage();
    }
    const std::string input = argv[at];
    const std::string output = argv[at + 1];

    std::string path;
    std::FILE* in = nullptr;
    TPCXFailure failure{};
    PCXFailNotOpened(&failure, ENOENT); // a URI that names no file here
    if (thumbnailer::PathFromUri(input, &path)) {
        in = OpenPicture(path, &failure);
    }
    if (in == nullptr) {
        return FailToRead(input, &failure);
    }
    thumbnailer::OutputFile out;
    if (!thumbnailer::OpenOutput(&out, output)) {
        std::fclose(in);
        return Fail(output, Message(kWriteError));
    }
    const thumbnailer::Outcome outcome = thumbnailer::WriteThumbnail(in, size, out.fp);
    std::fclose(in);
    if (outcome != thumbnailer::Outcome::Written) {
        thumbnailer::DiscardOutput(&out);
        return outcome == thumbnailer::Outcome::ReadError ? FailToRead(input, LastPCXFailure())
                                                          : Fail(output, Message(kWriteError));
    }
    if (!thumbnailer::CommitOutput(&out)) {
        return Fail(output, Message(kWriteError));
    }
    return 0;
}
