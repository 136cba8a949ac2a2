// DCX files built for the tests from PCX files: the number, the table of
// offsets, the pages.
#pragma once

#include "pcx_bytes.h"

#include <cstdint>
#include <vector>

namespace testing_pcx {

inline void Append32(Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
}

// The number and a table of `offsets`, with its closing 0 when `closed`.
inline Bytes DcxTable(const std::vector<std::uint32_t>& offsets, bool closed = true) {
    Bytes b{0xB1, 0x68, 0xDE, 0x3A};
    for (std::uint32_t offset : offsets) {
        Append32(b, offset);
    }
    if (closed) {
        Append32(b, 0);
    }
    return b;
}

// Where each page starts in Dcx(pages).
inline std::vector<std::uint32_t> DcxOffsets(const std::vector<Bytes>& pages) {
    std::vector<std::uint32_t> offsets;
    auto at = static_cast<std::uint32_t>(4 + 4 * (pages.size() + 1));
    for (const Bytes& page : pages) {
        offsets.push_back(at);
        at += static_cast<std::uint32_t>(page.size());
    }
    return offsets;
}

// A DCX file as a fax program writes one: the pages one after the other.
inline Bytes Dcx(const std::vector<Bytes>& pages) {
    Bytes b = DcxTable(DcxOffsets(pages));
    for (const Bytes& page : pages) {
        b.insert(b.end(), page.begin(), page.end());
    }
    return b;
}

} // namespace testing_pcx
