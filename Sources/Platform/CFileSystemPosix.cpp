/*
 * Implements the declared file calls directly over POSIX (access, opendir, stat and lstat, mkdir,
 * open, write and fsync, remove, rename). Each function stands alone, keeps no state and reports a
 * boolean or an errno value. listFolder never follows links, while followedKind always does.
 */
#include "Platform/CFileSystem.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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
    if (mkdir(path, 0755) == 0)
        return true;
    // Another thread or process may have made it since the caller looked: a folder there is what was asked.
    const int error = errno;
    struct stat info;
    // EEXIST alone is not success: only a folder at the path counts. errno is saved around stat so
    // a caller still sees mkdir's reason.
    if (error == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    errno = error;
    return false;
}

int createFileExclusive(const char* path, const void* data, size_t size)
{
    // O_EXCL fails with EEXIST when anything is at the path, even a dangling link.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const char* bytes = static_cast<const char*>(data);
    int error = 0;
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        // An interrupted write is retried. A short write advances and loops: 30 of 100 bytes
        // written leaves 70 to go.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes with data left sets no errno, so EIO is reported.
            error = n < 0 ? errno : EIO;
            break;
        }
        bytes += n;
        size -= size_t(n);
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    // A close error counts only if nothing failed before, and EINTR from close is not treated as
    // failure.
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    // Any failure after creation removes the partial file, leaving the path free again.
    if (error != 0)
        unlink(path);
    return error;
}

bool removePath(const char* path)
{
    return remove(path) == 0;
}

int renamePath(const char* from, const char* to)
{
    return rename(from, to) == 0 ? 0 : errno;
}

bool listFolder(const char* path, std::vector<CFolderEntry>& entries)
{
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return false;
    std::string base(path);
    // One trailing slash so that base plus name is a full path, e.g. "/tmp" and "/tmp/" both give
    // "/tmp/x".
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

CFolderEntryKind followedKind(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return CFolderEntryKind::other;
    if (S_ISREG(info.st_mode))
        return CFolderEntryKind::file;
    return S_ISDIR(info.st_mode) ? CFolderEntryKind::folder : CFolderEntryKind::other;
}

}  // namespace qel::platform
