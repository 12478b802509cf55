#include "Core/CFile.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/CArray.h"
#include "Core/CErrorTrace.h"
#include "Core/CNumberText.h"
#include "Platform/CMonotonicClock.h"

namespace qel {

namespace {

CString number(long long value) { return CString(value); }

// Reads until `wanted` bytes have arrived or the file ends, retrying interrupted reads. Returns 0, or the
// errno of a read that failed; `total` holds what arrived either way.
int readFully(int fd, void* data, int32_t wanted, int32_t& total) {
    uint8_t* out = static_cast<uint8_t*>(data);
    total = 0;
    while (total < wanted) {
        const ssize_t n = ::read(fd, out + total, size_t(wanted - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        total += int32_t(n);
    }
    return 0;
}

void waitBetweenAttempts(int32_t pollMs) {
    if (pollMs > 0) {
        timespec pause{pollMs / 1000, long(pollMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    } else {
        sched_yield();
    }
}

}  // namespace

// --- CFileBase ---

CFileBase::~CFileBase() {
    if (CErrorTrace* err = close()) {
        logErrorTrace(err);
        freeErrorTrace(err);
    }
}

CErrorTrace* CFileBase::prepareOpen(const CString& newPath, bool writable) {
    if (CErrorTrace* err = close()) return QEL_PASS(err);
    path = newPath;
    for (int32_t i = 0; i < path.length; ++i) {
        if (path.isWide) {
            if (path.wideText()[i] == U'\\') path.wideText()[i] = U'/';
        } else if (path.narrowText()[i] == '\\') {
            path.narrowText()[i] = '/';
        }
    }
    isWritable = writable;
    isLocked = false;
    isStandardStream = false;
    systemError = 0;
    return nullptr;
}

void CFileBase::useStandardStream(int32_t descriptor, const char* name) {
    path = name;
    fd = descriptor;
    isStandardStream = true;
}

int CFileBase::openDescriptor(int flags) {
    CByteArray utf8 = path.toUtf8();
    const char* systemPath = reinterpret_cast<const char*>(utf8.items());
    int d;
    do {
        d = ::open(systemPath, flags | O_CLOEXEC, 0644);
    } while (d < 0 && errno == EINTR);
    if (d < 0) return systemError = errno;
    fd = d;
    return 0;
}

CErrorTrace* CFileBase::close() {
    if (fd < 0) {
        path.assign("");
        isStandardStream = false;
        return nullptr;
    }
    if (isLocked) {
        isLocked = false;
        if (CErrorTrace* err = setPosition(0)) return QEL_PASS(err);
        if (lockf(fd, F_ULOCK, 0) != 0)
            return QEL_FAIL(CString("@qelstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2)."),
                            path, number(errno));
    }
    const int32_t old = fd;
    const bool standard = isStandardStream;
    fd = -1;
    isStandardStream = false;
    // The process's standard streams stay open; an interrupted close has still released the descriptor.
    if (!standard && ::close(old) != 0 && errno != EINTR) {
        systemError = errno;
        return QEL_FAIL(CString("@qelstr_CFileBase_open_CloseError Unable to close file '%1' (error %2)."), path,
                        number(systemError));
    }
    path.assign("");
    return nullptr;
}

CErrorTrace* CFileBase::getPosition(int64_t& position) {
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0) {
        position = -1;
        return QEL_FAIL(
            CString("@qelstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2)."), path,
            number(errno));
    }
    position = offset;
    return nullptr;
}

CErrorTrace* CFileBase::setPosition(int64_t position) {
    if (lseek(fd, off_t(position), SEEK_SET) < 0)
        return QEL_FAIL(CString("@qelstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 "
                                "(error %3)."),
                        path, number(position), number(errno));
    return nullptr;
}

CErrorTrace* CFileBase::getSize(int64_t& size) {
    const off_t current = lseek(fd, 0, SEEK_CUR);
    const off_t end = current < 0 ? -1 : lseek(fd, 0, SEEK_END);
    if (current < 0 || end < 0 || lseek(fd, current, SEEK_SET) < 0)
        return QEL_FAIL(
            CString("@qelstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2)."), path,
            number(errno));
    size = end;
    return nullptr;
}

CErrorTrace* CFileBase::tryLock(bool& locked) {
    locked = false;
    // A descriptor without write access cannot take the write lock: lockf refuses it (EBADF), which is
    // reported like any other lock failure.
    int64_t position;
    if (CErrorTrace* err = getPosition(position)) return QEL_PASS(err);
    if (position > 0) {
        if (CErrorTrace* err = setPosition(0)) return QEL_PASS(err);
    }
    if (lockf(fd, F_TLOCK, 0) == 0) {
        isLocked = true;
        locked = true;
    } else {
        const int error = errno;
        // Both numbers mean "held through another descriptor"; which one comes depends on the system.
        if (error != EAGAIN && error != EACCES) {
            if (position > 0) {
                if (CErrorTrace* err = setPosition(position)) return QEL_PASS(err);
            }
            return QEL_FAIL(CString("@qelstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2)."), path,
                            number(error));
        }
    }
    if (position > 0) {
        if (CErrorTrace* err = setPosition(position)) return QEL_PASS(err);
    }
    return nullptr;
}

CErrorTrace* CFileBase::lock(bool& locked, int32_t timeoutMs, int32_t pollMs) {
    locked = false;
    if (timeoutMs == 0) return QEL_PASS(tryLock(locked));
    const uint64_t start = platform::monotonicNanos();
    const double limit = timeoutMs * 0.001;
    for (;;) {
        if (CErrorTrace* err = tryLock(locked)) return QEL_PASS(err);
        if (locked) return nullptr;
        if (timeoutMs > 0 && double(platform::monotonicNanos() - start) * 1e-9 >= limit) {
            CString seconds;
            formatFixedPoint(seconds, std::llround(limit * 1000.0), 3);
            return QEL_FAIL(CString("@qelstr_CFileBase_lock Lock wait timeout after %1 seconds."), seconds);
        }
        waitBetweenAttempts(pollMs);
    }
}

CErrorTrace* CFileBase::truncate() {
    if (!isWritable)
        return QEL_FAIL(CString("@qelstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file "
                                "is not writable."),
                        path);
    int64_t position;
    if (CErrorTrace* err = getPosition(position)) return QEL_PASS(err);
    if (ftruncate(fd, off_t(position)) != 0)
        return QEL_FAIL(CString("@qelstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2)."),
                        path, number(errno));
    return nullptr;
}

CErrorTrace* CFileBase::inherit(CFileBase& other) {
    if (other.fd < 0)
        return QEL_FAIL(
            CString("@qelstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open."));
    if (!other.isWritable)
        return QEL_FAIL(CString("@qelstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - "
                                "file is not writable."),
                        other.path);
    // A descriptor still held here would otherwise leak.
    if (fd >= 0) {
        if (CErrorTrace* err = close()) return QEL_PASS(err);
    }
    fd = other.fd;
    other.fd = -1;
    isWritable = true;
    isLocked = other.isLocked;
    other.isLocked = false;
    isStandardStream = other.isStandardStream;
    other.isStandardStream = false;
    path = other.path;
    other.path.assign("");
    if (CErrorTrace* err = setPosition(0)) return QEL_PASS(err);
    return nullptr;
}

// --- CFileReader ---

CErrorTrace* CFileReader::open(const CString& newPath, bool writable) {
    if (CErrorTrace* err = prepareOpen(newPath, writable)) return QEL_PASS(err);
    if (path == "*") {
        useStandardStream(0, "stdin");
        return nullptr;
    }
    if (!writable) return QEL_PASS(openRegularFile(newPath));
    if (const int error = openDescriptor(O_RDWR | O_CREAT))
        return QEL_FAIL(CString("@qelstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2)."),
                        path, number(error));
    return nullptr;
}

CErrorTrace* CFileReader::openRegular(const CString& newPath) {
    if (CErrorTrace* err = prepareOpen(newPath, false)) return QEL_PASS(err);
    return QEL_PASS(openRegularFile(newPath));
}

CErrorTrace* CFileReader::openRegularFile(const CString& newPath) {
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come. Checking the descriptor
    // itself (not the name beforehand) leaves no moment in which the name could be swapped for a pipe.
    if (const int error = openDescriptor(O_RDONLY | O_NONBLOCK))
        return QEL_FAIL(CString("@qelstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2)."),
                        path, number(error));
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        freeErrorTrace(close());
        return QEL_FAIL(CString("@qelstr_CFileReader_openRegular_NotAFile '%1' is not a regular file."), newPath);
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return nullptr;
}

CErrorTrace* CFileReader::skip(int32_t count) {
    if (lseek(fd, off_t(count), SEEK_CUR) < 0)
        return QEL_FAIL(CString("@qelstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 "
                                "(error %3)."),
                        path, number(count), number(errno));
    return nullptr;
}

CErrorTrace* CFileReader::read(void* data, int32_t count) {
    if (count <= 0) return nullptr;
    int32_t total = 0;
    if (const int error = readFully(fd, data, count, total))
        return QEL_FAIL(CString("@qelstr_CFileReader_read_ReadError Error reading from file '%1', required %2 "
                                "bytes (error %3)."),
                        path, number(count), number(error));
    if (total < count)
        return QEL_FAIL(CString("@qelstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 "
                                "bytes, read %3 bytes)."),
                        path, number(count), number(total));
    return nullptr;
}

CErrorTrace* CFileReader::read(void* data, int32_t* count) {
    const int32_t wanted = *count;
    if (wanted <= 0) return nullptr;
    int32_t total = 0;
    if (const int error = readFully(fd, data, wanted, total))
        return QEL_FAIL(CString("@qelstr_CFileReader_read_ReadError Error reading from file '%1', required %2 "
                                "bytes (error %3)."),
                        path, number(wanted), number(error));
    *count = total;
    return nullptr;
}

// --- CFileWriter ---

CErrorTrace* CFileWriter::open(const CString& newPath, bool append) {
    if (CErrorTrace* err = prepareOpen(newPath, true)) return QEL_PASS(err);
    if (path == "*") {
        useStandardStream(1, "stdout");
        return nullptr;
    }
    if (path == "*e") {
        useStandardStream(2, "stderr");
        return nullptr;
    }
    if (const int error = openDescriptor(O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC)))
        return QEL_FAIL(CString("@qelstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3)."),
                        path, CString(append ? "appending" : "rewriting"), number(error));
    return nullptr;
}

CErrorTrace* CFileWriter::write(const void* data, int32_t count) {
    if (count <= 0) return nullptr;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    int32_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(fd, in + total, size_t(count - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            systemError = errno;
            return QEL_FAIL(CString("@qelstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2)."),
                            path, number(systemError));
        }
        if (n == 0) break;
        total += int32_t(n);
    }
    if (total < count)
        return QEL_FAIL(CString("@qelstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required "
                                "%2 bytes, written %3 bytes)."),
                        path, number(count), number(total));
    return nullptr;
}

CErrorTrace* CFileWriter::flush() {
    if (fsync(fd) != 0) {
        systemError = errno;
        return QEL_FAIL(CString("@qelstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2)."),
                        path, number(systemError));
    }
    return nullptr;
}

}  // namespace qel
