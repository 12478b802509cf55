// The desktop's file chooser as the window layer sees it: one request (open files, save a file, choose a
// folder), answered once, now or later on the UI thread, with UTF-8 absolute paths. Backends: the XDG
// desktop portal over D-Bus, and scripted panels in tests. Without a backend no chooser can be shown.
// UI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qel::platform {

struct CFilePanelRequest {
    int32_t mode = 0;  // 0 open files, 1 save a file, 2 choose a folder
    std::vector<std::pair<std::string, std::string>> fileTypes;  // extension, description; in order
    bool isMultipleSelection = false;
    std::string fileName;    // proposed name (save)
    std::string folder;      // starting folder, when known
    uintptr_t parentWindow = 0;  // the platform window the chooser belongs to (0: none)
    std::string defaultExtension;  // added to a saved name that has none ("" for none)
};

// accepted false: cancelled; paths: the chosen files or the folder.
using CFilePanelDone = std::function<void(bool accepted, const std::vector<std::string>& paths)>;

class CFilePanelService {
public:
    virtual ~CFilePanelService() = default;
    // Shows the chooser; `done` runs exactly once when it returns true (possibly before this returns).
    // False when no chooser could be shown (done never runs).
    virtual bool runPanel(const CFilePanelRequest& request, CFilePanelDone done) = 0;
};

// The chooser in use, or null when there is none.
CFilePanelService* filePanelService();
void setFilePanelService(CFilePanelService* service);

}  // namespace qel::platform
