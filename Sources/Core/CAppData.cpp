#include "Core/CAppData.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/CErrorTrace.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CSafeFileWrite.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CProcessId.h"

namespace qel {

namespace {

CAppData* gAppDataGlobal = nullptr;
CAppData* gAppDataGroup = nullptr;
CAppData* gAppDataLocal = nullptr;

CString joinFolder(const char* a, const char* b = nullptr, const char* c = nullptr)
{
    CString path(a);
    path.appendChar('/');
    for (const char* part : {b, c}) {
        if (part != nullptr) {
            path.append(CString(part));
            path.appendChar('/');
        }
    }
    return path;
}

// Logs a failed file step with the item's path and the stream's error lines; the record is freed.
void logWriteFailure(const CString& path, const char* step, CErrorTrace* error)
{
    writeLogLinef("Application data item '%s' was not written (%s).", path.narrowed().narrowText(), step);
    if (error != nullptr) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

// The block read from one opened source; out is emptied when it is not a block with this tag.
bool readBlock(CInputStream& source, CByteBuffer& out, uint32_t tag)
{
    const uint32_t maxSize = tag == kAppDataTagList ? kAppDataMaxListSize : kAppDataMaxItemSize;
    if (CErrorTrace* error = source.readCompressedData(out, tag, maxSize)) {
        freeErrorTrace(error);
        out.setSize(0);
        return false;
    }
    return true;
}

bool readFileBlock(const CString& path, CByteBuffer& out, uint32_t tag, bool& opened)
{
    CFileReader file;
    if (CErrorTrace* error = file.openRegular(path)) {
        freeErrorTrace(error);
        opened = false;
        return false;
    }
    opened = true;
    const bool ok = readBlock(file, out, tag);
    freeErrorTrace(file.close());
    return ok;
}

// The whole content of a regular file; false when it cannot be opened or read.
bool readRawFile(const CString& path, CByteBuffer& out)
{
    CFileReader file;
    int64_t size = 0;
    CErrorTrace* error = file.openRegular(path);
    if (error == nullptr)
        error = file.getSize(size);
    if (error == nullptr && (size < 0 || size > INT32_MAX))
        error = addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, path, CString("File too large."));
    if (error == nullptr) {
        out.setSize(int32_t(size));
        error = file.read(out.data(), int32_t(size));
    }
    freeErrorTrace(file.close());
    if (error == nullptr)
        return true;
    freeErrorTrace(error);
    return false;
}

// What stands at path (links followed); reason receives why an unreadable file does not open.
CAppData::EItemPlace inspectPath(const CString& path, CString* reason)
{
    const CByteArray utf8 = path.toUtf8();
    const char* name = reinterpret_cast<const char*>(utf8.items());
    struct stat info;
    if (stat(name, &info) != 0) {
        const int error = errno;
        // Nothing there (also a link to nothing, or a file where a folder of the path belongs).
        if (error == ENOENT || error == ENOTDIR)
            return CAppData::EItemPlace::missing;
        if (reason != nullptr)
            *reason = systemErrorText(error);
        return CAppData::EItemPlace::unreadable;
    }
    if (S_ISDIR(info.st_mode))
        return CAppData::EItemPlace::folder;
    if (!S_ISREG(info.st_mode))
        return CAppData::EItemPlace::notRegular;
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (reason != nullptr)
            *reason = systemErrorText(errno);
        return CAppData::EItemPlace::unreadable;
    }
    ::close(fd);
    return CAppData::EItemPlace::readable;
}

// The lock file of the item at itemPath: beside the file a write of the item replaces, so that every path
// leading to one file (links in other folders: two configuration folders linking one bank list) takes one
// lock. An item that is no link, or whose links lead nowhere a write can go, keeps it beside itself under the
// name it always had, which instances that lock there still share.
CString itemLockPath(const CString& itemPath)
{
    CString target, reason;
    if (!findWriteTarget(itemPath, target, reason))
        target = itemPath;
    const int slash = target.findLast(CString("/"), -1);
    return CString(target, 0, slash + 1) + CString(".") + CString(target, slash + 1, -1) + CString(".lock");
}

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b)
{
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

}  // namespace

// One item's lock: the thread that holds it within this process (depth counts its nested holds) and the
// open lock file that holds it for the process.
struct CAppData::CItemLockState {
    std::thread::id owner;
    int32_t depth = 0;
    bool fileHeld = false;
    CFileReader file;
};

// --- Construction ------------------------------------------------------------------------------------------

CAppData::CAppData(const CString& subPath, const CString& bundleSideSubPath, const CString& resourcePrefix)
    : subPath(subPath), bundleSideSubPath(bundleSideSubPath), resourcePrefix(resourcePrefix)
{
}

CAppData::~CAppData() = default;

CAppDataGlobal::CAppDataGlobal(const char* maker, const char* /*group*/)
    : CAppData(joinFolder(maker), CString(), CString("AppDataGlobal_"))
{
}

CAppDataGroup::CAppDataGroup(const char* maker, const char* group)
    : CAppData(joinFolder(maker, group), CString(), CString("AppDataGroup_"))
{
}

CAppDataLocal::CAppDataLocal(const char* maker, const char* group, const char* product)
    : CAppData(joinFolder(maker, group, product), joinFolder(product), CString("AppDataLocal_"))
{
}

// --- Ids ---------------------------------------------------------------------------------------------------

int64_t CAppData::itemIdLocked(const CString& name)
{
    auto* node = itemIds.getOrAdd(name);
    if (node->value == 0)
        node->value = ++lastItemId;
    return node->value;
}

int64_t CAppData::getItemId(const CString& name)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return itemIdLocked(name);
}

bool CAppData::isKnownItem(const CString& name)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return itemIds.find(name) != nullptr;
}

int64_t CAppData::getUpdateKey(const void* object)
{
    if (object == nullptr)
        return 0;
    return getItemId(*static_cast<const CString*>(object));
}

// --- Folders -----------------------------------------------------------------------------------------------

bool CAppData::resolveFolders()
{
    const CString preferences = CSystem::getUserPreferencesFolder();
    const CString bundleFolder = gBundleFolder;
    folder = CString();
    fallbackFolder = CString();
    bundleSideFolder = CString();
    if (!bundleFolder.isEmpty()) {
        if (!bundleSideSubPath.isEmpty()) {
            bundleSideFolder = bundleFolder + bundleSideSubPath;
            if (!CSystem::folderExists(bundleSideFolder))
                bundleSideFolder = CString();
        }
        const int slash = subPath.find(CString("/"), 0);
        if (slash >= 0) {
            CString portable = bundleFolder + CString(subPath, 0, slash);
            portable.append(CString(" Settings"));
            if (CSystem::folderExists(portable)) {
                portable.append(CString(subPath, slash, -1));
                folder = portable;
            }
        }
    }
    if (!folder.isEmpty()) {
        if (!preferences.isEmpty())
            fallbackFolder = preferences + subPath;
        return true;
    }
    if (preferences.isEmpty())
        return false;
    folder = preferences + subPath;
    return true;
}

void CAppData::ensureResolved()
{
    if (foldersResolved)
        return;
    foldersResolved = true;
    if (!resolveFolders())
        folderReady = false;
}

bool CAppData::ensureFolderReady()
{
    ensureResolved();
    // A folder that could not be made (no permission, a file in the way, a full disk) is tried again at the
    // next write: the user may have mended it meanwhile.
    if (!folderReady && !folder.isEmpty()) {
        folderError = 0;
        folderReady = CSystem::createFolders(folder, &folderError);
        if (!folderReady)
            writeLogLinef("Application data folder '%s' could not be created.", folder.narrowed().narrowText());
    }
    return folderReady;
}

CString CAppData::getFolder()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    ensureResolved();
    return folder;
}

CString CAppData::getFallbackFolder()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    ensureResolved();
    return fallbackFolder;
}

CString CAppData::getBundleSideFolder()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    ensureResolved();
    return bundleSideFolder;
}

// --- Reading -----------------------------------------------------------------------------------------------

CAppData::EReadResult CAppData::readFromSources(const CString& name, CByteBuffer& out, uint32_t tag)
{
    // The first source that opens decides; a folder that is not known is no source (never the current
    // folder), and embedded defaults are looked up by name only (never as a file). Only a bad file in the
    // store's own folder counts as damaged: that is the file a write would replace.
    for (const CString* source : {&folder, &fallbackFolder, &bundleSideFolder}) {
        if (source->isEmpty())
            continue;
        // Twice for the store's own folder: a file that did not open because it was not there yet may have
        // been put there since (another process's first store) and is read, not taken for an unreadable one.
        for (int32_t attempt = 0; attempt < (source == &folder ? 2 : 1); ++attempt) {
            bool opened = false;
            const bool ok = readFileBlock(*source + name, out, tag, opened);
            if (opened)
                return ok ? EReadResult::read : source == &folder ? EReadResult::damaged : EReadResult::absent;
            if (source != &folder)
                break;
            // Something in the store's own folder that does not open is what a write would meet: it is told
            // as it is, never hidden behind another source.
            const EItemPlace place = inspectPath(folder + name, nullptr);
            if (place == EItemPlace::missing)
                break;
            if (place != EItemPlace::readable) {
                out.setSize(0);
                return EReadResult::unreadable;
            }
        }
    }
    const CResourceBlock* block = findResource(resourcePrefix + name);
    if (block == nullptr) {
        out.setSize(0);
        return EReadResult::absent;
    }
    CMemoryReaderStatic reader(block->bytes, block->size);
    return readBlock(reader, out, tag) ? EReadResult::read : EReadResult::absent;
}

CAppData::EReadResult CAppData::readItem(const CString& name, CByteBuffer& out, uint32_t tag, bool reload)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    ensureResolved();
    const int64_t id = itemIdLocked(name);
    auto* cached = cache.find(id);
    if (cached != nullptr && !reload) {
        if (cached->value.tag == tag)
            out = cached->value.bytes;
        else
            out.setSize(0);
        return out.size() > 0 ? EReadResult::read : EReadResult::absent;
    }
    const EReadResult result = readFromSources(name, out, tag);
    if (result != EReadResult::read) {
        if (cached != nullptr)
            out = cached->value.bytes;
        else
            out.setSize(0);
        return result;
    }
    auto* node = cache.getOrAdd(id);
    node->value.tag = tag;
    node->value.bytes = out;
    return result;
}

// --- Writing -----------------------------------------------------------------------------------------------

bool CAppData::writeFile(const CString& name, const CByteBuffer& bytes, uint32_t tag)
{
    // Through a link the user made: the file it leads to is written, and the link stays.
    const CString target = folder + name;
    CSafeWriteFailure failure;
    if (CErrorTrace* error = writeCompressedFileSafely(target, bytes, tag, &failure)) {
        logWriteFailure(target, "write failed", error);
        noteWriteFailure(failure.path, failure.reason);
        return false;
    }
    return true;
}

void CAppData::noteWriteFailure(const CString& path, const CString& reason)
{
    stepFailure.path = path;
    stepFailure.reason = reason;
}

bool CAppData::createNumberedCopy(const CString& name, const CByteBuffer& fileBytes, CString* keptAs, bool* made)
{
    if (made != nullptr)
        *made = false;
    for (int32_t attempt = 1; attempt <= 100; ++attempt) {
        CString copyName = name + CString("-damaged");
        if (attempt > 1)
            copyName.append(CString("-") + CString(attempt));
        const CString copyPath = folder + copyName;
        const int error = CSystem::createNewFile(copyPath, fileBytes.data(), fileBytes.size());
        if (error == 0) {
            writeLogLinef("Application data item '%s': damaged bytes are kept as '%s'.",
                          (folder + name).narrowed().narrowText(), copyPath.narrowed().narrowText());
            if (keptAs != nullptr)
                *keptAs = copyName;
            if (made != nullptr)
                *made = true;
            return true;
        }
        if (error != EEXIST) {
            noteWriteFailure(copyPath, systemErrorText(error));
            break;
        }
        // The same damage found again (another window, another process, a later start) has its copy.
        CByteBuffer earlier;
        if (readRawFile(copyPath, earlier) && sameBytes(earlier, fileBytes)) {
            if (keptAs != nullptr)
                *keptAs = copyName;
            return true;
        }
    }
    writeLogLinef("Application data item '%s': damaged bytes could not be kept aside.",
                  (folder + name).narrowed().narrowText());
    return false;
}

bool CAppData::keepUnreadableItem(const CString& name, uint32_t tag, CString* keptAs, bool* made)
{
    if (made != nullptr)
        *made = false;
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!ensureFolderReady())
        return false;
    const CString path = folder + name;
    CByteBuffer decoded;
    bool opened = false;
    if (readFileBlock(path, decoded, tag, opened))
        return true;
    if (!opened) {
        // A pipe, device or link to nothing holds no stored bytes (a folder cannot be replaced anyway); a
        // file that does not open may hold everything the user stored, and no copy of it can be made.
        CString reason;
        if (inspectPath(path, &reason) != EItemPlace::unreadable)
            return true;
        writeLogLinef("Application data item '%s' cannot be read (%s) and is not replaced.",
                      path.narrowed().narrowText(), reason.narrowed().narrowText());
        noteWriteFailure(path, reason);
        return false;
    }
    CByteBuffer raw;
    if (!readRawFile(path, raw)) {
        writeLogLinef("Application data item '%s' is unreadable and could not be kept aside.",
                      path.narrowed().narrowText());
        noteWriteFailure(path, CString("its damaged bytes could not be read to be kept aside"));
        return false;
    }
    return createNumberedCopy(name, raw, keptAs, made);
}

CAppData::EItemPlace CAppData::inspectItem(const CString& name, CString* path, CString* reason)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    ensureResolved();
    if (folder.isEmpty() || name.isEmpty())
        return EItemPlace::missing;
    const CString itemPath = folder + name;
    if (path != nullptr)
        *path = itemPath;
    return inspectPath(itemPath, reason);
}

bool CAppData::claimFaultReport(const CString& name, const CString& fault)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const std::string key(reinterpret_cast<const char*>(fault.toUtf8().items()));
    std::vector<std::string>& claimed = claimedFaults[itemIdLocked(name)];
    if (std::find(claimed.begin(), claimed.end(), key) != claimed.end())
        return false;
    claimed.push_back(key);
    return true;
}

bool CAppData::getWriteFailure(const CString& name, CString* path, CString* reason)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const auto* id = itemIds.find(name);
    const auto found = id == nullptr ? writeFailures.end() : writeFailures.find(id->value);
    if (found == writeFailures.end())
        return false;
    if (path != nullptr)
        *path = found->second.path;
    if (reason != nullptr)
        *reason = found->second.reason;
    return true;
}

std::vector<CString> CAppData::getWriteFailures()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    std::vector<CString> names;
    for (const auto& [id, failure] : writeFailures)
        names.push_back(failure.name);
    return names;
}

bool CAppData::probeWritePlace(const CString& name, CString* path, CString* reason)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    ensureResolved();
    if (folder.isEmpty() || name.isEmpty())
        return true;
    CString target, why;
    if (!findWriteTarget(folder + name, target, why)) {
        *path = folder + name;
        *reason = why;
        return false;
    }
    const CString place(target, 0, target.findLast(CString("/"), -1) + 1);
    const CString probe = place + CString(".") + name + CString(".probe-") +
                          CString(static_cast<long long>(platform::currentProcessId()));
    const int error = CSystem::createNewFile(probe, nullptr, 0);
    if (error == 0 || error == EEXIST) {
        if (error == 0)
            CSystem::removeFile(probe);
        return true;
    }
    *path = place;
    *reason = systemErrorText(error);
    return false;
}

bool CAppData::isFolderInPlaceOf(const CString& name, CString* path)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    ensureResolved();
    if (folder.isEmpty() || name.isEmpty())
        return false;
    const CString itemPath = folder + name;
    // Links followed: a write goes through a link, so a link to a folder stands in its way like the folder.
    if (inspectPath(itemPath, nullptr) != EItemPlace::folder)
        return false;
    if (path != nullptr)
        *path = itemPath;
    return true;
}

bool CAppData::keepDamagedContent(const CString& name, const CByteBuffer& bytes, uint32_t tag, CString* keptAs,
                                  bool* made)
{
    if (made != nullptr)
        *made = false;
    CWriteSeqBuffer block;
    if (CErrorTrace* error = block.writeCompressedData(bytes, tag)) {
        logWriteFailure(folder + name, "damaged content not packed", error);
        return false;
    }
    CByteBuffer fileBytes;
    block.getData(fileBytes);
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!ensureFolderReady())
        return false;
    return createNumberedCopy(name, fileBytes, keptAs, made);
}

// Whether the writer of a temporary file (".<item>.tmp-<pid>-<stamp>-<counter>") is gone: its process no
// longer runs, or the file is older than any write takes. A file of this process, or of a writer that cannot
// be told (no process id in its name), stays until it is that old.
bool CAppData::isTemporaryFileAbandoned(const CString& filePath, const CString& fileName, const CString& prefix)
{
    int64_t modified = 0;
    if (CSystem::getFileTime(filePath, modified) &&
        int64_t(std::time(nullptr)) - modified > kTemporaryFileMaxAgeSeconds)
        return true;
    const CString rest(fileName, prefix.length, -1);
    CStringArray parts;
    rest.split(parts, '-', false, false);
    if (parts.count() != 3 || parts[0].isEmpty())
        return false;
    int64_t pid = 0;
    for (int32_t i = 0; i < parts[0].length; ++i) {
        const char32_t c = parts[0].unitAt(i);
        if (c < '0' || c > '9' || pid > (int64_t(1) << 40))
            return false;
        pid = pid * 10 + int64_t(c - '0');
    }
    return pid != platform::currentProcessId() && !platform::processExists(pid);
}

void CAppData::removeStaleTemporaryFiles(const CString& name)
{
    // The safe write's naming: "." + file name + ".tmp-" + the writer's process id, a stamp and a counter,
    // beside the file written: the item's own, and the file its link leads to (writes through the link).
    CString target, reason;
    const bool linked = findWriteTarget(folder + name, target, reason) && target.compare(folder + name) != 0;
    const int slash = target.findLast(CString("/"), -1);
    const CString places[2][2] = {{folder, name},
                                  {CString(target, 0, slash + 1), CString(target, slash + 1, -1)}};
    for (int place = 0; place < (linked ? 2 : 1); ++place) {
        const CString& where = places[place][0];
        const CString prefix = CString(".") + places[place][1] + CString(".tmp-");
        CStringArray names;
        if (!CSystem::listFilesStartingWith(where, prefix, names))
            continue;
        for (int32_t i = 0; i < names.count(); ++i)
            if (isTemporaryFileAbandoned(where + names[i], names[i], prefix))
                CSystem::removeFile(where + names[i]);
    }
}

bool CAppData::writeItem(const CString& name, const CByteBuffer& bytes, void* writer, uint32_t tag, CString* keptAs)
{
    int64_t id = 0;
    bool written = false;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        id = itemIdLocked(name);
        if (!ensureFolderReady()) {
            writeLogLinef("Application data item '%s' was not written (no folder).", name.narrowed().narrowText());
            // A store without any folder never writes, and nothing was refused.
            if (!folder.isEmpty())
                writeFailures[id] = {name, folder, systemErrorText(folderError)};
            return false;
        }
        stepFailure = CWriteFailure();
        // keptAs names only a copy made now: one made earlier was told of when it was made.
        CString copy;
        bool made = false;
        written = keepUnreadableItem(name, tag, &copy, &made) && writeFile(name, bytes, tag);
        if (made && keptAs != nullptr)
            *keptAs = copy;
        // The folder may have gone since it was made: the next write makes it again.
        if (!written && !CSystem::folderExists(folder))
            folderReady = false;
        if (!written)
            writeFailures[id] = {name, stepFailure.path.isEmpty() ? folder + name : stepFailure.path,
                                 stepFailure.reason};
        if (written) {
            claimedFaults.erase(id);
            writeFailures.erase(id);
            auto* node = cache.getOrAdd(id);
            node->value.tag = tag;
            node->value.bytes = bytes;
            // Only under the item's lock is no other process's write of the item in flight.
            auto found = itemLocks.find(id);
            if (found != itemLocks.end() && found->second->fileHeld &&
                found->second->owner == std::this_thread::get_id())
                removeStaleTemporaryFiles(name);
        }
    }
    if (written) {
        const CUpdateItem item{writer, id};
        notify(&item);
    }
    return written;
}

// --- Item locks --------------------------------------------------------------------------------------------

bool CAppData::lockItem(const CString& name, int32_t timeoutMs, bool* busy)
{
    if (busy != nullptr)
        *busy = false;
    std::unique_lock<std::recursive_mutex> guard(mutex);
    const int64_t id = itemIdLocked(name);
    std::unique_ptr<CItemLockState>& slot = itemLocks[id];
    if (!slot)
        slot = std::make_unique<CItemLockState>();
    CItemLockState& state = *slot;
    const std::thread::id self = std::this_thread::get_id();
    if (state.depth > 0 && state.owner == self) {
        ++state.depth;
        return state.fileHeld;
    }
    // Another thread of this process holds it: wait for it within the same bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (state.depth > 0)
        if (itemLockReleased.wait_until(guard, deadline) == std::cv_status::timeout && state.depth > 0)
            break;
    // After the bound the thread goes on beside the holder, as it would beside another process.
    const bool shared = state.depth > 0;
    if (!shared) {
        state.owner = self;
        state.depth = 1;
    } else {
        ++state.depth;
        if (busy != nullptr)
            *busy = true;
        return false;
    }
    if (!ensureFolderReady())
        return false;
    // A link's end in a folder that is missing has no lock file: not held, as the write would fail there.
    const CString path = itemLockPath(folder + name);
    // The store stays usable by other threads while this one waits for another process.
    guard.unlock();
    bool locked = false;
    CErrorTrace* error = state.file.open(path, true);
    // A lock file that does not open refuses the change as a failed write would: kept with its path and the
    // system's reason, so that the user is told what was refused.
    const int openError = error != nullptr ? state.file.getSystemError() : 0;
    if (error == nullptr) {
        error = state.file.lock(locked, timeoutMs, 5);
        if (error != nullptr && busy != nullptr)
            *busy = true;
    }
    if (error != nullptr) {
        writeLogLinef("Application data item '%s' could not be locked.", name.narrowed().narrowText());
        logErrorTrace(error);
        freeErrorTrace(error);
        freeErrorTrace(state.file.close());
    }
    guard.lock();
    if (openError != 0)
        writeFailures[id] = {name, path, systemErrorText(openError)};
    state.fileHeld = locked;
    return locked;
}

void CAppData::unlockItem(const CString& name)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto found = itemLocks.find(itemIdLocked(name));
    if (found == itemLocks.end() || found->second->depth == 0)
        return;
    CItemLockState& state = *found->second;
    if (--state.depth > 0)
        return;
    if (state.fileHeld || state.file.getDescriptor() >= 0) {
        state.fileHeld = false;
        freeErrorTrace(state.file.close());
    }
    itemLockReleased.notify_all();
}

CAppDataItemLock::CAppDataItemLock(CAppData* store, const CString& name, int32_t timeoutMs)
    : store(store), name(name)
{
    if (store != nullptr)
        held = store->lockItem(name, timeoutMs, &busy);
}

CAppDataItemLock::~CAppDataItemLock()
{
    if (store != nullptr)
        store->unlockItem(name);
}

// --- Strings -----------------------------------------------------------------------------------------------

CString CAppData::readString(CAppData* store, const CString& name, const CString& defaultValue)
{
    if (store == nullptr)
        return defaultValue;
    CByteBuffer bytes;
    store->readItem(name, bytes, kAppDataTagString, false);
    if (bytes.size() == 0)
        return defaultValue;
    CMemoryReader reader(bytes.data(), bytes.size());
    CString value;
    if (CErrorTrace* error = reader.readString(value)) {
        freeErrorTrace(error);
        return CString();
    }
    return value;
}

bool CAppData::writeString(CAppData* store, const CString& name, const CString& value, void* writer)
{
    if (store == nullptr)
        return false;
    CWriteSeqBuffer buffer;
    if (CErrorTrace* error = buffer.writeString(value)) {
        freeErrorTrace(error);
        return false;
    }
    CByteBuffer bytes;
    buffer.getData(bytes);
    return store->writeItem(name, bytes, writer, kAppDataTagString);
}

// --- Module-wide stores ------------------------------------------------------------------------------------

void createAppDataStores(const char* maker, const char* group, const char* product)
{
    releaseAppDataStores();
    gAppDataGlobal = new CAppDataGlobal(maker, group);
    gAppDataGroup = new CAppDataGroup(maker, group);
    gAppDataLocal = new CAppDataLocal(maker, group, product);
}

void releaseAppDataStores()
{
    for (CAppData** store : {&gAppDataLocal, &gAppDataGroup, &gAppDataGlobal}) {
        delete *store;
        *store = nullptr;
    }
}

CAppData* getAppDataGlobal() { return gAppDataGlobal; }
CAppData* getAppDataGroup() { return gAppDataGroup; }
CAppData* getAppDataLocal() { return gAppDataLocal; }

}  // namespace qel
