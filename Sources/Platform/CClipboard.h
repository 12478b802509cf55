// The system clipboard as a list of items, each offering its content in one or more flavours (a type name
// such as "public.utf8-plain-text" and the bytes in that form). Core's getClipboardText and
// setClipboardText (Core/CClipboardText.h) choose among the flavours; this layer only stores and hands out
// bytes.
//
// Without a desktop the module keeps its own in-process clipboard: copy and paste work between the
// module's views and instances (and off-screen tests). While an editor is open on X11 the X selection
// clipboard (CX11Clipboard) replaces it through setClipboardService, without changing any caller.
//
// Threads: the clipboard is used from UI threads; the in-process one guards itself with a mutex.
#pragma once
#include <string>
#include <vector>

namespace qel::platform {

// The flavour types of text.
inline constexpr const char* kClipboardUtf16Type = "public.utf16-plain-text";
inline constexpr const char* kClipboardUtf8Type = "public.utf8-plain-text";
inline constexpr const char* kClipboardPlainType = "public.plain-text";

struct CClipboardFlavor {
    std::string type;
    std::string bytes;
};

struct CClipboardItem {
    std::vector<CClipboardFlavor> flavors;
};

class CClipboardService {
public:
    virtual ~CClipboardService() = default;
    // Copies the items, in order; false when the clipboard cannot be reached.
    virtual bool readItems(std::vector<CClipboardItem>& items) = 0;
    // Replaces the whole contents; false (and nothing changed) when the clipboard cannot be reached.
    virtual bool replaceItems(const std::vector<CClipboardItem>& items) = 0;
};

// The clipboard in use: the one set with setClipboardService, else the process's in-process clipboard.
CClipboardService& clipboardService();
void setClipboardService(CClipboardService* service);
// The service set with setClipboardService, or null while the in-process one serves.
CClipboardService* installedClipboardService();

// The in-process clipboard.
class CInProcessClipboard final : public CClipboardService {
public:
    bool readItems(std::vector<CClipboardItem>& items) override;
    bool replaceItems(const std::vector<CClipboardItem>& items) override;
private:
    std::vector<CClipboardItem> m_items;
};

}  // namespace qel::platform
