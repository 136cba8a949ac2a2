#include "readkey/readkey.h"

#include "emulated_pc/pc.h"

std::int16_t ReadKeyWait() {
    int c = pc::getch();
    if (c != 0) {
        return static_cast<std::int16_t>(c);
    }
    // An extended key: the scan code follows as a second character.
    return static_cast<std::int16_t>(pc::getch() << 8);
}

std::int16_t ReadKey() {
    if (pc::kbhit() != 0) {
        return ReadKeyWait();
    }
    return 0;
}
