#include "Core/CSystem.h"

#include <cerrno>
#include <string>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Platform/CDesktopNotifier.h"
#include "Platform/CFileSystem.h"
#include "Platform/CPlatformPaths.h"

namespace qel {

CString gBundlePath;
CString gBundleFolder;

namespace {

CString fromUtf8(const std::string& text)
{
    CString result;
    result.assignUtf8(text.c_str(), int(text.size()));
    return result;
}

const char* bytesOf(const CByteArray& path)
{
    return reinterpret_cast<const char*>(path.items());
}

bool isSeparator(char32_t c)
{
    return c == '/' || c == '\\';
}

// The matcher for the widths of the name and the pattern.
bool matchWildcard(const CString& name, const CString& pattern)
{
    if (name.isWide)
        return pattern.isWide ? CString::matchWildcardWW(name, pattern.wideText(), 0)
                              : CString::matchWildcardWN(name, pattern.narrowText(), 0);
    return pattern.isWide ? CString::matchWildcardNW(name, pattern.wideText(), 0)
                          : CString::matchWildcardNN(name, pattern.narrowText(), 0);
}

}  // namespace

// --- Bundle and folders ------------------------------------------------------------------------------

void CSystem::initBundlePaths()
{
    const std::string bundle = platform::moduleBundlePath();
    if (!bundle.empty())
        gBundlePath = fromUtf8(bundle);
    if (gBundleFolder.isEmpty()) {
        const int slash = gBundlePath.findLast("/", -1);
        if (slash >= 0)
            gBundleFolder = CString(gBundlePath, 0, slash + 1);
    }
}

CString CSystem::getPreferencesFolder(bool userDomain)
{
    return fromUtf8(userDomain ? platform::userPreferencesFolder() : platform::localPreferencesFolder());
}

CString CSystem::getCurrentFolder()
{
    return fromUtf8(platform::currentFolder());
}

CString CSystem::getAbsolutePath(const CString& path)
{
    if (path.isEmpty())
        return CString();
    CString result = isSeparator(path.unitAt(0)) ? path : getCurrentFolder() + path;
    result.replaceAll("\\", "/");
    for (int at = result.find("/./", 0); at >= 0; at = result.find("/./", 0))
        result.replace(at, 3, "/");
    for (int at = result.find("/../", 0); at >= 0; at = result.find("/../", 0)) {
        const int previous = at > 0 ? result.findLast("/", at - 1) : -1;
        if (previous >= 0)
            result.replace(previous + 1, at + 4 - (previous + 1), CString());
        else
            result.replace(at, 3, CString());
    }
    return result;
}

void CSystem::normalizeFolderPath(CString& path, bool addTrailingSlash)
{
    CString out;
    int lastColon = -1;
    bool wroteSeparator = false;
    for (int i = 0; i < path.length; ++i) {
        const char32_t c = path.unitAt(i);
        if (c == ' ' && !wroteSeparator)
            continue;
        if (isSeparator(c)) {
            if (out.length > 0 && out.unitAt(out.length - 1) == '/')
                continue;
            out.appendChar('/');
            wroteSeparator = true;
            continue;
        }
        if (c == ':')
            lastColon = out.length;
        out.append(CString(path, i, 1));
    }
    if (out.isEmpty()) {
        out = "/";
    } else if (lastColon >= 0) {
        if (lastColon == out.length - 1)
            out.appendChar('/');
        else if (out.unitAt(lastColon + 1) != '/')
            out.replace(lastColon + 1, 0, "/");
    } else if (out.unitAt(0) != '/') {
        out.replace(0, 0, "/");
    }
    if (addTrailingSlash && out.unitAt(out.length - 1) != '/')
        out.appendChar('/');
    path = out;
}

// --- Files and folders -------------------------------------------------------------------------------

CByteArray CSystem::toFileSystemPath(const CString& path)
{
    CByteArray bytes = path.toUtf8();
    for (int32_t i = 0; i < bytes.capacity() && bytes[i] != 0; ++i) {
        if (bytes[i] == '\\')
            bytes[i] = '/';
    }
    return bytes;
}

bool CSystem::fileExists(const CString& path)
{
    return path.isEmpty() || platform::pathExists(bytesOf(toFileSystemPath(path)));
}

bool CSystem::folderExists(const CString& path)
{
    return path.isEmpty() || platform::folderCanBeOpened(bytesOf(toFileSystemPath(path)));
}

bool CSystem::getFileTime(const CString& path, int64_t& seconds)
{
    return platform::fileModificationTime(bytesOf(toFileSystemPath(path)), seconds);
}

bool CSystem::isFileOlder(const CString& a, const CString& b)
{
    int64_t timeA = 0, timeB = 0;
    if (!getFileTime(a, timeA) || !getFileTime(b, timeB))
        return true;
    return timeA < timeB;
}

bool CSystem::createFolders(const CString& path, int* error)
{
    if (path.isEmpty())
        return false;
    CString built;
    int start = 0;
    while (start <= path.length) {
        int end = start;
        while (end < path.length && !isSeparator(path.unitAt(end)))
            ++end;
        if (end == start) {
            // A leading separator or two in a row; the end of the text after a final separator adds nothing.
            if (end < path.length)
                built.appendChar('/');
        } else {
            built.append(CString(path, start, end - start));
            const bool drive = path.unitAt(end - 1) == ':';
            if (drive)
                built.appendChar('/');
            if (!folderExists(built)) {
                const CByteArray systemPath = toFileSystemPath(built);
                if (!platform::makeFolder(bytesOf(systemPath))) {
                    if (error != nullptr)
                        *error = errno;
                    return false;
                }
            }
            if (!drive)
                built.appendChar('/');
        }
        start = end + 1;
    }
    return true;
}

bool CSystem::removeFile(const CString& path)
{
    return platform::removePath(bytesOf(toFileSystemPath(path)));
}

bool CSystem::removeFolder(const CString& path)
{
    return platform::removePath(bytesOf(toFileSystemPath(path)));
}

bool CSystem::renameFile(const CString& from, const CString& to, int* error)
{
    const int failure = platform::renamePath(bytesOf(toFileSystemPath(from)), bytesOf(toFileSystemPath(to)));
    if (error != nullptr)
        *error = failure;
    return failure == 0;
}

int CSystem::createNewFile(const CString& path, const void* data, int32_t size)
{
    return platform::createFileExclusive(bytesOf(toFileSystemPath(path)), data, size > 0 ? size_t(size) : 0);
}

bool CSystem::listFilesStartingWith(const CString& folder, const CString& prefix, CStringArray& names)
{
    std::vector<platform::CFolderEntry> entries;
    if (!platform::listFolder(bytesOf(toFileSystemPath(folder)), entries))
        return false;
    const CByteArray wanted = prefix.toUtf8();
    const std::string start(bytesOf(wanted));
    for (const platform::CFolderEntry& entry : entries)
        if (entry.kind == platform::CFolderEntryKind::file && entry.name.compare(0, start.size(), start) == 0)
            names.add(fromUtf8(entry.name));
    return true;
}

bool CSystem::matchFileName(const CString& name, const CStringArray& includePatterns,
                            const CStringArray& excludePatterns)
{
    const CString lower = name.toLower();
    for (int32_t i = 0; i < excludePatterns.count(); ++i) {
        if (matchWildcard(lower, excludePatterns[i]))
            return false;
    }
    if (includePatterns.count() == 0)
        return true;
    for (int32_t i = 0; i < includePatterns.count(); ++i) {
        if (matchWildcard(lower, includePatterns[i]))
            return true;
    }
    return false;
}

CErrorTrace* CSystem::collectFiles(const CString& folderText, bool recursive, bool includeFolders, CFileMap& map,
                                   const CStringArray& includePatterns, const CStringArray& excludePatterns)
{
    CString folder = folderText;
    if (folder.isEmpty())
        folder = "./";
    else if (!isSeparator(folder.unitAt(folder.length - 1)))
        folder.appendChar('/');
    std::vector<platform::CFolderEntry> entries;
    if (!platform::listFolder(bytesOf(toFileSystemPath(folder)), entries)) {
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, CString(),
                               "@qelstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened", folder);
    }
    for (const platform::CFolderEntry& entry : entries) {
        const CString name = fromUtf8(entry.name);
        if (name.isEmpty() || name.unitAt(0) == '.')
            continue;
        if (entry.kind == platform::CFolderEntryKind::file) {
            if (matchFileName(name, includePatterns, excludePatterns))
                map.getOrAdd(folder + name)->value.name = name;
        } else if (entry.kind == platform::CFolderEntryKind::folder && recursive) {
            const CString path = folder + name;
            if (includeFolders) {
                CFileInfo& info = map.getOrAdd(path)->value;
                info.name = name;
                info.isFolder = true;
            }
            CErrorTrace* error =
                collectFiles(path + CString("/"), true, includeFolders, map, includePatterns, excludePatterns);
            if (error != nullptr)
                return QEL_PASS(error);
        }
    }
    return nullptr;
}

// --- Notices -------------------------------------------------------------------------------------------

namespace {

std::string noticeUtf8(const CString& text) { return reinterpret_cast<const char*>(text.toUtf8().items()); }

// The notifications carry the bundle's name ("Wendarium" for ".../Wendarium.vst3"), or let the desktop choose.
platform::CDesktopNotifier& nameNotifier(platform::CDesktopNotifier& notifier)
{
    std::string name = noticeUtf8(gBundlePath);
    name.erase(0, name.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    notifier.setApplicationName(name);
    return notifier;
}

}  // namespace

void CSystem::showNotice(const CString& title, const CString& text, int level)
{
    const CString line = CString("Notice (") + CString(level) + CString("): ") + title + CString(": ") + text;
    writeLogLine(reinterpret_cast<const char*>(line.toUtf8().items()), true);
    // Stop, note, caution and plain notices as the desktop's urgencies.
    const int urgency = level <= 0 ? 2 : level >= 3 ? 0 : 1;
    platform::CDesktopNotifier notifier;
    nameNotifier(notifier).notify(noticeUtf8(title), noticeUtf8(text), urgency);
}

bool CSystem::showAlert(const CString& title, const CString& text, const CString& defaultButton,
                        const CString& alternateButton)
{
    platform::CDesktopNotifier notifier;
    const auto answer = nameNotifier(notifier).ask(noticeUtf8(title), noticeUtf8(text), noticeUtf8(defaultButton),
                                                   noticeUtf8(alternateButton));
    // Nobody could be asked: the default button answers.
    const bool chosenDefault = answer != platform::CDesktopNotifier::Answer::kAlternate;
    const CString line = CString("Alert: ") + title + CString(": ") + text + CString(" [") + defaultButton +
                         CString(" / ") + alternateButton + CString("] -> ") +
                         (chosenDefault ? defaultButton : alternateButton) +
                         (answer == platform::CDesktopNotifier::Answer::kNotAsked ? CString(" (not asked)") : CString());
    writeLogLine(reinterpret_cast<const char*>(line.toUtf8().items()), true);
    return chosenDefault;
}

CString getFileExtension(const CString& name)
{
    for (int i = name.length - 1; i >= 0; --i) {
        const char32_t c = name.unitAt(i);
        if (isSeparator(c))
            break;
        if (c == '.')
            return CString(name, i + 1, -1).toLower();
    }
    return CString();
}

}  // namespace qel
