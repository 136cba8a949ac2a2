// Why a picture cannot be read, as the viewer tells it: the read-error line
// on standard output for a name alone, then the reason on standard error;
// in a list the reason alone. In Portuguese, the program's own language,
// in the C locale and wherever no catalogue matches; in English under an
// English locale (the english_locale test makes one for the suite).
#include "dcx_bytes.h"
#include "failure_cases.h"
#include "picture_folder.h"
#include "program_run.h"

#include "messages/messages.h"
#include "messages/program_language.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <unistd.h>

namespace {

using testing_pcx::Bytes;
using testing_pcx::NumberedPicture;
using testing_pcx::PictureFolder;

struct Failure {
    const char* what;
    // Makes the file (or folder) in `folder`; returns its name.
    std::function<std::string(const PictureFolder&)> make;
    const char* portuguese;
    const char* english;
    int failAllocation = -1; // the allocation that fails when named alone
};

const std::vector<Failure>& Failures() {
    static const std::vector<Failure> failures = {
        {"missing", [](const PictureFolder& f) { return f.path() + "/missing.pcx"; },
         "arquivo não encontrado", "file not found"},
        {"empty folder",
         [](const PictureFolder& f) {
             std::filesystem::create_directory(f.path() + "/empty");
             f.add("empty/readme.txt", Bytes(10, 'a'));
             return f.path() + "/empty";
         },
         "a pasta não tem arquivos PCX nem DCX", "the folder has no PCX or DCX files"},
        {"no memory",
         [](const PictureFolder& f) { return f.add("big.pcx", NumberedPicture(0, 400, 300)); },
         "não há memória para 400 x 300", "not enough memory for 400 x 300", 3},
    };
    static std::vector<Failure> all;
    if (all.empty()) {
        all = failures;
        for (const testing_pcx::FileFailure& f : testing_pcx::FileFailures()) {
            const std::string name = std::string(f.what) + (f.file[0] == 0xB1 ? ".dcx" : ".pcx");
            const Bytes bytes = f.file;
            all.push_back(
                {f.what,
                 [name, bytes](const PictureFolder& folder) { return folder.add(name, bytes); },
                 f.portuguese, f.english});
        }
    }
    return all;
}

class Messages : public ProgramTest {
  protected:
    void TearDown() override {
        Speak("C", nullptr);
        ProgramTest::TearDown();
    }

    // The language the program finds in its environment.
    static void Speak(const char* lcAll, const char* language) {
        setenv("LC_ALL", lcAll, 1);
        if (language != nullptr) {
            setenv("LANGUAGE", language, 1);
        } else {
            unsetenv("LANGUAGE");
        }
        UseProgramLanguage();
    }

    // Whether the locale is there, without taking it.
    static bool HasLocale(const char* name) {
        locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
        if (locale != nullptr) {
            freelocale(locale);
        }
        return locale != nullptr;
    }
    static bool EnglishLocale() { return HasLocale("en_US.UTF-8"); }

    struct Said {
        ProgramRun run;
        std::string errors;
    };

    Said Run(const std::vector<std::string>& args, int failAllocation = -1) {
        ::testing::internal::CaptureStderr();
        ProgramRun run = ProgramTest::Run(args, {}, [&] {
            if (failAllocation >= 0) {
                platform::FailAllocation(failAllocation);
            }
        });
        return {run, ::testing::internal::GetCapturedStderr()};
    }

    // Every failure of the table, named alone and in a list after a
    // picture that reads, in the language asked for.
    void ExpectTheTable(bool english) {
        const std::string readError =
            english ? "Error reading the file.\n" : "Erro na leitura do arquivo.\n";
        for (const Failure& f : Failures()) {
            SCOPED_TRACE(f.what);
            PictureFolder folder;
            const std::string name = f.make(folder);
            const std::string reason = english ? f.english : f.portuguese;
            Said alone = Run({name}, f.failAllocation);
            EXPECT_EQ(alone.run.exitCode, 1);
            EXPECT_EQ(alone.run.output, readError);
            EXPECT_EQ(alone.errors, "vistelo: " + name + ": " + reason + "\n");
            EXPECT_EQ(alone.run.timesOpened, 0);
            ExpectLeftAsFound(alone.run);
            if (f.failAllocation >= 0) {
                continue; // in a list the allocations are others
            }
            const std::string good = folder.add("good.pcx", NumberedPicture(1, 8, 8));
            Said listed = Run({name, good});
            EXPECT_EQ(listed.run.exitCode, 0);
            EXPECT_EQ(listed.run.output, "");
            EXPECT_EQ(listed.errors, "vistelo: " + name + ": " + reason + "\n");
        }
        // An option the program does not know: its own error, and the usage.
        Said option = Run({"-x", "picture.pcx"});
        EXPECT_EQ(option.run.exitCode, 1);
        EXPECT_EQ(option.run.output, "");
        EXPECT_EQ(option.errors, english ? "vistelo: unknown option: -x\nUsage: vistelo [--modo M] "
                                           "[--ajustar] [--modos] [--help] "
                                           "[--version] file.pcx ...\n"
                                         : "vistelo: opção desconhecida: -x\n"
                                           "Uso: vistelo [--modo M] [--ajustar] [--modos] [--help] "
                                           "[--version] arquivo.pcx ...\n");
        EXPECT_EQ(option.run.timesOpened, 0);
        // After "--" it is a name like any other.
        Said named = Run({"--", "-x"});
        EXPECT_EQ(named.run.output, readError);
        EXPECT_EQ(named.errors, english ? "vistelo: -x: file not found\n"
                                        : "vistelo: -x: arquivo não encontrado\n");
    }
};

TEST_F(Messages, EachFailureSaysWhyInPortugueseInTheCLocale) {
    Speak("C", nullptr);
    ExpectTheTable(false);
}

// gettext leaves LANGUAGE aside in the C locale; a locale without a
// catalogue is Portuguese too.
TEST_F(Messages, PortugueseWhereNoCatalogueMatches) {
    Speak("C", "en");
    ExpectTheTable(false);
    if (HasLocale("C.UTF-8")) {
        Speak("C.UTF-8", "de:fr");
        ExpectTheTable(false);
    }
}

TEST_F(Messages, EachFailureSaysWhyInEnglishUnderAnEnglishLocale) {
    ASSERT_TRUE(EnglishLocale()) << "no en_US.UTF-8 locale: the english_locale test makes one "
                                    "(LOCPATH)";
    Speak("en_US.UTF-8", nullptr);
    ExpectTheTable(true);
    // LANGUAGE before the locale, as gettext has it.
    Speak("en_US.UTF-8", "pt_BR");
    ExpectTheTable(false);
}

// A folder named alone keeps only its own failure for after the read
// error; its files are reported as in any list, also when they fail only
// when their turn comes.
TEST_F(Messages, TheFilesOfAFolderNamedAloneAreReportedAsInAList) {
    Speak("C", nullptr);
    PictureFolder folder;
    const std::string cut = folder.add(
        "a.pcx", testing_pcx::Concat({testing_pcx::Header(100, 10, 100), Bytes(450, 5)}));
    folder.add("b.pcx", NumberedPicture(1, 8, 8));
    Said run = Run({folder.path()});
    EXPECT_EQ(run.run.exitCode, 0);
    EXPECT_EQ(run.run.output, "");
    EXPECT_EQ(run.errors, "vistelo: " + cut + ": os dados da imagem terminam na linha 5 de 10\n");
    // With none that reads: each said, then the read error alone.
    std::filesystem::remove(folder.path() + "/b.pcx");
    run = Run({folder.path()});
    EXPECT_EQ(run.run.exitCode, 1);
    EXPECT_EQ(run.run.output, "Erro na leitura do arquivo.\n");
    EXPECT_EQ(run.errors, "vistelo: " + cut + ": os dados da imagem terminam na linha 5 de 10\n");
}

// Where the folder is refused (as root nothing is), and the other reasons
// the host gives, through the same text.
TEST_F(Messages, TheHostsReasonsForAFileNotOpened) {
    Speak("C", nullptr);
    char text[256];
    TPCXFailure failure{};
    failure.reason = kPCXNotOpened;
    failure.systemError = EACCES;
    PCXFailureText(&failure, text, sizeof text);
    EXPECT_STREQ(text, "sem permissão para ler o arquivo");
    failure.systemError = EIO;
    PCXFailureText(&failure, text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("o arquivo não pode ser lido (", 0), 0u) << text;
    if (EnglishLocale()) {
        Speak("en_US.UTF-8", nullptr);
        failure.systemError = EACCES;
        PCXFailureText(&failure, text, sizeof text);
        EXPECT_STREQ(text, "no permission to read the file");
    }
}

} // namespace
