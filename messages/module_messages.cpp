/*
 * Binds the message domain to a catalogue folder before the first lookup, then leaves the work to
 * Message and PCXFailureText. Both entry points see to the binding themselves, so callers need no
 * set-up call.
 */
#include "messages/module_messages.h"

#include "messages/messages.h"

#include <dlfcn.h>
#include <libintl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>

#ifndef VISTELO_LOCALEDIR
#error "the build gives the catalogues' folder: VISTELO_LOCALEDIR"
#endif

namespace {

// share/locale beside the module's folder in a build folder; the folder
// the build was made for once installed.
void FindCatalogues() {
    std::string folder = VISTELO_LOCALEDIR;
    Dl_info self{};
    // The function's own address makes dladdr name the loaded module that holds this code, not the
    // host program.
    if (dladdr(reinterpret_cast<void*>(&FindCatalogues), &self) != 0 && self.dli_fname != nullptr) {
        std::string module = self.dli_fname;
        const std::size_t slash = module.rfind('/');
        struct stat st {};
        // A module at /b/lib/m.so gives /b/lib/../share/locale; a name without a slash keeps the
        // build's folder.
        const std::string beside =
            slash == std::string::npos ? "" : module.substr(0, slash) + "/../share/locale";
        if (!beside.empty() && stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            folder = beside;
        }
    }
    bindtextdomain(kMessagesDomain, folder.c_str());
    bind_textdomain_codeset(kMessagesDomain, "UTF-8");
}

void FindCataloguesOnce() {
    static std::once_flag found;
    // Threads arriving during the first call wait here until the binding is done.
    std::call_once(found, FindCatalogues);
}

} // namespace

const char* ModuleMessage(const char* text) {
    FindCataloguesOnce();
    return Message(text);
}

void ModuleFailureText(const TPCXFailure* failure, char* text, std::size_t size) {
    FindCataloguesOnce();
    PCXFailureText(failure, text, size);
}
