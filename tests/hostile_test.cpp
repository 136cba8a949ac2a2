// Hostile input: malformed and extreme files, every prefix of a good one,
// and paths that are not pictures, each through the reader and through the
// whole program. A file that does not read must give the read error and
// exit code 1 with the screen untouched; one that reads must be drawn at
// any offset and factor without a read outside its buffer, and viewed and
// left with the machine as it was found.
#include "hostile_cases.h"
#include "owned_picture.h"
#include "program_run.h"

#include "convert/convert.h"
#include "mode13/mode13.h"
#include "pcx/dcx.h"
#include "viewer/showpcx.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace testing_pcx;
using platform::CharacterKey;
using platform::ExtendedKey;

namespace {

const std::string kHostileDir = std::string(VISTELO_TEST_DATA) + "/hostile";

// A walk over the picture: every move, the factor up to 10 and back, Esc.
std::vector<platform::Key> Tour() {
    std::vector<platform::Key> keys{ExtendedKey(0x4D), ExtendedKey(0x74), ExtendedKey(0x50),
                                    ExtendedKey(0x51)};
    for (int i = 0; i < 9; ++i) {
        keys.push_back(CharacterKey('-'));
    }
    keys.insert(keys.end(), {ExtendedKey(0x4D), ExtendedKey(0x51), ExtendedKey(0x48),
                             ExtendedKey(0x49), ExtendedKey(0x4B), ExtendedKey(0x73)});
    for (int i = 0; i < 9; ++i) {
        keys.push_back(CharacterKey('+'));
    }
    keys.push_back(ExtendedKey(0x47));
    keys.push_back(platform::kEscKey);
    return keys;
}

std::int16_t Clamp16(int v) {
    return static_cast<std::int16_t>(std::clamp(v, 0, 32767));
}

void FillFrame() {
    for (int i = 0; i < kFrameSize; ++i) {
        pDoubleBuffer[i] = static_cast<byte>(i * 7 + i / 320);
    }
}

// Draws the picture at offsets around its origin and its far edges and at
// factors 1 to 10. Both forms of the drawing must leave the same frame;
// the sanitizer build catches any read outside the buffer.
void DrawEverywhere(const TPCX* pcx) {
    InitMode13();
    const int w = PCXWidth(pcx);
    const int h = PCXHeight(pcx);
    const int lefts[] = {0, 1, w - 320, w - 1, w, 32767};
    const int tops[] = {0, 1, h - 200, h - 1, 32767};
    static byte fast[kFrameSize];
    for (int left : lefts) {
        for (int top : tops) {
            for (int zoom : {1, 2, 3, 10}) {
                SCOPED_TRACE(::testing::Message() << "left " << Clamp16(left) << " top "
                                                  << Clamp16(top) << " zoom " << zoom);
                FillFrame();
                ShowPCX(pcx, Clamp16(left), Clamp16(top), static_cast<std::int16_t>(zoom));
                std::memcpy(fast, pDoubleBuffer, kFrameSize);
                FillFrame();
                ShowPCXPerPixel(pcx, Clamp16(left), Clamp16(top), static_cast<std::int16_t>(zoom));
                ASSERT_EQ(std::memcmp(fast, pDoubleBuffer, kFrameSize), 0);
            }
        }
    }
    RestoreOldVideoMode();
}

void ExpectOutcome(const TPCX* pcx, const Outcome& expected) {
    if (!expected.loads) {
        EXPECT_EQ(pcx, nullptr);
        return;
    }
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(PCXWidth(pcx), expected.width);
    EXPECT_EQ(PCXHeight(pcx), expected.height);
    EXPECT_EQ(PCXBufferSize(&pcx->header), expected.bufferSize);
    EXPECT_EQ(pcx->pal.count, expected.paletteCount);
}

long MaxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class HostileInput : public ProgramTest {
  protected:
    // The reader, the drawing and the program on one file.
    void CheckFile(const std::string& path, const Outcome& expected) {
        {
            Picture pcx(LoadPCX(path.c_str()));
            ExpectOutcome(pcx.get(), expected);
            if (pcx) {
                ConvertPCX(pcx.get()); // as the viewer does before it draws
                DrawEverywhere(pcx.get());
            }
        }
        EXPECT_EQ(platform::BlocksInUse(), 0);
        ProgramRun run = Run({path}, Tour());
        if (expected.loads) {
            ExpectViewedAndLeft(run);
        } else {
            ExpectReadError(run);
        }
    }
};

TEST_F(HostileInput, MalformedAndExtremeFiles) {
    const long residentBefore = MaxResidentKb();
    for (const HostileFile& c : HostileFiles()) {
        SCOPED_TRACE(c.name);
        CheckFile(WriteTemp("hostile.pcx", c.file), c.expected);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // Claims of up to 2 GB over a few bytes fail as soon as the data ends:
    // the buffer is obtained but never touched, so it never becomes
    // resident. (AddressSanitizer writes its own shadow of such a block.)
    EXPECT_LT(MaxResidentKb() - residentBefore, 100 * 1024);
#else
    (void)residentBefore;
#endif
}

TEST_F(HostileInput, EveryPrefixOfAGoodFile) {
    // 13 pixels a line in 14 bytes: literals, runs, runs of values with the
    // top bits set, a run across a line end; then a whole palette.
    Bytes pixels;
    for (int i = 0; i < 14 * 7; ++i) {
        pixels.push_back(static_cast<std::uint8_t>(i % 9 < 4 ? 0xC7 : i * 13));
    }
    const Bytes data = Encode(pixels);
    const Bytes good = Concat({Header(13, 7, 14), data, Palette()});
    const std::size_t dataEnd = 128 + data.size();
    for (std::size_t n = 0; n <= good.size(); ++n) {
        SCOPED_TRACE(n);
        Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < dataEnd) {
            EXPECT_EQ(Decode(prefix), nullptr);
            ExpectReadError(Run({WriteTemp("prefix.pcx", prefix)}));
            continue;
        }
        {
            Picture pcx(Decode(prefix));
            ASSERT_NE(pcx, nullptr);
            EXPECT_EQ(Bytes(pcx->pbits, pcx->pbits + pixels.size()), pixels);
            const int afterMarker = static_cast<int>(n - dataEnd) - 1;
            EXPECT_EQ(pcx->pal.count, afterMarker < 0 ? kGreyRamp : std::min(afterMarker / 3, 256));
        }
        if (n == dataEnd || n == dataEnd + 1 || n == dataEnd + 5 || n == good.size()) {
            ExpectViewedAndLeft(Run({WriteTemp("prefix.pcx", prefix)}, Tour()));
        }
    }
}

// DCX files whose tables point anywhere: each page is read from its offset
// and judged on its own; the program views the first that reads, and says
// nothing but one line for each page it left out; with none, the file is
// unreadable.
TEST_F(HostileInput, DcxFilesWithHostileTables) {
    for (const HostileDcxFile& c : HostileDcxFiles()) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTemp("hostile.dcx", c.file);
        TDCXPages pages;
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(ReadDCXPages(&pages, fp));
        std::fclose(fp);
        ASSERT_EQ(pages.count, static_cast<std::int16_t>(c.pages.size()));
        bool anyLoads = false;
        std::set<std::uint32_t> drawn;
        for (std::size_t k = 0; k < c.pages.size(); ++k) {
            SCOPED_TRACE(k + 1);
            Picture pcx(LoadDCXPage(path.c_str(), pages.offsets[k]));
            ExpectOutcome(pcx.get(), c.pages[k]);
            anyLoads = anyLoads || c.pages[k].loads;
            if (pcx && drawn.insert(pages.offsets[k]).second) {
                ConvertPCX(pcx.get());
                DrawEverywhere(pcx.get());
            }
        }
        EXPECT_EQ(platform::BlocksInUse(), 0);
        ::testing::internal::CaptureStderr();
        ProgramRun run = Run({path}, Tour());
        const std::string errors = ::testing::internal::GetCapturedStderr();
        if (anyLoads) {
            ExpectViewedAndLeft(run);
        } else {
            ExpectReadError(run);
        }
        // Only pages that do not read are reported, each by its number and
        // the reason; with none read, the file's own reason comes last.
        std::size_t from = 0;
        for (std::size_t end; (end = errors.find('\n', from)) != std::string::npos;
             from = end + 1) {
            const std::string line = errors.substr(from, end - from);
            if (!anyLoads && end + 1 == errors.size()) {
                EXPECT_EQ(line.rfind("vistelo: " + path + ": ", 0), 0u) << line;
                EXPECT_GT(line.size(), path.size() + 12) << line;
                from = end + 1;
                break;
            }
            const std::string prefix = "vistelo: " + path + " #";
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            const int page = std::stoi(line.substr(prefix.size()));
            ASSERT_GE(page, 1);
            ASSERT_LE(page, static_cast<int>(c.pages.size()));
            EXPECT_FALSE(c.pages[static_cast<std::size_t>(page) - 1].loads) << line;
            const std::string reason = line.substr(line.find(':', prefix.size()));
            EXPECT_NE(reason, ": Erro na leitura do arquivo.");
            EXPECT_GT(reason.size(), 10u) << line;
        }
        EXPECT_EQ(from, errors.size());
    }
}

// Files from other projects' test suites that are malformed on purpose
// (origins in tests/data/SOURCES.md), and every input the fuzzer ever
// failed on (tests/data/hostile/), each with the outcome it must give.
TEST_F(HostileInput, MalformedFilesOnDisk) {
    const std::string data = VISTELO_TEST_DATA;
    const std::map<std::string, Outcome> expected = {
        // BytesPerLine 0: a buffer of no size.
        {data + "/python-pillow-ossfuzz-4836216264589312.pcx", kNothing},
        // 7488 bytes called for, 553 there.
        {data + "/python-pillow-pcx_overrun.pcx", kNothing},
        // 256 pixels wide in lines of 2 bytes x 2 planes: refused.
        {data + "/python-pillow-pcx_overrun2.pcx", kNothing},
    };
    for (const auto& [path, outcome] : expected) {
        SCOPED_TRACE(path);
        CheckFile(path, outcome);
    }
    if (std::filesystem::is_directory(kHostileDir)) {
        for (const auto& entry : std::filesystem::directory_iterator(kHostileDir)) {
            if (entry.path().extension() == ".pcx") {
                EXPECT_TRUE(expected.count(entry.path().string()))
                    << entry.path() << " has no expected outcome";
            }
        }
    }
}

// Paths that name no readable file.
TEST_F(HostileInput, PathsThatAreNotPictures) {
    const std::string missing = std::string(::testing::TempDir()) + "no-such-picture.pcx";
    std::filesystem::remove(missing);
    const std::string paths[] = {
        missing,
        "",
        ::testing::TempDir(), // a directory: opens, every read fails
        "/dev/null",          // opens, ends at once
        "/proc/self/mem",     // opens, reading address 0 fails
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LoadPCX(path.c_str()), nullptr);
        if (path != ::testing::TempDir()) { // the program shows a folder's pictures
            ExpectReadError(Run({path}));
        }
    }
}

// A file the user may not read. Root reads any file whatever its mode, so
// as root the program runs in a child process that has become nobody.
TEST_F(HostileInput, UnreadableFile) {
    const std::string path =
        WriteTemp("unreadable.pcx", Concat({Header(2, 1, 2), Bytes{5, 6}, Palette()}));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    if (geteuid() != 0) {
        ExpectReadError(Run({path}));
        return;
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(77);
        }
        dup2(out[1], STDOUT_FILENO);
        ProgramRun run = Run({path});
        std::fputs(run.output.c_str(), stdout);
        std::fflush(stdout);
        bool untouched = run.timesOpened == 0 && run.videoMode == 3 && run.blocksInUse == 0;
        _exit(untouched ? run.exitCode : 99);
    }
    close(out[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "cannot become nobody to be refused the file";
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output, "Erro na leitura do arquivo.\n");
}

} // namespace
