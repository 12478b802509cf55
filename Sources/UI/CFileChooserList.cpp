/*
 * Builds the built-in chooser's listing of one folder and turns a typed name or a selected row
 * into the path it returns. read checks the path, lists it through the platform layer, filters and
 * sorts the entries, and replaces entries and currentFolder together only when the listing
 * succeeds. enter, resultPath and rowText therefore always work on the last folder that could be
 * listed. Allowed extensions are lowered once at construction and compared with the lowered
 * extension of each name.
 */
#include "UI/CFileChooserList.h"

#include <algorithm>
#include <cstdlib>

#include "Platform/CFileSystem.h"

namespace qel {

namespace {

// Lowers only A to Z and leaves every other byte as it is, so "JPG" matches "jpg" but non-ASCII
// letters keep their case.
std::string chooserLowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

CFileChooserList::CFileChooserList(int32_t chooserMode, std::vector<std::string> allowed)
    : mode(chooserMode), extensions(std::move(allowed)) {
    // Lowered here once, so isAllowedFile only has to lower the name's side of each comparison.
    for (std::string& e : extensions) e = chooserLowerAscii(e);
}

bool CFileChooserList::isValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives how many continuation bytes follow (1 to 3) and its payload bits; a
        // stray continuation byte or a lead of 0xF8 and above is refused.
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
        else return false;
        // The last continuation byte sits at i + n and must lie inside the text, so a sequence cut
        // off at the end is refused.
        if (i + size_t(n) >= s.size()) return false;
        for (int k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (C0 80 decodes to 0 with one continuation, below the two-byte
        // minimum 0x80), values past U+10FFFF and UTF-16 surrogate values.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += size_t(n) + 1;
    }
    return true;
}

std::string CFileChooserList::cleanName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '|' || c == '\\' || c == '/' || c == '*' || c == '"' || c == '>' || c == '<' || c == '?') c = ' ';
    return out;
}

bool CFileChooserList::isAllowedFile(const std::string& name) const {
    if (extensions.empty()) return true;
    // The extension is whatever follows the last dot: "a.tar.GZ" gives "gz". A name with no dot
    // passes only when no types were given.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = chooserLowerAscii(name.substr(dot + 1));
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

std::string CFileChooserList::childPath(const std::string& name) const {
    // Avoids a double slash at the root: "/" with "x" gives "/x", and "/a" with "x" gives "/a/x".
    return currentFolder == "/" ? "/" + name : currentFolder + "/" + name;
}

bool CFileChooserList::read(const std::string& folder) {
    if (folder.empty() || folder[0] != '/' || !isValidUtf8(folder)) return false;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::vector<platform::CFolderEntry> listed;
    if (!platform::listFolder(path.c_str(), listed)) return false;
    std::vector<CFileChooserItem> folders, files;
    const std::string base = path == "/" ? path : path + "/";
    for (const platform::CFolderEntry& e : listed) {
        if (e.name.empty() || e.name[0] == '.' || !isValidUtf8(e.name)) continue;
        // The listing does not follow links; a link is shown as what it leads to, and one that leads
        // nowhere (broken, a loop) is left out like a pipe or a device.
        const platform::CFolderEntryKind kind = e.kind == platform::CFolderEntryKind::other
                                                    ? platform::followedKind((base + e.name).c_str())
                                                    : e.kind;
        // In folder mode (2) files are never listed, only folders.
        if (kind == platform::CFolderEntryKind::folder) folders.push_back({e.name, true});
        else if (kind == platform::CFolderEntryKind::file && mode != 2 && isAllowedFile(e.name))
            files.push_back({e.name, false});
    }
    auto byName = [](const CFileChooserItem& a, const CFileChooserItem& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    // The old listing is replaced only at this point, after the listing succeeded, so a failed
    // read leaves entries and currentFolder as they were.
    entries.clear();
    if (path != "/") entries.push_back({"..", true});
    entries.insert(entries.end(), folders.begin(), folders.end());
    entries.insert(entries.end(), files.begin(), files.end());
    currentFolder = path;
    return true;
}

void CFileChooserList::readFirstOf(const std::string& wanted) {
    if (read(wanted)) return;
    const char* home = std::getenv("HOME");
    if (home != nullptr && read(home)) return;
    // "/" is the last resort and its result is not checked, so a failure here keeps whatever was
    // listed before.
    read("/");
}

bool CFileChooserList::enter(int32_t index) {
    if (index < 0 || size_t(index) >= entries.size() || !entries[size_t(index)].isFolder) return false;
    const std::string& name = entries[size_t(index)].name;
    if (name == "..") {
        const size_t slash = currentFolder.rfind('/');
        // Goes up by cutting at the last slash: "/a/b" gives "/a", and "/a" (slash at 0) gives
        // "/".
        return read(slash == 0 ? std::string("/") : currentFolder.substr(0, slash));
    }
    return read(childPath(name));
}

std::string CFileChooserList::resultPath(const std::string& typedName, int32_t selectedIndex) const {
    // Folder mode ignores the typed name. A selected sub-folder other than ".." wins; otherwise
    // the current folder is returned.
    if (mode == 2) {
        if (selectedIndex >= 0 && size_t(selectedIndex) < entries.size() && entries[size_t(selectedIndex)].isFolder &&
            entries[size_t(selectedIndex)].name != "..")
            return childPath(entries[size_t(selectedIndex)].name);
        return currentFolder;
    }
    const std::string name = cleanName(typedName);
    // A name of blanks, or one that only names this folder or the one above, is no file name.
    if (name.find_first_not_of(' ') == std::string::npos || name == "." || name == "..") return {};
    // Open mode returns only a name that is a listed file, compared exactly after cleaning. Save
    // mode returns any name under the current folder.
    if (mode == 0) {
        const auto found = std::find_if(entries.begin(), entries.end(), [&name](const CFileChooserItem& e) {
            return !e.isFolder && e.name == name;
        });
        if (found == entries.end()) return {};
    }
    return childPath(name);
}

std::string CFileChooserList::rowText(int32_t index) const {
    if (index < 0 || size_t(index) >= entries.size()) return {};
    const CFileChooserItem& e = entries[size_t(index)];
    return e.isFolder ? e.name + "/" : e.name;
}

}  // namespace qel
