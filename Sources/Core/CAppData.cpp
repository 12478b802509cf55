#include "Core/CAppData.h"

#include <atomic>

#include "Core/CErrorTrace.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CSafeFileWrite.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CMonotonicClock.h"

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
    if (CErrorTrace* error = source.readCompressedData(out, tag)) {
        freeErrorTrace(error);
        out.setSize(0);
        return false;
    }
    return true;
}

bool readFileBlock(const CString& path, CByteBuffer& out, uint32_t tag, bool& opened)
{
    CFileReader file;
    if (CErrorTrace* error = file.open(path, false)) {
        freeErrorTrace(error);
        opened = false;
        return false;
    }
    opened = true;
    const bool ok = readBlock(file, out, tag);
    freeErrorTrace(file.close());
    return ok;
}

}  // namespace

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
    if (!resolveFolders()) {
        folderCreationTried = true;
        folderReady = false;
    }
}

bool CAppData::ensureFolderReady()
{
    ensureResolved();
    if (!folderCreationTried) {
        folderCreationTried = true;
        folderReady = !folder.isEmpty() && CSystem::createFolders(folder);
        if (!folderReady && !folder.isEmpty())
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

bool CAppData::readFromSources(const CString& name, CByteBuffer& out, uint32_t tag)
{
    // The first source that opens decides; a folder that is not known is no source (never the current
    // folder), and embedded defaults are looked up by name only (never as a file).
    for (const CString* source : {&folder, &fallbackFolder, &bundleSideFolder}) {
        if (source->isEmpty())
            continue;
        bool opened = false;
        const bool ok = readFileBlock(*source + name, out, tag, opened);
        if (opened)
            return ok;
    }
    const CResourceBlock* block = findResource(resourcePrefix + name);
    if (block == nullptr) {
        out.setSize(0);
        return false;
    }
    CMemoryReaderStatic reader(block->bytes, block->size);
    return readBlock(reader, out, tag);
}

void CAppData::readItem(const CString& name, CByteBuffer& out, uint32_t tag, bool reload)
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
        return;
    }
    if (!readFromSources(name, out, tag)) {
        if (cached != nullptr)
            out = cached->value.bytes;
        else
            out.setSize(0);
        return;
    }
    auto* node = cache.getOrAdd(id);
    node->value.tag = tag;
    node->value.bytes = out;
}

// --- Writing -----------------------------------------------------------------------------------------------

bool CAppData::writeFile(const CString& name, const CByteBuffer& bytes, uint32_t tag)
{
    const CString target = folder + name;
    if (CErrorTrace* error = writeCompressedFileSafely(target, bytes, tag)) {
        logWriteFailure(target, "write failed", error);
        return false;
    }
    return true;
}

void CAppData::writeItem(const CString& name, const CByteBuffer& bytes, void* writer, uint32_t tag)
{
    int64_t id = 0;
    bool written = false;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        if (!ensureFolderReady())
            return;
        id = itemIdLocked(name);
        auto* node = cache.getOrAdd(id);
        node->value.tag = tag;
        node->value.bytes = bytes;
        written = writeFile(name, bytes, tag);
    }
    if (written) {
        const CUpdateItem item{writer, id};
        notify(&item);
    }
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

void CAppData::writeString(CAppData* store, const CString& name, const CString& value, void* writer)
{
    if (store == nullptr)
        return;
    CWriteSeqBuffer buffer;
    if (CErrorTrace* error = buffer.writeString(value)) {
        freeErrorTrace(error);
        return;
    }
    CByteBuffer bytes;
    buffer.getData(bytes);
    store->writeItem(name, bytes, writer, kAppDataTagString);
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
