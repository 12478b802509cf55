// Error records, message formatting and the log sink.
#include "Core/CErrorTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "Core/CArray.h"
#include "Core/CPoolAllocator.h"

#ifndef QEL_LOG_FILE_PATH
#define QEL_LOG_FILE_PATH ""
#endif

namespace qel {

// --- Records ---

void* CErrorTrace::operator new(size_t size) { return poolAllocate(size); }
void CErrorTrace::operator delete(void* block) { poolFree(block); }

void freeErrorTrace(CErrorTrace* trace) { delete trace; }

CString formatMessage(const CString& messageTemplate, const CString* const* args, int argCount) {
    CString out;
    const int32_t n = messageTemplate.length;
    for (int32_t i = 0; i < n; ++i) {
        const char32_t c = messageTemplate.unitAt(i);
        if (c != U'%') {
            if (c > 255) {
                if (!out.isWide) out.makeWide(out.length);
                // Append one unit: grow by one and write it (the terminator follows from resize).
                const int32_t at = out.length;
                out.resize(at + 1, true);
                out.wideText()[at] = c;
            } else {
                out.appendChar(static_cast<char>(c));
            }
            continue;
        }
        if (i + 1 >= n) break;  // a trailing '%' is dropped
        const char32_t next = messageTemplate.unitAt(++i);
        if (next == U'%') {
            out.appendChar('%');
        } else if (next >= U'1' && next <= U'9') {
            const int index = static_cast<int>(next - U'1');
            if (index < argCount) out.append(*args[index]);
        }
        // Any other character after '%' drops both.
    }
    return out;
}

[[nodiscard]] CErrorTrace* addErrorContext(CErrorTrace* trace, const CString& sourcePath, int32_t line,
                             const CString& context, const CString& message, const CString& a1,
                             const CString& a2, const CString& a3, const CString& a4, const CString& a5) {
    if (trace == nullptr) trace = new CErrorTrace();
    if (!message.isEmpty()) {
        // The id (up to the first blank of a template that starts with '@') never reaches a reader.
        CString text;
        if (message.unitAt(0) == U'@') {
            const int32_t blank = message.find(CString(" "), 0);
            text = blank >= 0 ? CString(message, blank + 1, -1) : message;
        } else {
            text = message;
        }
        const CString* args[5] = {&a1, &a2, &a3, &a4, &a5};
        trace->lines.add(formatMessage(text, args, 5));
    } else if (trace->lines.count() == 0) {
        trace->lines.addNew();  // line 0 is always the message slot
    }
    CString& place = trace->lines.add(sourcePath);
    place.append(CString("( "));
    place.append(CString(static_cast<int>(line)));
    if (context.isEmpty()) {
        place.append(CString(" )"));
    } else {
        place.append(CString(" ) // "));
        place.append(context);
    }
    return trace;
}

CString getErrorTraceText(const CErrorTrace* trace) {
    CString text;
    if (trace == nullptr) return text;
    for (int32_t i = 0; i < trace->lines.count(); ++i) {
        text.append(trace->lines[i]);
        text.appendChar('\n');
    }
    return text;
}

CString takeErrorTraceText(CErrorTrace** holder) {
    CString text = getErrorTraceText(*holder);
    freeErrorTrace(*holder);
    *holder = nullptr;
    return text;
}

bool takeErrorText(CErrorTrace* trace, CString& out, bool allLines) {
    out.assign("");
    if (trace == nullptr) return false;
    const int32_t count = allLines ? trace->lines.count() : (trace->lines.count() > 0 ? 1 : 0);
    for (int32_t i = 0; i < count; ++i) {
        out.append(trace->lines[i]);
        out.appendChar('\n');
    }
    freeErrorTrace(trace);
    return true;
}

void logErrorTrace(const CErrorTrace* trace) {
    if (trace == nullptr) return;
    char buffer[1024];
    for (int32_t i = 0; i < trace->lines.count(); ++i) {
        const CString& line = trace->lines[i];
        const CString narrow = line.isWide ? line.narrowed() : CString();
        snprintf(buffer, sizeof buffer, "%s", line.isWide ? narrow.narrowText() : line.narrowText());
        writeLogLine(buffer, true);
    }
}

void printErrorTrace(const CErrorTrace* trace) {
    if (trace == nullptr) return;
    puts("");
    for (int32_t i = 0; i < trace->lines.count(); ++i) {
        const CByteArray utf8 = trace->lines[i].toUtf8();
        puts(reinterpret_cast<const char*>(utf8.items()));
    }
}

void printAppError(CErrorTrace** holder) {
    CErrorTrace* trace = *holder;
    if (trace == nullptr) return;
    if (trace->lines.count() > 0 && !trace->lines[0].isEmpty()) printErrorTrace(trace);
    freeErrorTrace(trace);
    *holder = nullptr;
}

void showAppError(CErrorTrace** holder) {
    CErrorTrace* trace = *holder;
    if (trace == nullptr) return;
    logErrorTrace(trace);
    freeErrorTrace(trace);
    *holder = nullptr;
}

// --- The log sink ---

namespace {

struct CLogSink {
    std::recursive_mutex mutex;       // guards the file part and the flag
    std::atomic<CConsole*> console{nullptr};
    std::atomic<int32_t> consoleCalls{0};  // console calls in flight, so a detach can wait for them
    CString filePath{QEL_LOG_FILE_PATH};
    bool freshLog = true;             // the next file write truncates
};

CLogSink& logSink() {
    // Built in static storage and never destroyed: logging works to the end of unload, and unloading the
    // module leaves no heap block behind.
    alignas(CLogSink) static unsigned char storage[sizeof(CLogSink)];
    static CLogSink* sink = new (storage) CLogSink();
    return *sink;
}

// Counts a console call in flight from before the pointer is read until the call returns.
struct CConsoleCall {
    explicit CConsoleCall(CLogSink& s) : sink(s) { sink.consoleCalls.fetch_add(1); }
    ~CConsoleCall() { sink.consoleCalls.fetch_sub(1); }
    CLogSink& sink;
};

}  // namespace

void writeLogLine(const char* text, bool addNewLine) {
    CLogSink& sink = logSink();
    {
        CConsoleCall call(sink);
        if (CConsole* console = sink.console.load()) console->addLine(text);
    }
    std::lock_guard<std::recursive_mutex> lock(sink.mutex);
    if (sink.filePath.isEmpty()) return;
    const CByteArray path = sink.filePath.toUtf8();
    FILE* file = fopen(reinterpret_cast<const char*>(path.items()), sink.freshLog ? "wb" : "ab");
    sink.freshLog = false;
    if (file == nullptr) return;
    fputs(text, file);
    if (addNewLine) fputc('\n', file);
    fclose(file);
}

void writeLogLinef(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    writeLogLine(buffer, true);
}

void resetLog() {
    CLogSink& sink = logSink();
    {
        CConsoleCall call(sink);
        if (CConsole* console = sink.console.load()) console->clearLines();
    }
    std::lock_guard<std::recursive_mutex> lock(sink.mutex);
    sink.freshLog = true;
}

void setLogConsole(CConsole* console) {
    // A console being detached may be destroyed next: wait until no call that may have read it is running.
    CLogSink& sink = logSink();
    sink.console.store(console);
    while (sink.consoleCalls.load() != 0) std::this_thread::yield();
}

void setLogFilePath(const char* path) {
    CLogSink& sink = logSink();
    std::lock_guard<std::recursive_mutex> lock(sink.mutex);
    sink.filePath.assign(path);
    sink.freshLog = true;
}

}  // namespace qel
