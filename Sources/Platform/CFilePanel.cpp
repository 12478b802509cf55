// The choice of file chooser.
#include "Platform/CFilePanel.h"

namespace qel::platform {

namespace {
CFilePanelService* gFilePanels = nullptr;
}

CFilePanelService* filePanelService() { return gFilePanels; }
void setFilePanelService(CFilePanelService* service) { gFilePanels = service; }

}  // namespace qel::platform
