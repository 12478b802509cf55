// The console window: the kept log lines and the console thread.
#include "Core/CConsoleWindow.h"

namespace qel {

CConsoleWindow::CConsoleWindow() : CThread(CString("console")) {}

CConsoleWindow::~CConsoleWindow() {
    stopThread();
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines.clear();
}

void CConsoleWindow::clearLines() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines.clear();
}

void CConsoleWindow::addLine(const char* text) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines.add(text ? text : "");
    if (lines.count() > kMaxLines) lines.removeAt(0);
}

void CConsoleWindow::copyLines(CStringArray& out) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    out.assign(lines);
}

int32_t CConsoleWindow::getLineCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return lines.count();
}

CErrorTrace* CConsoleWindow::run() {
    // Does not start waiting while another thread is inside clearLines or addLine.
    { std::lock_guard<std::recursive_mutex> lock(mutex); }
    while (waitForSignal()) {
    }
    return nullptr;
}

}  // namespace qel
