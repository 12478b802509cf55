#include "Core/CSafeFileWrite.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/CFile.h"
#include "Core/CSystem.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CProcessId.h"

namespace qel {

namespace {

// Distinguishes the temporary files of writes that overlap in time (other stores, other processes).
std::atomic<uint64_t> gSafeWriteCounter{0};

CString safeWriteTempPath(const CString& path) {
    const int slash = path.findLast(CString("/"), -1);
    CString temp(path, 0, slash + 1);
    temp.appendChar('.');
    temp.append(CString(path, slash + 1, -1));
    temp.append(CString(".tmp-"));
    // The writer's process id first: a clean-up can tell whether the writer still runs.
    temp.append(CString(static_cast<long long>(platform::currentProcessId())));
    temp.appendChar('-');
    temp.append(CString(static_cast<long long>(platform::monotonicNanos() % 1000000000000ull), 0, 36));
    temp.appendChar('-');
    temp.append(CString(static_cast<long long>(gSafeWriteCounter.fetch_add(1) & 0xFFFFFFFF), 0, 36));
    return temp;
}

}  // namespace

// The system's words for an error number (thread-safe).
CString systemErrorText(int error)
{
    char buffer[256];
    buffer[0] = 0;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* text = strerror_r(error, buffer, sizeof(buffer));
#else
    const char* text = strerror_r(error, buffer, sizeof(buffer)) == 0 ? buffer : "unknown error";
#endif
    CString out;
    out.assignUtf8(text);
    return out;
}

CString writeErrorText(int error)
{
    return error != 0 ? systemErrorText(error) : CString("the system took fewer bytes than were written");
}

bool findWriteTarget(const CString& path, CString& target, CString& reason)
{
    target = path;
    CString current = path;
    for (int hop = 0; hop <= 40; ++hop) {
        const CByteArray utf8 = current.toUtf8();
        const char* name = reinterpret_cast<const char*>(utf8.items());
        struct stat info;
        if (lstat(name, &info) != 0) {
            const int error = errno;
            if (hop == 0 || error == ENOENT) {
                target = current;
                return true;
            }
            reason = systemErrorText(error);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (S_ISDIR(info.st_mode) && hop > 0) {
                reason = CString("a link to a folder");
                return false;
            }
            target = S_ISREG(info.st_mode) ? current : path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t size = readlink(name, link, sizeof(link));
        if (size <= 0 || size >= ssize_t(sizeof(link))) {
            reason = size < 0 ? systemErrorText(errno) : CString("a link that cannot be followed");
            return false;
        }
        CString next;
        next.assignUtf8(link, int(size));
        if (next.unitAt(0) != U'/')
            next = CString(current, 0, current.findLast(CString("/"), -1) + 1) + next;
        current = next;
    }
    reason = systemErrorText(ELOOP);
    return false;
}

CErrorTrace* writeCompressedFileSafely(const CString& linkPath, const CByteBuffer& bytes, uint32_t tag,
                                       CSafeWriteFailure* failure) {
    CString path, reason;
    if (!findWriteTarget(linkPath, path, reason)) {
        if (failure != nullptr) *failure = {linkPath, reason};
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, linkPath,
                               CString("Not written through the link (") + reason + CString(")."));
    }
    const CString temp = safeWriteTempPath(path);
    CFileWriter file;
    if (CErrorTrace* error = file.open(temp, false)) {
        // The temporary file goes beside the target: its folder's fault is the target's.
        if (failure != nullptr) *failure = {path, systemErrorText(file.getSystemError())};
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, path, CString("Temporary file not created."));
    }
    CErrorTrace* error = file.writeCompressedData(bytes, tag);
    if (error == nullptr) error = file.flush();
    if (CErrorTrace* closeError = file.close()) {
        if (error == nullptr) error = closeError;
        else freeErrorTrace(closeError);
    }
    int systemError = file.getSystemError();
    if (error == nullptr && !CSystem::renameFile(temp, path, &systemError))
        error = addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, path, CString("Temporary file not renamed."));
    if (error != nullptr) {
        CSystem::removeFile(temp);
        if (failure != nullptr)
            *failure = {path, writeErrorText(systemError)};
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, path);
    }
    return nullptr;
}

}  // namespace qel
