#include "Core/CSafeFileWrite.h"

#include <atomic>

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

CErrorTrace* writeCompressedFileSafely(const CString& path, const CByteBuffer& bytes, uint32_t tag) {
    const CString temp = safeWriteTempPath(path);
    CFileWriter file;
    if (CErrorTrace* error = file.open(temp, false))
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, path, CString("Temporary file not created."));
    CErrorTrace* error = file.writeCompressedData(bytes, tag);
    if (error == nullptr) error = file.flush();
    if (CErrorTrace* closeError = file.close()) {
        if (error == nullptr) error = closeError;
        else freeErrorTrace(closeError);
    }
    if (error == nullptr && !CSystem::renameFile(temp, path))
        error = addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, path, CString("Temporary file not renamed."));
    if (error != nullptr) {
        CSystem::removeFile(temp);
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, path);
    }
    return nullptr;
}

}  // namespace qel
