#include "UI/CUIEventBridge.h"

#include "Core/CWorkerThreadPool.h"

namespace qel {

CStdEventBridge::CStdEventBridge() { openThreadBridge(); }

// The editor that goes away was the last user of the idle workers it may have parked.
CStdEventBridge::~CStdEventBridge() { emptyIdleThreadCache(); }

}  // namespace qel
