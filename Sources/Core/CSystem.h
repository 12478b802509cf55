// CSystem: the framework's thin services over the operating system: the module's bundle and its folder,
// the user's Preferences folder, file and folder tests, recursive folder creation, removing and renaming,
// listing a folder's files with wildcard filters, path text operations, and notices to the user (which this
// product writes to the log; it never shows a dialog). Beside it: getFileExtension and parseUUID.
//
// Paths are CStrings; they reach the system as UTF-8 with every "\" turned into "/" (toFileSystemPath).
// The file and folder operations report a bool; collectFiles alone returns an error record.
//
// Threads: every operation is a stateless function and may be called from any thread, as safely as the
// system calls beneath it. Cost: one or a few system calls per operation; collectFiles one listing per
// folder visited.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CNameMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

struct CErrorTrace;

// The value of a file map built by collectFiles, keyed by the full path.
struct CFileInfo {
    CString name;
    bool isFolder = false;
};
using CFileMap = CNameMap<CFileInfo>;

// The module's bundle path (the ".vst3" folder, no trailing "/") and the folder that holds it (ending in
// "/"); both empty until initBundlePaths found the bundle. The application data stores keep their portable
// settings folder in the bundle folder.
extern CString gBundlePath;
extern CString gBundleFolder;

class CSystem {
public:
    // --- Bundle and folders ---
    // Finds the bundle that holds this module and fills gBundlePath; then, while gBundleFolder is empty and
    // the bundle path holds a "/", sets gBundleFolder to the bundle path up to and including its last "/".
    static void initBundlePaths();
    // The user's Preferences folder (user domain) or the machine-wide one, ending in "/"; "" when the
    // system has none. On Linux: $XDG_CONFIG_HOME or ~/.config (overridable, see Platform/CPlatformPaths.h).
    static CString getPreferencesFolder(bool userDomain);
    static CString getUserPreferencesFolder() { return getPreferencesFolder(true); }
    static CString getLocalPreferencesFolder() { return getPreferencesFolder(false); }
    // The current folder ending in "/"; "" when the system cannot tell.
    static CString getCurrentFolder();
    // The path made absolute against the current folder, with "\" as "/" and "/./" and "/../" resolved.
    static CString getAbsolutePath(const CString& path);
    // Tidies a folder path in place: leading blanks and doubled separators go, separators become "/", a
    // drive-like "x:" is followed by "/", and the text starts with "/" otherwise; optionally ends in "/".
    static void normalizeFolderPath(CString& path, bool addTrailingSlash);

    // --- Files and folders ---
    static bool fileExists(const CString& path);     // the empty path counts as existing
    static bool folderExists(const CString& path);   // the empty path counts as existing
    static bool getFileTime(const CString& path, int64_t& seconds);
    // True when either time cannot be read or a is older than b (whole seconds).
    static bool isFileOlder(const CString& a, const CString& b);
    // Creates every missing folder of the path (mode 0755); false at the first folder that cannot be made
    // (error, when given, receives the system's errno for it). A folder that exists, also one another
    // process makes meanwhile, counts as made.
    static bool createFolders(const CString& path, int* error = nullptr);
    static bool removeFile(const CString& path);
    static bool removeFolder(const CString& path);   // an empty folder
    // error, when given, receives the errno of a rename that failed.
    static bool renameFile(const CString& from, const CString& to, int* error = nullptr);
    // Creates a new file holding `size` bytes, never replacing anything; 0, or the errno of the failed step
    // (EEXIST when the path is taken).
    static int createNewFile(const CString& path, const void* data, int32_t size);
    // The names of the regular files in folder whose names begin with prefix (also names that begin with
    // "."); false when the folder cannot be opened.
    static bool listFilesStartingWith(const CString& folder, const CString& prefix, CStringArray& names);
    // Adds the regular files of folder (and, with recursive, of its subfolders; with includeFolders, the
    // subfolders themselves) whose names pass matchFileName to map, keyed by the full path. Entries whose
    // name starts with "." are never listed; symbolic links, sockets, pipes and devices are not files and
    // are not followed. A folder that cannot be opened gives an error record naming it.
    [[nodiscard]] static CErrorTrace* collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileMap& map,
                                     const CStringArray& includePatterns, const CStringArray& excludePatterns);
    // The lower-cased name matches no exclude pattern and (when there are include patterns) one of them.
    static bool matchFileName(const CString& name, const CStringArray& includePatterns,
                              const CStringArray& excludePatterns);
    // NUL-terminated UTF-8 of the path with "\" as "/" (surrogates and values past U+10FFFF as U+FFFD).
    static CByteArray toFileSystemPath(const CString& path);

    // --- Notices: desktop notifications, and a log line ---
    // Shows the notice (level 0 stop, 1 note, 2 caution, 3 plain) and returns at once.
    static void showNotice(const CString& title, const CString& text, int level);
    // Asks the question with the two buttons and waits for the answer: true when the default button was
    // chosen, false for the alternate one or a dismissed alert. Where nobody can be asked (no notification
    // service, none that shows buttons) it answers at once with the default button.
    static bool showAlert(const CString& title, const CString& text, const CString& defaultButton,
                          const CString& alternateButton);
};

// The text after the last "." of the file name, lower-cased; "" when the name has no "." after its last
// folder separator.
CString getFileExtension(const CString& name);

// Reads a textual UUID ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", the separators not looked at) into 16 bytes
// in text order. False for text shorter than 36 characters or a non-hex digit (the bytes read so far stay).
bool parseUUID(const CString& text, uint8_t out[16]);

}  // namespace qel
