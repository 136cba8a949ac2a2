// The program on this machine: the emulated PC set up around the viewer.
#include "host/host.h"
#include "messages/program_language.h"
#include "viewer/vistelo.h"

#include <cstdint>

int main(int argc, char** argv) {
    UseProgramLanguage();
    if (!platform::SetUpHost()) {
        return 1;
    }
    auto count = static_cast<std::int16_t>(argc > 32767 ? 32767 : argc);
    int code = VisteloMain(count, argv);
    return platform::FinishHost(code);
}
