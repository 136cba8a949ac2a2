// The file the viewer keeps its choices in between runs: where it lies,
// what a first run, a file that cannot be read or understood and a folder
// that cannot be written give, and the other displays' sections kept.
#include "host/settings_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::SettingsStore;
using Found = SettingsStore::Found;

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("vistelo-settings-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "config" / "vistelo" / "escolhas").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    void Write(const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Contents() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // What the store finds for `name`, and its text or error.
    Found Load(const std::string& name, std::string& said) {
        std::string text;
        std::string error;
        Found found = platform::SettingsFile(path)->load(name, text, error);
        said = found == Found::Unreadable ? error : text;
        return found;
    }
    // The files in the choices' folder besides the file itself.
    int OthersInFolder() const {
        int others = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
            others += entry.path().filename() != "escolhas" ? 1 : 0;
        }
        return others;
    }

    fs::path folder;
    std::string path;
};

TEST_F(SettingsFile, AFirstRunFindsNothingAndLeavesTheFileWithItsFolders) {
    std::string said;
    EXPECT_EQ(Load("janela", said), Found::Nothing);
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
    platform::SettingsFile(path)->save("janela", "modo=1024x768\n");
    EXPECT_EQ(Load("janela", said), Found::Text);
    EXPECT_EQ(said, "modo=1024x768\n");
    EXPECT_EQ(Load("terminal", said), Found::Nothing);
    EXPECT_EQ(OthersInFolder(), 0); // the temporary file was renamed
}

TEST_F(SettingsFile, EachDisplayKeepsItsOwnSection) {
    auto store = platform::SettingsFile(path);
    store->save("janela", "modo=1024x768\n");
    store->save("terminal", "modo=13h\n");
    store->save("janela", "modo=tela\n");
    std::string said;
    EXPECT_EQ(Load("janela", said), Found::Text);
    EXPECT_EQ(said, "modo=tela\n");
    EXPECT_EQ(Load("terminal", said), Found::Text);
    EXPECT_EQ(said, "modo=13h\n");
    EXPECT_EQ(Contents(), "# vistelo: o modo e o ajuste de cada tela, guardados ao sair\n"
                          "[janela]\nmodo=tela\n[terminal]\nmodo=13h\n");
}

// A file written by hand: comments, blank lines, CR LF and keys the
// viewer does not know are all read.
TEST_F(SettingsFile, AFileWrittenByHandIsRead) {
    Write("# mine\r\n\r\n[terminal]\r\nmodo=640x480\r\n\r\n[janela]\nmodo=13h\nnova=1\n");
    std::string said;
    EXPECT_EQ(Load("terminal", said), Found::Text);
    EXPECT_EQ(said, "modo=640x480\n");
    EXPECT_EQ(Load("janela", said), Found::Text);
    EXPECT_EQ(said, "modo=13h\nnova=1\n");
}

TEST_F(SettingsFile, AFileThatCannotBeUnderstoodSaysWhereAndIsReplacedOnSaving) {
    struct Case {
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"modo=13h\n", "não se entendem na linha 1"}, // no section
        {"[janela]\nmodo 13h\n", "não se entendem na linha 2"},
        {"[janela]\n=13h\n", "não se entendem na linha 2"},
        {"[]\n", "não se entendem na linha 1"},
        {std::string("[janela]\nmodo=1\0\n", 17), "não se entendem na linha 2"},
        {"\x89PNG\r\n\x1a\n", "não se entendem na linha 1"},
        {"[janela]\n" + std::string(70000, '#') + "\n", "passam de 64 KB"},
    };
    for (const Case& c : cases) {
        Write(c.bytes);
        std::string said;
        EXPECT_EQ(Load("janela", said), Found::Unreadable) << c.reason;
        EXPECT_EQ(said, path + ": as escolhas guardadas " + c.reason + "; começando sem elas");
        platform::SettingsFile(path)->save("janela", "modo=13h\n");
        EXPECT_EQ(Load("janela", said), Found::Text) << c.reason;
        EXPECT_EQ(said, "modo=13h\n");
    }
}

TEST_F(SettingsFile, AFileThatCannotBeReadSaysWhy) {
    fs::create_directories(path); // a folder where the file should be
    std::string said;
    EXPECT_EQ(Load("janela", said), Found::Unreadable);
    EXPECT_EQ(said, path + ": as escolhas guardadas não podem ser lidas (" + std::strerror(EISDIR) +
                        "); começando sem elas");
}

// The choices are let go: nothing is thrown, nothing is left behind.
TEST_F(SettingsFile, AFolderThatCannotBeWrittenLetsTheChoicesGo) {
    // A plain file where the folders should be: neither the folder nor a
    // temporary file beside the choices can be made.
    std::ofstream(folder / "config") << "not a folder";
    platform::SettingsFile(path)->save("janela", "modo=13h\n");
    std::string said;
    EXPECT_EQ(Load("janela", said), Found::Nothing); // no folder: no file
    EXPECT_EQ(fs::file_size(folder / "config"), 12u);
    // A folder where the file should be: the temporary file is made and
    // written, but cannot take the folder's place, so it goes.
    fs::remove(folder / "config");
    fs::create_directories(path + "/inside");
    platform::SettingsFile(path)->save("janela", "modo=13h\n");
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(OthersInFolder(), 0);
}

TEST(SettingsFilePath, FollowsXdgConfigHomeElseTheHomesConfigFolder) {
    struct Case {
        const char* config; // null: unset
        const char* home;
        std::string path;
    };
    const Case cases[] = {
        {"/c", "/h", "/c/vistelo/escolhas"},
        {nullptr, "/h", "/h/.config/vistelo/escolhas"},
        {"", "/h", "/h/.config/vistelo/escolhas"},
        {"relative", "/h", "/h/.config/vistelo/escolhas"}, // not absolute: ignored
    };
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string savedConfig = config != nullptr ? config : "";
    std::string savedHome = home != nullptr ? home : "";
    for (const Case& c : cases) {
        if (c.config != nullptr) {
            setenv("XDG_CONFIG_HOME", c.config, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        setenv("HOME", c.home, 1);
        EXPECT_EQ(platform::SettingsFilePath(), c.path) << (c.config ? c.config : "unset");
    }
    if (config != nullptr) {
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
