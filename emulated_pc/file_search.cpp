// The DOS directory search (findfirst, findnext) over the host's folders.
//
// DOS keeps a search's state in the 21 reserved bytes of the caller's
// record. Here a search holds an open host folder, so the reserved bytes
// keep the number of one of a few search slots, and a search that reaches
// its end gives its slot back by itself.
#include "emulated_pc/pc.h"

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace platform {
namespace {

using namespace pc;

constexpr int kSearchSlots = 8;

struct Search {
    DIR* folder = nullptr;
    std::string folderPath; // with its trailing "/", or empty for "."
    std::string pattern;
    int attrib = 0;
};
Search searches[kSearchSlots];

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// DOS wildcards over a whole name, without regard to case.
bool Matches(const char* pattern, const char* name) {
    const char* star = nullptr; // the last * seen, and where its match ends
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern != '\0' && (*pattern == '?' || Lower(*pattern) == Lower(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

// The attribute bits of a host file, following symbolic links; false when
// it cannot be looked at.
bool AttributesOf(const std::string& path, const char* name, int& attrib, std::int32_t& size) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    attrib = FA_ARCH;
    if (S_ISDIR(info.st_mode)) {
        attrib = FA_DIREC;
    } else if (!S_ISREG(info.st_mode)) {
        attrib = FA_SYSTEM; // devices, pipes, sockets: nothing to read a picture from
    }
    if (name[0] == '.') {
        attrib |= FA_HIDDEN;
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        attrib |= FA_RDONLY;
    }
    size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(info.st_size);
    return true;
}

// Whether an entry with these attributes is one the search asked for:
// plain files always, the others only by their bit.
bool Wanted(int entry, int asked) {
    for (int bit : {FA_HIDDEN, FA_SYSTEM, FA_DIREC}) {
        if ((entry & bit) != 0 && (asked & bit) == 0) {
            return false;
        }
    }
    return true;
}

bool Fill(pc::ffblk* found, const char* name, int attrib, std::int32_t size) {
    std::size_t length = std::strlen(name);
    if (length >= sizeof found->ff_name) {
        return false; // a name DOS could not be given whole
    }
    std::memcpy(found->ff_name, name, length + 1);
    found->ff_attrib = static_cast<char>(attrib);
    found->ff_fsize = size;
    return true;
}

int SlotOf(const pc::ffblk* found) {
    int slot = 0;
    std::memcpy(&slot, found->ff_reserved, sizeof slot);
    return slot >= 1 && slot <= kSearchSlots && searches[slot - 1].folder != nullptr ? slot - 1
                                                                                     : -1;
}

void EndSearch(int slot) {
    closedir(searches[slot].folder);
    searches[slot] = Search{};
}

} // namespace
} // namespace platform

namespace pc {

int findfirst(const char* pathname, ffblk* found, int attrib) {
    using namespace platform;
    std::memset(found->ff_reserved, 0, sizeof found->ff_reserved);
    std::string path = pathname;
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);

    if (name.find_first_of("*?") == std::string::npos) {
        int entry = 0;
        std::int32_t size = 0;
        return AttributesOf(path, name.c_str(), entry, size) && Wanted(entry, attrib) &&
                       Fill(found, name.c_str(), entry, size)
                   ? 0
                   : kNoMoreFiles;
    }
    int slot = 0;
    while (slot < kSearchSlots && searches[slot].folder != nullptr) {
        ++slot;
    }
    if (slot == kSearchSlots) {
        return kNoMoreFiles; // DOS would have forgotten an older search
    }
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return kPathNotFound;
    }
    searches[slot] = Search{dir, folder, name, attrib};
    int number = slot + 1;
    std::memcpy(found->ff_reserved, &number, sizeof number);
    return findnext(found);
}

int findnext(ffblk* found) {
    using namespace platform;
    int slot = SlotOf(found);
    if (slot < 0) {
        return kNoMoreFiles;
    }
    Search& search = searches[slot];
    while (dirent* entry = readdir(search.folder)) {
        if (!Matches(search.pattern.c_str(), entry->d_name)) {
            continue;
        }
        int attrib = 0;
        std::int32_t size = 0;
        if (AttributesOf(search.folderPath + entry->d_name, entry->d_name, attrib, size) &&
            Wanted(attrib, search.attrib) && Fill(found, entry->d_name, attrib, size)) {
            return 0;
        }
    }
    EndSearch(slot);
    std::memset(found->ff_reserved, 0, sizeof found->ff_reserved);
    return kNoMoreFiles;
}

void findclose(ffblk* found) {
    int slot = platform::SlotOf(found);
    if (slot >= 0) {
        platform::EndSearch(slot);
    }
    std::memset(found->ff_reserved, 0, sizeof found->ff_reserved);
}

int fileattrib(const char* path) {
    std::string name = path;
    std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    int attrib = 0;
    std::int32_t size = 0;
    return platform::AttributesOf(path, name.c_str(), attrib, size) ? attrib : -1;
}

} // namespace pc
