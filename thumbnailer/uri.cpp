/*
 * Turns what the desktop passes into a file path. Plain paths are copied untouched, percent signs
 * included; for a URI the prefix is cut off first and the escapes are decoded after that, in one
 * pass.
 */
#include "thumbnailer/uri.h"

#include <cstring>

namespace thumbnailer {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

bool PathFromUri(const std::string& input, std::string* path) {
    if (!StartsWith(input, "file:")) {
        *path = input;
        return true;
    }
    std::string rest;
    if (StartsWith(input, "file:///")) {
        rest = input.substr(7);
    } else if (StartsWith(input, "file://localhost/")) {
        rest = input.substr(16);
    } else if (StartsWith(input, "file:/") && !StartsWith(input, "file://")) {
        rest = input.substr(5);
    } else {
        return false;
    }
    // A query or fragment has no place in a file name.
    if (rest.find_first_of("?#") != std::string::npos) {
        return false;
    }
    path->clear();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path->push_back(rest[i]);
            continue;
        }
        // Both digits must be there: in "a%20" the escape starts at 1 and 3 is below the size of
        // 4, but "a%2" is refused.
        if (i + 2 >= rest.size()) {
            return false;
        }
        const int high = HexDigit(rest[i + 1]);
        const int low = HexDigit(rest[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return false;
        }
        // Decoded characters are not looked at again, so "%2541" gives "%41" and not "A".
        path->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

} // namespace thumbnailer
