#include "Platform/CFileSystem.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qel::platform {

bool pathExists(const char* path)
{
    return access(path, F_OK) == 0;
}

bool folderCanBeOpened(const char* path)
{
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return false;
    closedir(folder);
    return true;
}

bool fileModificationTime(const char* path, int64_t& seconds)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    seconds = int64_t(info.st_mtime);
    return true;
}

bool makeFolder(const char* path)
{
    return mkdir(path, 0755) == 0;
}

bool removePath(const char* path)
{
    return remove(path) == 0;
}

bool renamePath(const char* from, const char* to)
{
    return rename(from, to) == 0;
}

bool listFolder(const char* path, std::vector<CFolderEntry>& entries)
{
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return false;
    std::string base(path);
    if (!base.empty() && base.back() != '/')
        base.push_back('/');
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        CFolderEntryKind kind = CFolderEntryKind::other;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems (XFS without ftype, network and FUSE mounts) leave the type to a stat.
            struct stat info;
            const std::string full = base + entry->d_name;
            if (lstat(full.c_str(), &info) == 0)
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG)
            kind = CFolderEntryKind::file;
        else if (type == DT_DIR)
            kind = CFolderEntryKind::folder;
        entries.push_back(CFolderEntry{entry->d_name, kind});
    }
    closedir(folder);
    return true;
}

}  // namespace qel::platform
