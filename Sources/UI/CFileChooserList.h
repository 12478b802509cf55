// CFileChooserList: what the built-in file chooser shows and returns, apart from its window. It lists one
// folder: ".." first (except at "/"), then the sub-folders, then, unless a folder is being chosen, the
// files whose extension is one of the allowed types (any file when no type is given), each group sorted by
// name. Hidden entries (a leading ".") are left out, and so are names that are not valid UTF-8: the rest of
// the framework holds paths as text, and a name it cannot hold must not come back as another file's name.
// A symbolic link is listed as what it leads to (a file of an allowed type, a folder); a link that leads
// nowhere (broken, a loop), pipes and devices are never listed. A linked folder is entered by its own path,
// so ".." leads back to the folder that holds the link.
//
// UI thread; read() costs one listing of the folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

struct CFileChooserItem {
    std::string name;  // as on disk
    bool isFolder = false;
};

class CFileChooserList {
public:
    // mode: 0 open a file, 1 save a file, 2 choose a folder; extensions without the dot.
    CFileChooserList(int32_t mode, std::vector<std::string> extensions);

    // Lists `folder` (an absolute path); false, keeping what was listed before, when it cannot be opened.
    bool read(const std::string& folder);
    // The first of these that can be listed: `wanted`, the home folder, "/".
    void readFirstOf(const std::string& wanted);
    // Goes into the folder item `index` (".." goes up); false for a file or an index out of range.
    bool enter(int32_t index);

    // The path OK returns for the typed name (open and save) or the current folder (choose a folder,
    // where a selected sub-folder is taken instead); empty when nothing can be returned: no name, in open
    // mode a name that is not a file of the folder.
    std::string resultPath(const std::string& typedName, int32_t selectedIndex) const;

    // The name with the characters a file name cannot hold here blanked: | \ / * " > < ?
    static std::string cleanName(const std::string& name);
    static bool isValidUtf8(const std::string& text);

    const std::string& folder() const { return currentFolder; }
    const std::vector<CFileChooserItem>& items() const { return entries; }
    // The text a list row shows: folders with a trailing "/".
    std::string rowText(int32_t index) const;

private:
    bool isAllowedFile(const std::string& name) const;
    std::string childPath(const std::string& name) const;

    int32_t mode;
    std::vector<std::string> extensions;
    std::string currentFolder;
    std::vector<CFileChooserItem> entries;
};

}  // namespace qel
