// The list of pictures the command line names: the file manager's order
// of names, what a folder contributes, and what is left out and said so.
#include "dcx_bytes.h"
#include "emulated_pc.h"
#include "picture_folder.h"

#include "messages/messages.h"
#include "pcx/dcx.h"
#include "pcx/pcx.h"
#include "pcx/read_failure.h"
#include "viewer/name_order.h"
#include "viewer/picture_list.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using testing_pcx::Bytes;
using testing_pcx::Concat;
using testing_pcx::Dcx;
using testing_pcx::DcxOffsets;
using testing_pcx::DcxTable;
using testing_pcx::NumberedPicture;
using testing_pcx::PictureFolder;

TEST(NameOrder, AsAFileManagerSortsNames) {
    // Each pair in the order it is shown in.
    const std::pair<const char*, const char*> inOrder[] = {
        {"a.pcx", "B.PCX"},                 // case does not count
        {"B.PCX", "c.pcx"},                 //
        {"pic2.pcx", "pic10.pcx"},          // numbers as numbers
        {"pic9.pcx", "pic10.pcx"},          //
        {"pic10.pcx", "pic100.pcx"},        //
        {"pic007.pcx", "pic8.pcx"},         // leading zeros do not count
        {"a1b2.pcx", "a1b10.pcx"},          // every number in the name
        {"wall.pcx", "wall2.pcx"},          // a name before its longer forms
        {"x 2.pcx", "x 10.pcx"},            //
        {"IMG_9.PCX", "img_10.pcx"},        //
        {"99.pcx", "100.pcx"},              //
        {"z.pcx", "\xc3\xa9t\xc3\xa9.pcx"}, // other bytes after ASCII letters
    };
    for (auto [first, second] : inOrder) {
        SCOPED_TRACE(std::string(first) + " < " + second);
        EXPECT_LT(CompareNames(first, second), 0);
        EXPECT_GT(CompareNames(second, first), 0);
    }
    // Names alike but for case or zeros still get one fixed order.
    for (auto [a, b] : {std::pair{"A.pcx", "a.pcx"}, std::pair{"pic01.pcx", "pic1.pcx"}}) {
        EXPECT_NE(CompareNames(a, b), 0);
        EXPECT_EQ(CompareNames(a, b) < 0, CompareNames(b, a) > 0);
    }
    EXPECT_EQ(CompareNames("same.pcx", "same.pcx"), 0);
}

class PictureList : public EmulatedPc {
  protected:
    void TearDown() override {
        FreePictureList(&list);
        EXPECT_EQ(platform::BlocksInUse(), 0);
        EmulatedPc::TearDown();
    }

    // Adds the names, returning what went to standard error.
    std::string Add(const std::vector<std::string>& names) {
        ::testing::internal::CaptureStderr();
        for (const std::string& name : names) {
            EXPECT_TRUE(AddToPictureList(&list, name.c_str()));
        }
        return ::testing::internal::GetCapturedStderr();
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < PictureCount(&list); ++i) {
            names.push_back(PictureName(&list, i));
        }
        return names;
    }

    TPictureList list{};
    PictureFolder folder;
};

TEST_F(PictureList, AFolderGivesItsPcxFilesInNameOrder) {
    const Bytes picture = NumberedPicture(0, 2, 2);
    for (const char* name : {"pic10.pcx", "pic2.pcx", "B.PCX", "a.pcx", "c.Pcx", "pic1.pcx"}) {
        folder.add(name, picture);
    }
    // Not pictures of this folder: other extensions, a folder, what is in
    // it, hidden files, a name that only contains ".pcx".
    folder.add("notes.txt", picture);
    folder.add("pcx", picture);
    folder.add("a.pcx.bak", picture);
    folder.add("sub.pcx/inner.pcx", picture);
    folder.add(".hidden.pcx", picture);
    EXPECT_EQ(Add({folder.path()}), "");
    std::string in = folder.path() + "/";
    EXPECT_EQ(Names(),
              (std::vector<std::string>{in + "a.pcx", in + "B.PCX", in + "c.Pcx", in + "pic1.pcx",
                                        in + "pic2.pcx", in + "pic10.pcx"}));
}

TEST_F(PictureList, NamesKeepTheCommandLineOrderAFolderItsPlace) {
    const Bytes picture = NumberedPicture(0, 2, 2);
    std::string z = folder.add("z.pcx", picture);
    std::string a = folder.add("a.pcx", picture);
    std::string two = folder.add("sub/2.pcx", picture);
    std::string one = folder.add("sub/1.PCX", picture);
    // A folder named with slashes after it is listed as one name.
    EXPECT_EQ(Add({z, folder.path() + "/sub//", a, z}), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{z, one, two, a, z}));
}

TEST_F(PictureList, WhatCannotBeReadIsReportedAndLeftOut) {
    std::string good = folder.add("good.pcx", NumberedPicture(0, 2, 2));
    folder.add("short.pcx", Bytes(100, 10));           // no whole header
    folder.add("empty.pcx", NumberedPicture(0, 2, 0)); // a header with no pixels
    std::string missing = folder.path() + "/missing.pcx";
    std::string errors = Add({missing, folder.path(), "/dev/null"});
    std::string in = folder.path() + "/";
    EXPECT_EQ(errors, "vistelo: " + missing + ": arquivo não encontrado\n" + "vistelo: " + in +
                          "empty.pcx: o tamanho da imagem não é positivo: 2 x 0, BytesPerLine 2, "
                          "NPlanes 1\n" +
                          "vistelo: " + in +
                          "short.pcx: o cabeçalho está incompleto: 100 de 128 "
                          "bytes\n" +
                          "vistelo: /dev/null: o cabeçalho está incompleto: 0 de 128 bytes\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{good}));
}

TEST_F(PictureList, AFolderWithoutPicturesAddsNothingAndSaysSo) {
    folder.add("readme.txt", Bytes(10, 1));
    folder.add("textures/wall.pcx", NumberedPicture(0, 2, 2)); // never looked into
    EXPECT_EQ(Add({folder.path()}),
              "vistelo: " + folder.path() + ": a pasta não tem arquivos PCX nem DCX\n");
    EXPECT_EQ(PictureCount(&list), 0);
}

// Root reads any folder whatever its mode, so as root the listing runs in
// a child process that has become nobody.
TEST_F(PictureList, AFolderThatCannotBeReadIsReported) {
    folder.add("locked/a.pcx", NumberedPicture(0, 2, 2));
    std::string locked = folder.path() + "/locked";
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const std::string expected = "vistelo: " + locked + ": sem permissão para ler o arquivo\n";
    if (geteuid() != 0) {
        EXPECT_EQ(Add({locked}), expected);
        EXPECT_EQ(PictureCount(&list), 0);
        return;
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(77);
        }
        bool right = Add({locked}) == expected && PictureCount(&list) == 0;
        _exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "cannot become nobody to be refused the folder";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// However many names, the list is two blocks: names, and places in them.
TEST_F(PictureList, ThousandsOfNamesInTwoBlocks) {
    const Bytes picture = NumberedPicture(0, 1, 1);
    for (int i = 0; i < 2000; ++i) {
        folder.add("texture " + std::to_string(i) + ".pcx", picture);
    }
    EXPECT_EQ(Add({folder.path()}), "");
    ASSERT_EQ(PictureCount(&list), 2000);
    EXPECT_EQ(platform::BlocksInUse(), 2);
    for (int i = 0; i < 2000; i += 250) {
        EXPECT_EQ(PictureName(&list, i), folder.path() + "/texture " + std::to_string(i) + ".pcx");
    }
    RemovePicture(&list, 0);
    EXPECT_EQ(PictureName(&list, 0), folder.path() + "/texture 1.pcx");
    EXPECT_EQ(PictureCount(&list), 1999);
}

TEST_F(PictureList, RunningOutOfMemoryIsReported) {
    const Bytes picture = NumberedPicture(0, 1, 1);
    for (int i = 0; i < 100; ++i) {
        folder.add(std::to_string(i) + ".pcx", picture);
    }
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        FreePictureList(&list);
        platform::FailAllocation(n);
        // The places grow once past 64 names, the text once past 4 KiB.
        bool added = AddToPictureList(&list, folder.path().c_str());
        EXPECT_EQ(added, n >= platform::AllocationsMade());
        EXPECT_LE(platform::BlocksInUse(), 2);
    }
    platform::FailAllocation(-1);
}

// A DCX file stands for its readable pages, one place each, in the table's
// order: its name, where the page starts, and its number.
TEST_F(PictureList, ADcxFileGivesAPlaceForEachReadablePage) {
    const Bytes picture = NumberedPicture(0, 2, 2);
    folder.add("a.pcx", picture);
    std::vector<std::uint32_t> at = DcxOffsets({picture, picture, picture});
    // Pages 1, 2 and 4 read; 3 starts past the end of the file.
    folder.add("b.dcx", Concat({DcxTable({at[0] + 4, at[2] + 4, 100000, at[1] + 4}), picture,
                                picture, picture}));
    folder.add("C.DCX", Dcx({picture})); // one page: no number
    folder.add("notes.dcx.txt", Dcx({picture}));
    std::string errors = Add({folder.path()});
    std::string in = folder.path() + "/";
    EXPECT_EQ(errors, "vistelo: " + in + "b.dcx #3: o cabeçalho está incompleto: 0 de 128 bytes\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{in + "a.pcx", in + "b.dcx", in + "b.dcx",
                                                 in + "b.dcx", in + "C.DCX"}));
    std::vector<std::pair<std::uint32_t, int>> places;
    for (std::int32_t i = 0; i < PictureCount(&list); ++i) {
        places.emplace_back(PictureOffset(&list, i), PicturePage(&list, i));
    }
    EXPECT_EQ(places, (std::vector<std::pair<std::uint32_t, int>>{
                          {0, 0}, {at[0] + 4, 1}, {at[2] + 4, 2}, {at[1] + 4, 4}, {12, 0}}));
    // Named on the command line, among others, in any case of its name.
    FreePictureList(&list);
    InitPictureList(&list);
    EXPECT_EQ(Add({in + "C.DCX", in + "b.dcx", in + "a.pcx"}),
              "vistelo: " + in + "b.dcx #3: o cabeçalho está incompleto: 0 de 128 bytes\n");
    EXPECT_EQ(PictureCount(&list), 5);
    EXPECT_EQ(PicturePage(&list, 3), 4);
}

// The pages' headers are read a window of 4 KiB at a time, in the file's
// order: a header that runs past the window's end is read whole, its first
// bytes from the window (page 2 reads, where page 1 at the window's start
// is too wide for its lines) and the rest from the file (page 3's BytesPerLine of 0,
// past the end, gives no picture).
TEST_F(PictureList, AHeaderAcrossTheWindowsEndIsReadWhole) {
    const Bytes picture = NumberedPicture(0, 2, 2);
    Bytes tooWide = picture;
    tooWide[8] = 0xFF; // XMax
    Bytes noLines = picture;
    noLines[66] = 0;
    noLines[67] = 0;
    const std::uint32_t first = 4 + 4 * 4;
    const std::uint32_t second = first + 4096 - 60;
    const std::uint32_t third = second + 4096 - 40;
    Bytes file = DcxTable({first, second, third});
    const std::vector<std::pair<std::uint32_t, const Bytes*>> pages = {
        {first, &tooWide}, {second, &picture}, {third, &noLines}};
    for (const auto& [at, page] : pages) {
        file.resize(at, 7);
        file.insert(file.end(), page->begin(), page->end());
    }
    const std::string fax = folder.add("fax.dcx", file);
    std::string expected;
    for (const auto& [at, number] : {std::pair{first, 1}, std::pair{third, 3}}) {
        FreePCX(LoadDCXPage(fax.c_str(), at));
        char reason[256];
        PCXFailureText(LastPCXFailure(), reason, sizeof reason);
        expected += "vistelo: " + fax + " #" + std::to_string(number) + ": " + reason + "\n";
    }
    EXPECT_EQ(Add({fax}), expected);
    ASSERT_EQ(PictureCount(&list), 1);
    EXPECT_EQ(PictureOffset(&list, 0), second);
}

// The list holds names and offsets, never pages: a DCX file of 1023 pages
// is one name and 1023 places, in the same two blocks.
TEST_F(PictureList, AThousandPagesInTwoBlocks) {
    const Bytes picture = NumberedPicture(0, 1, 1);
    std::vector<std::uint32_t> offsets(1023, 4 + 4 * 1024);
    std::string fax = folder.add("fax.dcx", Concat({DcxTable(offsets), picture}));
    folder.add("after.pcx", picture);
    EXPECT_EQ(Add({fax, folder.path()}), "");
    ASSERT_EQ(PictureCount(&list), 1023 + 1 + 1023); // named, then in its folder
    EXPECT_EQ(platform::BlocksInUse(), 2);
    EXPECT_EQ(PictureName(&list, 1022), fax);
    EXPECT_EQ(PicturePage(&list, 1022), 1023);
    EXPECT_EQ(PictureName(&list, 1023), folder.path() + "/after.pcx");
    EXPECT_EQ(PictureName(&list, 1024), fax);
    EXPECT_EQ(list.textUsed, static_cast<std::int32_t>(fax.size() + 1) * 2 +
                                 static_cast<std::int32_t>(folder.path().size() + 11));

    // Memory short while the pages take their places: reported, nothing kept
    // past the list's two blocks.
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        FreePictureList(&list);
        platform::FailAllocation(n);
        bool added = AddToPictureList(&list, fax.c_str());
        EXPECT_EQ(added, n >= platform::AllocationsMade());
        EXPECT_EQ(PictureCount(&list), added ? 1023 : PictureCount(&list));
        EXPECT_LE(platform::BlocksInUse(), 2);
    }
    platform::FailAllocation(-1);
}

} // namespace
