#include "messages/program_language.h"

#include "messages/messages.h"

#include <clocale>
#include <libintl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VISTELO_LOCALEDIR
#error "the build gives the catalogues' folder: VISTELO_LOCALEDIR"
#endif

namespace {

// <folder of the program>/../share/locale, when it is there.
std::string LocaleBesideProgram() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    std::string folder = program.substr(0, slash) + "/../share/locale";
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : std::string{};
}

} // namespace

void UseProgramLanguage() {
    // The messages' locale alone: the character type stays C, as the
    // displays have always run (SDL names the window by it), and the
    // catalogues' texts come in UTF-8, as the Portuguese ones are written.
    std::setlocale(LC_MESSAGES, "");
    const std::string beside = LocaleBesideProgram();
    bindtextdomain(kMessagesDomain, beside.empty() ? VISTELO_LOCALEDIR : beside.c_str());
    bind_textdomain_codeset(kMessagesDomain, "UTF-8");
}
