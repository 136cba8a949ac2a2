// The web page's reader on its own, for timing it in a browser against the
// native one (bench/web_decode.py): the page puts a file in the program's
// file system and asks for the median time of loading it N times. Built
// by Emscripten with the page's own options, twice as the page is (with
// and without WebAssembly's vectors).
#include "pcx/pcx.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <vector>

extern "C" EMSCRIPTEN_KEEPALIVE double vistelo_decode_ms(const char* path, int repeats) {
    std::vector<double> ms;
    for (int i = 0; i < std::max(1, repeats); ++i) {
        auto start = std::chrono::steady_clock::now();
        TPCX* pcx = LoadPCX(path);
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (pcx == nullptr) {
            return -1;
        }
        FreePCX(pcx);
        ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

int main() {
    // A wait that hands the browser its event loop, as the page's program
    // has, so the code is built under the same conditions.
    emscripten_sleep(0);
    return 0;
}
