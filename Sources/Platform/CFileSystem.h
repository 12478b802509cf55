// File and folder calls of the system, for CSystem (Core/CSystem.h). Paths are NUL-terminated UTF-8 with
// "/" separators; results are plain booleans, as the callers only need to know whether a step worked.
//
// Threads: any thread; no state is kept between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::platform {

bool pathExists(const char* path);                       // anything at that path (access with F_OK)
bool folderCanBeOpened(const char* path);                // a folder that can be listed (opendir)
bool fileModificationTime(const char* path, int64_t& seconds);  // stat; whole seconds
bool makeFolder(const char* path);                       // one level, mode 0755; a folder already there is success
                                                         // (on failure errno tells why)
bool removePath(const char* path);                       // a file or an empty folder
int renamePath(const char* from, const char* to);             // rename(2); 0, or its errno

// Creates a new file (never replacing anything: EEXIST when the path is taken) holding `size` bytes,
// flushed to the disk. 0 on success, else the errno of the failed step (the half-written file is removed).
int createFileExclusive(const char* path, const void* data, size_t size);

enum class CFolderEntryKind { file, folder, other };

struct CFolderEntry {
    std::string name;        // UTF-8 as the system gives it
    CFolderEntryKind kind;   // regular file, folder, or anything else (links, sockets, pipes, devices)
};

// Lists a folder's entries except "." and ".." in the system's order. Entries are classified without
// following symbolic links: a link is "other" whatever it points to, so listings never loop. False when
// the folder cannot be opened.
bool listFolder(const char* path, std::vector<CFolderEntry>& entries);

// What a path names with symbolic links followed (stat): a regular file, a folder, or anything else. A link
// that leads nowhere (broken, or a chain the system gives up on as a loop) is "other" too.
CFolderEntryKind followedKind(const char* path);

}  // namespace qel::platform
