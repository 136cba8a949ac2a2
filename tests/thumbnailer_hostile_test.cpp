// The hostile files through the built thumbnailer, as the desktop runs it:
// a file that reads as a picture gives a PNG of its size and exit code 0,
// any other gives one line on standard error, exit code 1 and no output at
// all. Nothing is ever left behind in the output's folder but the PNG.
#include "failure_cases.h"
#include "hostile_cases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace testing_pcx;
namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Result {
    int exitCode = -1;
    std::string errors; // standard error
};

// Runs the thumbnailer with `args`, standard error into a file.
Result Thumbnail(const std::vector<std::string>& args, const fs::path& scratch) {
    const fs::path errors = scratch / "stderr.txt";
    std::vector<char*> argv{const_cast<char*>(VISTELO_THUMBNAILER)};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, VISTELO_THUMBNAILER, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errors);
    r.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(errors);
    return r;
}

// The width and height of a PNG, or 0 x 0 when it is none.
std::pair<int, int> PngSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[24] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    if (!in || std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) {
        return {0, 0};
    }
    auto be32 = [&](int at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
    return {be32(16), be32(20)};
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ThumbnailerHostile : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) /
               ("thumbnailer-hostile-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "out");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path Write(const Bytes& file) {
        const fs::path path = root / "in.pcx";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        return path;
    }

    // One run on `input`: a PNG of `width` x `height` (fitted to `size`),
    // or when width is 0 the failure with nothing left behind.
    void Expect(const std::string& input, int size, int width, int height) {
        SCOPED_TRACE(testing::Message() << "-s " << size);
        const fs::path png = root / "out" / "thumb.png";
        fs::remove(png);
        const Result r = Thumbnail({"-s", std::to_string(size), input, png.string()}, root);
        if (width == 0) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
            // The reader's reason, not the bare read error.
            EXPECT_EQ(r.errors.rfind("vistelo-thumbnailer: " + input + ": ", 0), 0u) << r.errors;
            EXPECT_EQ(r.errors.find("Erro na leitura do arquivo."), std::string::npos) << r.errors;
            EXPECT_TRUE(FilesIn(root / "out").empty());
            return;
        }
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(r.errors, "");
        const int longest = std::max(width, height);
        if (size > 0 && longest > size) {
            width = std::max(1, (2 * width * size + longest) / (2 * longest));
            height = std::max(1, (2 * height * size + longest) / (2 * longest));
        }
        EXPECT_EQ(PngSize(png), std::make_pair(width, height));
        EXPECT_EQ(FilesIn(root / "out"), std::vector<std::string>{"thumb.png"});
    }

    fs::path root;
};

// What a picture from `at` on must give: a picture when the reader loads it
// and its header describes a picture of some size whose lines fill the
// buffer exactly.
std::pair<int, int> ExpectedSize(const Bytes& file, std::size_t at, const Outcome& expected) {
    if (!expected.loads || expected.width <= 0 || expected.height <= 0) {
        return {0, 0};
    }
    const Bytes::const_iterator h = file.begin() + static_cast<std::ptrdiff_t>(at);
    const std::int16_t bytesPerLine = static_cast<std::int16_t>(h[66] | (h[67] << 8));
    const std::int64_t lines = std::int64_t{bytesPerLine} * h[65] * expected.height;
    if (bytesPerLine <= 0 || lines != expected.bufferSize) {
        return {0, 0};
    }
    return {expected.width, expected.height};
}

std::pair<int, int> ExpectedSize(const HostileFile& c) {
    return ExpectedSize(c.file, 0, c.expected);
}

TEST_F(ThumbnailerHostile, EveryHostileFile) {
    for (const HostileFile& c : HostileFiles()) {
        SCOPED_TRACE(c.name);
        const fs::path in = Write(c.file);
        const auto [width, height] = ExpectedSize(c);
        for (int size : {0, 48}) {
            Expect(in.string(), size, width, height);
        }
    }
}

// A DCX file gives its first page that is a picture; a file with none,
// nothing.
TEST_F(ThumbnailerHostile, EveryHostileDcxFile) {
    for (const HostileDcxFile& c : HostileDcxFiles()) {
        SCOPED_TRACE(c.name);
        const fs::path in = Write(c.file);
        std::pair<int, int> size{0, 0};
        for (std::size_t k = 0; k < c.pages.size() && size.first == 0; ++k) {
            const std::size_t at = 4 + 4 * k;
            const std::uint32_t offset = c.file[at] | c.file[at + 1] << 8 | c.file[at + 2] << 16 |
                                         static_cast<std::uint32_t>(c.file[at + 3]) << 24;
            size = ExpectedSize(c.file, offset, c.pages[k]);
        }
        for (int s : {0, 48}) {
            Expect(in.string(), s, size.first, size.second);
        }
    }
}

TEST_F(ThumbnailerHostile, EveryPrefixOfAGoodFile) {
    Bytes pixels(40 * 9);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0xD0 : i / 3);
    }
    const Bytes whole = Concat({Header(40, 9, 40), Encode(pixels), Palette()});
    const std::size_t data = whole.size() - 769;
    for (std::size_t length = 0; length <= whole.size(); length += length < 140 ? 3 : 17) {
        SCOPED_TRACE(length);
        const fs::path in = Write(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        const bool complete = length >= data;
        Expect(in.string(), length % 2 == 0 ? 0 : 16, complete ? 40 : 0, complete ? 9 : 0);
    }
}

TEST_F(ThumbnailerHostile, InputsThatAreNoFile) {
    const fs::path fifo = root / "fifo.pcx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path good = Write(Concat({Header(4, 2, 4), Bytes(8, 1), Palette()}));
    const std::string inputs[] = {
        (root / "missing.pcx").string(),
        root.string(),                      // a folder
        fifo.string(),                      // would block a reader that opened it plainly
        "/dev/zero",                        // a device
        "file://" + good.string() + "%",    // a cut escape
        "file://" + good.string() + "%zz",  // not hexadecimal
        "file:///%00" + good.string(),      // an escaped NUL
        "file://elsewhere" + good.string(), // another host
        "http://example.org/picture.pcx",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        Expect(input, 32, 0, 0);
    }
    // The same file named every way the desktop names it.
    std::string escaped;
    for (char c : good.string()) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        escaped += c == '/' ? std::string("/") : std::string(hex);
    }
    for (const std::string& input : {good.string(), "file://" + good.string(),
                                     "file://localhost" + good.string(), "file://" + escaped}) {
        SCOPED_TRACE(input);
        Expect(input, 32, 4, 2);
    }
}

TEST_F(ThumbnailerHostile, OutputsThatCannotBeWritten) {
    const fs::path in = Write(Concat({Header(4, 2, 4), Bytes(8, 1), Palette()}));
    const std::string outputs[] = {
        (root / "no-such-folder" / "thumb.png").string(),
        (root / "out").string() + "/", // names a folder
    };
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        const Result r = Thumbnail({"-s", "8", in.string(), output}, root);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_TRUE(FilesIn(root / "out").empty());
    }
    // A failed run leaves an existing file as it was.
    const fs::path png = root / "out" / "thumb.png";
    std::ofstream(png) << "earlier";
    const fs::path bad = Write(Header(4, 2, 4));
    EXPECT_EQ(Thumbnail({"-s", "8", bad.string(), png.string()}, root).exitCode, 1);
    std::ifstream kept(png);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier");
    EXPECT_EQ(FilesIn(root / "out"), std::vector<std::string>{"thumb.png"});
}

TEST_F(ThumbnailerHostile, WrongUsage) {
    const fs::path in = Write(Concat({Header(4, 2, 4), Bytes(8, 1), Palette()}));
    const std::string out = (root / "out" / "t.png").string();
    const std::vector<std::string> usages[] = {
        {},
        {in.string()},
        {"-s", "-5", in.string(), out},
        {"-s", "big", in.string(), out},
        {"-s", "99999999999999999999", in.string(), out}, // past a long
        {"-s", in.string(), out},
        {in.string(), out, "extra"},
    };
    for (const auto& args : usages) {
        const Result r = Thumbnail(args, root);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.errors.rfind("Uso: vistelo-thumbnailer", 0), 0u) << r.errors;
        EXPECT_TRUE(FilesIn(root / "out").empty());
    }
    // "--" ends the options, and the two names follow.
    const Result r = Thumbnail({"--", in.string(), out}, root);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(FilesIn(root / "out"), std::vector<std::string>{"t.png"});
}

} // namespace

// Why a file is no picture, as the thumbnailer says it: one line, the
// reader's reason after the input's name, in the locale's language.
TEST_F(ThumbnailerHostile, EachFailureSaysWhyInTheLocalesLanguage) {
    struct Language {
        const char* lcAll;
        const char* language;
        bool english;
    };
    for (const Language& l :
         {Language{"C", nullptr, false}, Language{"C", "en", false},
          Language{"en_US.UTF-8", nullptr, true}, Language{"en_US.UTF-8", "pt", false}}) {
        SCOPED_TRACE(testing::Message() << l.lcAll << " " << (l.language ? l.language : ""));
        setenv("LC_ALL", l.lcAll, 1);
        if (l.language != nullptr) {
            setenv("LANGUAGE", l.language, 1);
        } else {
            unsetenv("LANGUAGE");
        }
        const fs::path png = root / "out" / "thumb.png";
        std::vector<testing_pcx::FileFailure> failures = testing_pcx::FileFailures();
        failures.push_back({"missing", {}, "arquivo não encontrado", "file not found"});
        for (const testing_pcx::FileFailure& f : failures) {
            SCOPED_TRACE(f.what);
            const std::string input =
                f.file.empty() ? (root / "missing.pcx").string() : Write(f.file).string();
            for (const char* size : {"0", "64"}) {
                const Result r = Thumbnail({"-s", size, input, png.string()}, root);
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.errors, "vistelo-thumbnailer: " + input + ": " +
                                        (l.english ? f.english : f.portuguese) + "\n");
                EXPECT_TRUE(FilesIn(root / "out").empty());
            }
        }
    }
    unsetenv("LANGUAGE");
    setenv("LC_ALL", "C", 1);
}
