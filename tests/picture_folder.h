// A fresh folder of test pictures, removed again at the end of the test,
// and pictures that tell apart which one is on the screen.
#pragma once

#include "pcx_bytes.h"

#include "emulated_pc/vga.h"

#include <filesystem>
#include <string>

namespace testing_pcx {

class PictureFolder {
  public:
    PictureFolder() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ =
            std::filesystem::path(::testing::TempDir()) /
            ("vistelo-" + std::to_string(getpid()) + "-" + (test ? test->name() : "") + "-folder");
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~PictureFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    std::string path() const { return path_.string(); }

    // Writes a file into the folder (or a folder below it); returns its path.
    std::string add(const std::string& name, const Bytes& bytes) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::FILE* fp = std::fopen(file.c_str(), "wb");
        if (!bytes.empty()) {
            std::fwrite(bytes.data(), 1, bytes.size(), fp);
        }
        std::fclose(fp);
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

// Picture number `k`: pixel (x, y) has value 1 + (x + 3y) % 250, and value
// v has the colour (v, 40k, 255 - v), so that every picture, and every
// offset and factor of it, gives another screen.
inline std::uint8_t NumberedPixel(int x, int y) {
    return static_cast<std::uint8_t>(1 + (x + 3 * y) % 250);
}

inline Bytes NumberedPicture(int k, int width = 400, int height = 300) {
    Bytes pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * width + x] = NumberedPixel(x, y);
        }
    }
    Bytes palette{12};
    for (int v = 0; v < 256; ++v) {
        palette.push_back(static_cast<std::uint8_t>(v));
        palette.push_back(static_cast<std::uint8_t>(40 * k));
        palette.push_back(static_cast<std::uint8_t>(255 - v));
    }
    return Concat({Header(width, height, width), Encode(pixels), palette});
}

// The colour the screen shows for picture k's pixel (x, y) at full
// brightness: its 8-bit palette components brought to the DAC's 6 bits.
inline std::uint32_t NumberedColour(int k, int x, int y) {
    int v = NumberedPixel(x, y);
    auto six = [](int c) { return std::uint32_t{platform::Expand6To8(static_cast<byte>(c >> 2))}; };
    return six(v) << 16 | six(40 * k) << 8 | six(255 - v);
}

} // namespace testing_pcx
