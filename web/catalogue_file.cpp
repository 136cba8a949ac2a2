// The message catalogues' files for musl's gettext, which maps each
// catalogue into memory with __map_file. Emscripten's own __map_file fails
// with -1 where musl looks for a null pointer, and gettext then reads from
// that address; this one reads the file from the program's file system
// into memory of its own, kept for the program's life as a mapping would be.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

extern "C" const unsigned char* __map_file(const char* path, std::size_t* size) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    unsigned char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(file);
    if (bytes.empty()) {
        return nullptr;
    }
    auto* kept = new unsigned char[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), kept);
    *size = bytes.size();
    return kept;
}
