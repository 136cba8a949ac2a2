// Decoders of the two image protocols the terminal display draws with, for
// the tests: a sixel image (DCS ... q ... ST) and kitty's graphics commands
// (APC G ... ST), written from the protocols' documents, apart from the
// encoders they check.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace testing_tty {

// Turns terminal image streams back into pixels so a test can compare them with the source frame.
// DecodeSixel reads one sixel string in a single pass, with one cursor shared by its helper
// lambdas, and paints into a SixelImage whose buffer is sized from the raster attributes.
// KittyTerminal keeps state between calls: command() takes one escape body at a time, in stream
// order, and gathers chunks until the last, when finish() decodes them and stores the image under
// its id. Failures show up as a false valid flag or in the error count.
constexpr std::uint32_t kUnset = 0xFF000000; // a pixel no sixel set

// A sixel image: its raster size, the pixels set, as 0x00RRGGBB.
struct SixelImage {
    bool valid = false;
    int rasterWidth = 0; // from the raster attributes
    int rasterHeight = 0;
    int aspectNumerator = 0;
    int aspectDenominator = 0;
    // Counts pixels painted outside the raster too, so an image that overruns its declared size
    // shows here.
    int width = 0; // the extent of what was drawn
    int height = 0;
    std::vector<std::uint32_t> pixels; // rasterWidth x rasterHeight
    std::map<int, std::uint32_t> registers;
    int repeats = 0; // how many ! were used

    std::uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= rasterWidth || y >= rasterHeight) {
            return kUnset;
        }
        return pixels[static_cast<std::size_t>(y) * rasterWidth + x];
    }
};

// Sixel's colour percentages back to 8 bits, as xterm does.
inline int PercentTo8(int p) {
    // Adding 50 rounds to the nearest level: 50% gives (12750 + 50) / 100 = 128.
    return (p * 255 + 50) / 100;
}

// The 8-bit value a terminal shows for `level` sent as a percentage.
inline std::uint32_t ThroughPercent(std::uint32_t rgb) {
    std::uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        int level = static_cast<int>((rgb >> shift) & 0xFF);
        // The round trip loses precision, so expected colours must go through it too: level 200
        // becomes 78%, which comes back as 199.
        int p = (level * 100 + 127) / 255;
        out |= static_cast<std::uint32_t>(PercentTo8(p)) << shift;
    }
    return out;
}

// `data` from the ESC P to the ST.
inline SixelImage DecodeSixel(std::string_view data) {
    SixelImage image;
    std::size_t i = 0;
    if (data.substr(0, 2) != "\x1bP") {
        return image;
    }
    i = 2;
    while (i < data.size() && data[i] != 'q') {
        ++i;
    }
    if (i >= data.size()) {
        return image;
    }
    ++i;
    // Leaves the cursor on the first non-digit; with no digits the value is 0.
    auto number = [&](int& value) {
        bool any = false;
        value = 0;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9') {
            value = value * 10 + (data[i] - '0');
            ++i;
            any = true;
        }
        return any;
    };
    // Yields at least one entry, so n[0] exists even for an empty list; "1;;3" reads as 1, 0, 3.
    auto numbers = [&](std::vector<int>& out) {
        out.clear();
        int v = 0;
        number(v);
        out.push_back(v);
        while (i < data.size() && data[i] == ';') {
            ++i;
            number(v);
            out.push_back(v);
        }
    };
    std::vector<int> n;
    if (i < data.size() && data[i] == '"') {
        ++i;
        numbers(n);
        if (n.size() == 4) {
            image.aspectNumerator = n[0];
            image.aspectDenominator = n[1];
            image.rasterWidth = n[2];
            image.rasterHeight = n[3];
        }
    }
    // The buffer never grows after this, and anything left unpainted stays kUnset.
    image.pixels.assign(static_cast<std::size_t>(image.rasterWidth) * image.rasterHeight, kUnset);
    int x = 0;
    int band = 0;
    int colour = 0;
    while (i < data.size()) {
        char c = data[i];
        if (c == 0x1B) {
            image.valid = i + 1 < data.size() && data[i + 1] == '\\';
            return image;
        }
        int repeat = 1;
        if (c == '!') {
            ++i;
            number(repeat);
            ++image.repeats;
            if (i >= data.size()) {
                break;
            }
            // The repeated character takes the place of c, so the branches below treat it like an
            // unrepeated one.
            c = data[i];
        }
        if (c == '#') {
            ++i;
            numbers(n);
            // Five numbers with 2 in second place define a register: "#5;2;100;0;50" stores
            // 0xFF0080 in register 5. Either form, long or short, also selects it.
            if (n.size() == 5 && n[1] == 2) {
                image.registers[n[0]] = static_cast<std::uint32_t>(
                    PercentTo8(n[2]) << 16 | PercentTo8(n[3]) << 8 | PercentTo8(n[4]));
            }
            colour = n[0];
            // numbers() already stopped on the next unread character; the ++i at the bottom would
            // skip it.
            continue;
        }
        if (c == '$') {
            // Going back to the left edge without changing band lets another colour be laid over
            // the same six rows.
            x = 0;
        } else if (c == '-') {
            x = 0;
            ++band;
        } else if (c >= '?' && c <= '~') {
            // Six bits, the lowest being the top row: 'A' is 65 - 63 = 2, which sets only the
            // band's second row.
            int bits = c - '?';
            std::uint32_t rgb = image.registers.count(colour) ? image.registers[colour] : kUnset;
            for (int r = 0; r < repeat; ++r, ++x) {
                for (int k = 0; k < 6; ++k) {
                    if ((bits >> k & 1) == 0) {
                        // A clear bit leaves the pixel alone, keeping what an earlier colour pass
                        // painted there.
                        continue;
                    }
                    int y = band * 6 + k;
                    image.width = std::max(image.width, x + 1);
                    image.height = std::max(image.height, y + 1);
                    // Without the x check, an overlong run would spill into the next row of the
                    // buffer.
                    if (x < image.rasterWidth && y < image.rasterHeight) {
                        image.pixels[static_cast<std::size_t>(y) * image.rasterWidth + x] = rgb;
                    }
                }
            }
        }
        ++i;
    }
    return image;
}

// Kitty's images as a terminal keeps them: transmitted (a=T, chunked with
// m=1), placed (c x r cells at the cursor of the first chunk), deleted.
struct KittyImage {
    int width = 0;
    int height = 0;
    int columns = 0;
    int rows = 0;
    int placement = 0;
    std::vector<std::uint8_t> rgb;
    bool quiet = false;       // q=2
    bool cursorStays = false; // C=1
};

class KittyTerminal {
  public:
    // One command's body: the text between ESC _ and ESC \ .
    void command(std::string_view body) {
        ++commands_;
        if (body.empty() || body[0] != 'G') {
            return;
        }
        std::size_t semicolon = body.find(';');
        // The length is semicolon - 1 because the keys start after the G: in "Gi=1;AB" the
        // semicolon is at 4, giving "i=1".
        std::string_view keys = body.substr(
            1, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - 1);
        std::string_view payload =
            semicolon == std::string_view::npos ? std::string_view{} : body.substr(semicolon + 1);
        std::map<std::string, std::string> k;
        std::size_t start = 0;
        while (start < keys.size()) {
            std::size_t end = keys.find(',', start);
            if (end == std::string_view::npos) {
                end = keys.size();
            }
            std::string_view pair = keys.substr(start, end - start);
            std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos) {
                k[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
            }
            start = end + 1;
        }
        // Measured in encoded characters, before base64 decoding.
        longestChunk_ = std::max(longestChunk_, payload.size());
        // During an upload every G command counts as a further chunk, and only its m key is read;
        // a missing m ends the upload.
        if (uploading_) {
            data_ += payload;
            if (k["m"] != "1") {
                uploading_ = false;
                finish();
            }
            return;
        }
        std::string action = k.count("a") ? k["a"] : "t";
        if (action == "d") {
            if (k["d"] == "I" || k["d"] == "i") {
                images_.erase(std::stoi(k["i"]));
            } else if (k["d"] == "a" || k["d"] == "A" || k["d"].empty()) {
                images_.clear();
            }
            return;
        }
        if (action != "T" || !k.count("i")) {
            return;
        }
        // Size, placement and id come from the first chunk, so its keys are kept for finish().
        keys_ = k;
        data_ = std::string(payload);
        uploading_ = k["m"] == "1";
        if (!uploading_) {
            finish();
        }
    }

    const std::map<int, KittyImage>& images() const { return images_; }
    std::size_t longestChunk() const { return longestChunk_; }
    int errors() const { return errors_; }

  private:
    static int Digit(char c) {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

    void finish() {
        std::vector<std::uint8_t> bytes;
        std::uint32_t bits = 0;
        int count = 0;
        for (char c : data_) {
            int d = Digit(c);
            // Padding '=' and other characters outside the alphabet are skipped.
            if (d < 0) {
                continue;
            }
            bits = bits << 6 | static_cast<std::uint32_t>(d);
            count += 6;
            if (count >= 8) {
                count -= 8;
                // For "TW", 19 << 6 | 22 = 1238 with 12 bits held; shifting right by 4 gives 77,
                // and 4 bits wait for the next digit. Older bits above the byte are cut off by the
                // cast.
                bytes.push_back(static_cast<std::uint8_t>(bits >> count));
            }
        }
        KittyImage image;
        image.width = std::stoi(keys_["s"]);
        image.height = std::stoi(keys_["v"]);
        image.columns = keys_.count("c") ? std::stoi(keys_["c"]) : 0;
        image.rows = keys_.count("r") ? std::stoi(keys_["r"]) : 0;
        image.placement = keys_.count("p") ? std::stoi(keys_["p"]) : 0;
        image.quiet = keys_["q"] == "2";
        image.cursorStays = keys_["C"] == "1";
        // Sized before inflating, since uncompress needs the capacity; size then returns the real
        // length, which must match exactly.
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        if (keys_["o"] == "z") {
            uLongf size = static_cast<uLongf>(image.rgb.size());
            if (uncompress(image.rgb.data(), &size, bytes.data(),
                           static_cast<uLong>(bytes.size())) != Z_OK ||
                size != image.rgb.size()) {
                ++errors_;
                // Returning before the store leaves any earlier image with this id in place.
                return;
            }
        } else if (bytes.size() == image.rgb.size()) {
            image.rgb = bytes;
        } else {
            ++errors_;
            return;
        }
        images_[std::stoi(keys_["i"])] = image;
    }

    std::map<int, KittyImage> images_;
    std::map<std::string, std::string> keys_;
    std::string data_;
    bool uploading_ = false;
    std::size_t longestChunk_ = 0;
    int commands_ = 0;
    int errors_ = 0;
};

} // namespace testing_tty
