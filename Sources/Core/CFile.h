// Files as streams over a POSIX descriptor: CFileBase (descriptor, path, position, size, advisory lock,
// truncation, hand-over, closing), CFileReader (input) and CFileWriter (output).
//
// There is no buffering in user space: each read, write and skip is one system call (repeated only when the
// system delivers less than asked or is interrupted). Paths may use "\" or "/"; every "\" becomes "/" and the
// path reaches the system as UTF-8. The names "*" (reader: standard input; writer: standard output) and "*e"
// (writer: standard error) use the process's descriptors 0 to 2, which closing never closes.
//
// A file object is used by one thread at a time and holds no mutex. lock() coordinates processes through a
// whole-file advisory lock (lockf) and waits by polling on the calling thread. Such locks belong to the
// process: two objects of one process never exclude each other, and the system needs a descriptor opened for
// writing to take one (readers that lock are opened writable). Destruction closes; a failure there is logged.
#pragma once
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CStream.h"
#include "Core/CString.h"

namespace qel {

class CFileBase : public virtual CPosStream {
public:
    CFileBase() = default;
    ~CFileBase() override;
    CFileBase(const CFileBase&) = delete;
    CFileBase& operator=(const CFileBase&) = delete;

    // Current offset (on failure the out value is -1).
    [[nodiscard]] CErrorTrace* getPosition(int64_t& position) override;
    // Absolute offset from the start; beyond the end is allowed.
    [[nodiscard]] CErrorTrace* setPosition(int64_t position) override;
    // File length; the position is left where it was.
    [[nodiscard]] CErrorTrace* getSize(int64_t& size) override;

    // Releases the lock if held, closes the descriptor (never 0 to 2 taken for "*" and "*e"), empties the
    // path. Closing a closed object succeeds.
    [[nodiscard]] CErrorTrace* close();
    // Takes the exclusive advisory lock on the whole file. timeoutMs 0: one attempt; below 0: wait without
    // end; above 0: fail with the timeout message once that long has passed after a failed attempt. Between
    // attempts sleeps pollMs milliseconds (or yields when pollMs <= 0). locked tells whether it was taken;
    // a lock held elsewhere is no error.
    [[nodiscard]] CErrorTrace* lock(bool& locked, int32_t timeoutMs, int32_t pollMs);
    // Cuts the file at the current position (writable objects only).
    [[nodiscard]] CErrorTrace* truncate();
    // Takes over other's open, writable descriptor with its lock and path (other is left closed); then the
    // position goes to 0. A file this object still holds is closed first.
    [[nodiscard]] CErrorTrace* inherit(CFileBase& other);

    int32_t getDescriptor() const { return fd; }
    const CString& getPath() const { return path; }
    bool isFileLocked() const { return isLocked; }
    // The errno of the last open, write, flush or close that failed (0 when none did), so that a caller can
    // tell the user the system's reason, not only that the step failed.
    int getSystemError() const { return systemError; }

protected:
    // Steps shared by both open operations: close, store the converted path, set the flags.
    [[nodiscard]] CErrorTrace* prepareOpen(const CString& newPath, bool writable);
    // Uses a standard descriptor under the given path name.
    void useStandardStream(int32_t descriptor, const char* name);
    // open(2) of the path's UTF-8 form with permission bits 0644; the errno on failure, else 0.
    int openDescriptor(int flags);

    int32_t fd = -1;
    CString path;
    bool isWritable = false;
    bool isLocked = false;
    bool isStandardStream = false;
    int systemError = 0;

private:
    [[nodiscard]] CErrorTrace* tryLock(bool& locked);
};

class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase {
public:
    CFileReader() = default;
    ~CFileReader() override = default;

    // Closes a previous file, then opens path for reading, or for reading and writing (created when
    // missing) when writable. For reading, only a regular file is opened: a pipe, device, socket or folder
    // is refused at once (the NotAFile message), so a name the user chose can never block the caller in
    // open(2) or feed it an endless stream.
    [[nodiscard]] CErrorTrace* open(const CString& path, bool writable);
    // As open for reading, without the special name "*".
    [[nodiscard]] CErrorTrace* openRegular(const CString& path);

    using CInputStream::read;
    // Moves by count (negative counts move back); past the end succeeds.
    [[nodiscard]] CErrorTrace* skip(int32_t count) override;
    [[nodiscard]] CErrorTrace* read(void* data, int32_t count) override;
    // Up to *count bytes; *count becomes the number read (0 at the end of the file).
    [[nodiscard]] CErrorTrace* read(void* data, int32_t* count) override;

private:
    // After prepareOpen: opens the stored path read-only without blocking and keeps it only when it is a
    // regular file.
    [[nodiscard]] CErrorTrace* openRegularFile(const CString& newPath);
};

class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase {
public:
    CFileWriter() = default;
    ~CFileWriter() override = default;

    // Closes a previous file, then opens path for writing, created when missing: emptied ("rewriting") or
    // with every write going to the end ("appending").
    [[nodiscard]] CErrorTrace* open(const CString& path, bool append);

    [[nodiscard]] CErrorTrace* write(const void* data, int32_t count) override;
    // Forces the file's data to the storage device.
    [[nodiscard]] CErrorTrace* flush();
};

}  // namespace qel
