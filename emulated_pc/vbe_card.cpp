/*
 * Parses a comma-separated text into a card description and separately holds the one installed
 * card, so a parsed card takes effect only once InstallVbeCard has copied it.
 */
#include "emulated_pc/vbe_card.h"

#include <string_view>

namespace platform {
namespace {

VbeCard installed;

// Compares the whole item, spaces included; a later granularity replaces an earlier one.
bool ApplyItem(std::string_view item, VbeCard& card) {
    if (item == "granularity=4" || item == "granularity=16" || item == "granularity=64") {
        card.granularityKiB = item == "granularity=4" ? 4 : item == "granularity=16" ? 16 : 64;
    } else if (item == "pitch=1024") {
        card.paddedLines = true;
    } else if (item == "windows=split") {
        card.splitWindows = true;
    } else if (item == "list=long") {
        card.longList = true;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool ParseVbeCard(const char* text, VbeCard& card, std::string& unknown) {
    VbeCard parsed;
    std::string_view rest = text != nullptr ? text : "";
    // Every item between commas counts, an empty one too ("a,,b", "a,").
    bool more = !rest.empty();
    while (more) {
        std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        if (!ApplyItem(item, parsed)) {
            unknown = std::string(item);
            return false;
        }
        // After a trailing comma more stays true with rest empty, so the next pass hands ApplyItem
        // an empty item and parsing fails.
        more = comma != std::string_view::npos;
        rest = more ? rest.substr(comma + 1) : std::string_view{};
    }
    // Copied only here, so a failed parse leaves the caller's card untouched.
    card = parsed;
    return true;
}

void InstallVbeCard(const VbeCard& card) {
    installed = card;
}

const VbeCard& InstalledVbeCard() {
    return installed;
}

} // namespace platform
