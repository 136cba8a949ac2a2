#include "host/settings_file.h"

#include "messages/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A file larger than this is no file of ours.
constexpr std::size_t kLargestFile = 64 * 1024;

constexpr char kFileComment[] = "# vistelo: o modo e o ajuste de cada tela, guardados ao sair\n";

// The file's sections in their order: each name and its lines.
using Sections = std::vector<std::pair<std::string, std::string>>;

enum class Read { Missing, Read, Failed };

// The whole file into `bytes`; Failed with `error` set when it is there
// but cannot be read.
Read ReadFile(const std::string& path, std::string& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // Not there, or a folder on its way is a plain file: not there.
        if (errno == ENOENT || errno == ENOTDIR) {
            return Read::Missing;
        }
        error = FormattedMessage("%s: as escolhas guardadas não podem ser lidas (%s); começando "
                                 "sem elas",
                                 path.c_str(), std::strerror(errno));
        return Read::Failed;
    }
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0 && bytes.size() <= kLargestFile) {
        bytes.append(block, got);
    }
    int failure = std::ferror(file) != 0 ? errno : 0;
    std::fclose(file);
    if (failure != 0) {
        error = FormattedMessage("%s: as escolhas guardadas não podem ser lidas (%s); começando "
                                 "sem elas",
                                 path.c_str(), std::strerror(failure));
        return Read::Failed;
    }
    if (bytes.size() > kLargestFile) {
        error = FormattedMessage("%s: as escolhas guardadas passam de 64 KB; começando sem elas",
                                 path.c_str());
        return Read::Failed;
    }
    return Read::Read;
}

// Splits the file into its sections: "[name]" lines, each followed by its
// "key=value" lines; blank lines and "#" comments anywhere. The number of
// the first line that is none of those, or 0 when every line is.
int Parse(const std::string& bytes, Sections& sections) {
    int number = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        std::string line = bytes.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? bytes.size() : end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find('\0') != std::string::npos) {
            return number;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            sections.emplace_back(line.substr(1, line.size() - 2), std::string());
        } else if (!sections.empty() && line.find('=') != std::string::npos && line[0] != '=') {
            sections.back().second += line + "\n";
        } else {
            return number;
        }
    }
    return 0;
}

class FileStore final : public SettingsStore {
  public:
    explicit FileStore(std::string path) : path_(std::move(path)) {}

    Found load(const std::string& name, std::string& text, std::string& error) override {
        Sections sections;
        switch (ReadSections(sections, error)) {
        case Read::Missing:
            return Found::Nothing;
        case Read::Failed:
            return Found::Unreadable;
        case Read::Read:
            break;
        }
        for (const auto& [section, lines] : sections) {
            if (section == name) {
                text = lines;
                return Found::Text;
            }
        }
        return Found::Nothing;
    }

    void save(const std::string& name, const std::string& text) override {
        // The others' sections as they are now (another display may have
        // left since this one started); a file that cannot be read or
        // understood is replaced.
        Sections sections;
        std::string ignored;
        if (ReadSections(sections, ignored) != Read::Read) {
            sections.clear();
        }
        bool replaced = false;
        for (auto& [section, lines] : sections) {
            if (section == name) {
                lines = text;
                replaced = true;
            }
        }
        if (!replaced) {
            sections.emplace_back(name, text);
        }
        std::string bytes = kFileComment;
        for (const auto& [section, lines] : sections) {
            bytes += "[" + section + "]\n" + lines;
            if (!lines.empty() && lines.back() != '\n') {
                bytes += '\n';
            }
        }
        WriteWhole(bytes);
    }

  private:
    Read ReadSections(Sections& sections, std::string& error) const {
        std::string bytes;
        Read read = ReadFile(path_, bytes, error);
        if (read != Read::Read) {
            return read;
        }
        if (int bad = Parse(bytes, sections); bad != 0) {
            error = FormattedMessage("%s: as escolhas guardadas não se entendem na linha %d; "
                                     "começando sem elas",
                                     path_.c_str(), bad);
            sections.clear();
            return Read::Failed;
        }
        return Read::Read;
    }

    // Through a temporary file beside it and a rename: the file is either
    // the old one or the new one whole. Any failure lets the choices go.
    void WriteWhole(const std::string& bytes) const {
        std::filesystem::path path(path_);
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        std::string temporary = path_ + ".XXXXXX";
        int fd = mkstemp(temporary.data());
        if (fd < 0) {
            return;
        }
        bool written = true;
        for (std::size_t done = 0; done < bytes.size() && written;) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            written = n > 0;
            done += written ? static_cast<std::size_t>(n) : 0;
        }
        written = fsync(fd) == 0 && written;
        written = ::close(fd) == 0 && written;
        if (!written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
            ::unlink(temporary.c_str());
        }
    }

    std::string path_;
};

bool Absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

} // namespace

std::string SettingsFilePath() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the XDG rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (Absolute(config)) {
        return std::string(config) + "/vistelo/escolhas";
    }
    const char* home = std::getenv("HOME");
    if (!Absolute(home)) {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (!Absolute(home)) {
        return {};
    }
    return std::string(home) + "/.config/vistelo/escolhas";
}

std::unique_ptr<SettingsStore> SettingsFile(const std::string& path) {
    return std::make_unique<FileStore>(path);
}

} // namespace platform
