// Application data stores: small named items kept per user on disk (settings, preset lists, the default
// preset, caches). There are three module-wide stores, one per scope: the maker-wide store (CAppDataGlobal),
// the group store of the maker's "Audio Plug-Ins" (CAppDataGroup) and the product store (CAppDataLocal).
//
// Every item is one file, named exactly like the item (no extension), holding one zlib compressed block with
// a four-character tag ("adat", "dstr", "alst", "aprs"; CCompressedData.h). Items are read from the store's
// folder, then from a fallback folder (portable mode: the user's Preferences folder), then from a folder
// beside the bundle, then from the module's embedded defaults named resourcePrefix + item name. The first
// read of an item goes to disk; later reads copy the cached bytes unless `reload` is asked for.
//
// Folders: in portable mode (a folder "<maker> Settings" beside the bundle) the store writes there and
// reads missing items from the Preferences folder; otherwise it uses the Preferences folder + subPath. A
// store without any folder reads only its embedded defaults and never writes: nothing is ever read from or
// written to the process's current folder.
//
// A write never damages the item already on disk: the block goes to a temporary file in the same folder,
// which is flushed and then renamed over the item. A failed write is logged, leaves the old file in place,
// keeps the new content in the cache (later reads in this process see it) and notifies nobody. A write
// that reached the disk notifies the listeners of that item, on the writing thread, after the store's
// mutex has been released. Listeners register with listenTo(store, &itemName) (a CString item name).
//
// Threads: every operation takes the store's recursive mutex, so any thread may read, write or ask for a
// key; file work happens under it (a slow disk delays the other users of the same store only).
// Costs: one map lookup per operation; a cached read copies the bytes; a write compresses, writes, flushes
// and renames one small file.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CNameMap.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CInputStream;

inline constexpr uint32_t kAppDataTagData = makeDataTag("adat");
inline constexpr uint32_t kAppDataTagString = makeDataTag("dstr");
inline constexpr uint32_t kAppDataTagList = makeDataTag("alst");
inline constexpr uint32_t kAppDataTagPreset = makeDataTag("aprs");

class CAppData : public CUpdateNotifier {
public:
    // subPath and bundleSideSubPath end in "/" (or are empty); resourcePrefix names the embedded defaults.
    CAppData(const CString& subPath, const CString& bundleSideSubPath, const CString& resourcePrefix);
    ~CAppData() override;

    // The item id of the name that `object` points to (a CString), assigned now when the name is new.
    int64_t getUpdateKey(const void* object) override;
    // The item id of a name, assigned now when new (ids count from 1 and are never reused).
    int64_t getItemId(const CString& name);

    // Fills out with the item's content, or empties it when there is none (or its tag differs from `tag`).
    // With reload the disk is read again; a failed reload yields the cached bytes.
    void readItem(const CString& name, CByteBuffer& out, uint32_t tag, bool reload);
    // Caches the item and writes its file; listeners of the item hear {payload = writer, key = item id}
    // when the file was written.
    void writeItem(const CString& name, const CByteBuffer& bytes, void* writer, uint32_t tag);

    // The "dstr" item's string: `defaultValue` when there is no such item (or it is empty), the empty string
    // when it does not decode.
    static CString readString(CAppData* store, const CString& name, const CString& defaultValue);
    // Stores a string as a "dstr" item (u32 byte length, then UTF-8) through writeItem.
    static void writeString(CAppData* store, const CString& name, const CString& value, void* writer);

    // Folder state, for tests and diagnostics (resolved on first use).
    CString getFolder();
    CString getFallbackFolder();
    CString getBundleSideFolder();

private:
    struct CCachedItem {
        uint32_t tag = 0;
        CByteBuffer bytes;
    };

    // Decides the folders from the bundle folder and the Preferences folder; true when a folder was found.
    bool resolveFolders();
    // First use: resolves the folders (mutex held).
    void ensureResolved();
    // Resolves when needed and creates the folder once; true when writes can go to disk (mutex held).
    bool ensureFolderReady();
    int64_t itemIdLocked(const CString& name);
    // Reads the block from the first source that opens; false when none opened or the block was bad.
    bool readFromSources(const CString& name, CByteBuffer& out, uint32_t tag);
    // Writes the block to a temporary file beside the item and renames it over the item; false (logged)
    // on any failure, which leaves the previous item untouched.
    bool writeFile(const CString& name, const CByteBuffer& bytes, uint32_t tag);

    CString subPath;
    CString bundleSideSubPath;
    CString resourcePrefix;
    CString folder;
    CString fallbackFolder;
    CString bundleSideFolder;
    bool foldersResolved = false;
    bool folderCreationTried = false;
    bool folderReady = false;
    std::recursive_mutex mutex;
    int64_t lastItemId = 0;
    CNameMap<int64_t> itemIds;
    CTreeMap<int64_t, CCachedItem, CInt64KeyOrder> cache;
};

// The maker-wide store: subPath maker + "/", defaults "AppDataGlobal_".
class CAppDataGlobal : public CAppData {
public:
    CAppDataGlobal(const char* maker, const char* group);
};

// The group store: subPath maker + "/" + group + "/", defaults "AppDataGroup_".
class CAppDataGroup : public CAppData {
public:
    CAppDataGroup(const char* maker, const char* group);
};

// The product store: subPath maker/group/product/, bundle-side folder product + "/", defaults
// "AppDataLocal_".
class CAppDataLocal : public CAppData {
public:
    CAppDataLocal(const char* maker, const char* group, const char* product);
};

// The module-wide stores. Start-up creates them (in the order global, group, local) after the live-notifier
// table and the resource map; unload releases them after the application has been finalised. The getters
// return null outside that span.
void createAppDataStores(const char* maker, const char* group, const char* product);
void releaseAppDataStores();
CAppData* getAppDataGlobal();
CAppData* getAppDataGroup();
CAppData* getAppDataLocal();

}  // namespace qel
