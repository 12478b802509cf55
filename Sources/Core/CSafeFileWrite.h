// writeCompressedFileSafely: the one way files the user keeps are written (application data items, bank and
// preset files). The block goes to a temporary file in the target's folder, which is flushed, closed and then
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

// Writes `bytes` as one compressed block tagged `tag` (COutputStream::writeCompressedData) to `path`.
[[nodiscard]] CErrorTrace* writeCompressedFileSafely(const CString& path, const CByteBuffer& bytes, uint32_t tag);

}  // namespace qel
