// writeCompressedFileSafely: the one way files the user keeps are written (application data items, bank and
// preset files). A target that is a symbolic link stays a link: the file the links end at is written (see
// findWriteTarget). The block goes to a temporary file in the target's folder, which is flushed, closed and then
// renamed over the target, so an interrupted or failed write never destroys the file already there. On
// failure the temporary file is removed and the error names the failed step. The temporary file is named
// "." + target name + ".tmp-" + the writer's process id + "-" + a stamp + "-" + a counter (base 36), so a
// clean-up can tell a live writer's file from one that an ended process left behind.
//
// Threads: any; overlapping writes of the same target (other threads, other processes) use distinct
// temporary files and the last rename wins.
#pragma once
#include <cstdint>

#include "Core/CErrorTrace.h"
#include "Core/CString.h"

namespace qel {

class CByteBuffer;

// What a refused write tried and why it failed, in words the user can be shown: the file written (the end of
// the link chain; the link itself when it could not be followed) and the system's reason.
struct CSafeWriteFailure {
    CString path;
    CString reason;
};

// Writes `bytes` as one compressed block tagged `tag` (COutputStream::writeCompressedData) to `path`, or to
// the file its links lead to. On failure, `failure` (when given) receives the file and the system's reason.
[[nodiscard]] CErrorTrace* writeCompressedFileSafely(const CString& path, const CByteBuffer& bytes, uint32_t tag,
                                                     CSafeWriteFailure* failure = nullptr);

// Where a write that replaces the file at `path` (a temporary file renamed over it) must go so that a user's
// symbolic link stays: a file the user keeps elsewhere and links in is written where the chain of links ends
// (a relative link read from its own folder), and a link to nothing gets its file there (the write fails when
// that folder is missing, so nothing is made where the user did not ask). A path that is no link is its own
// target; a link to a pipe or device is replaced like the pipe or device itself, since it holds nothing.
// False (reason set) when the links end at a folder, do not end (a loop, too long a chain) or cannot be
// followed: nothing must then be written.
bool findWriteTarget(const CString& path, CString& target, CString& reason);

// The system's words for an error number (thread-safe).
CString systemErrorText(int error);
// Why a file write failed, for the user: the system's words for the error number of the step that failed, or,
// when no step kept one (0: the system took fewer bytes without an error), words that say so.
CString writeErrorText(int error);

}  // namespace qel
