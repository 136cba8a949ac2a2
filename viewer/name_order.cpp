#include "viewer/name_order.h"

#include <cstring>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII only: a name's other bytes (UTF-8) compare as they are.
int Folded(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
}

// Compares the digit runs at *a and *b as numbers and moves both past
// their run. Leading zeros do not count.
int CompareNumbers(const char*& a, const char*& b) {
    while (*a == '0') {
        ++a;
    }
    while (*b == '0') {
        ++b;
    }
    const char* aStart = a;
    const char* bStart = b;
    while (IsDigit(*a)) {
        ++a;
    }
    while (IsDigit(*b)) {
        ++b;
    }
    auto aLength = a - aStart;
    auto bLength = b - bStart;
    if (aLength != bLength) {
        return aLength < bLength ? -1 : 1; // more digits, a larger number
    }
    return std::strncmp(aStart, bStart, static_cast<std::size_t>(aLength));
}

} // namespace

int CompareNames(const char* a, const char* b) {
    const char* p = a;
    const char* q = b;
    while (*p != '\0' || *q != '\0') {
        if (IsDigit(*p) && IsDigit(*q)) {
            int order = CompareNumbers(p, q);
            if (order != 0) {
                return order;
            }
            continue;
        }
        int order = Folded(*p) - Folded(*q);
        if (order != 0) {
            return order;
        }
        ++p;
        ++q;
    }
    return std::strcmp(a, b);
}
