// The desktop portal's file chooser over libdbus-1.
#include "Platform/CPortalFilePanel.h"

#include "Platform/CDBusLibrary.h"
#include "Platform/CDBusSupport.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace qel::platform {

namespace {

// These constants name the portal's bus name, its object and the two interfaces. kRequestInterface
// is used in the match rule of watchHandle and finish and in the signal check of handleMessage.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// The member is kept as void*, and each use casts it back to the libdbus connection here.
DBusConnection* portalBus(void* connection) { return static_cast<DBusConnection*>(connection); }

// --- Building the options (a{sv}) ---

void portalOpenEntry(DBusMessageIter& dict, DBusMessageIter& entry, DBusMessageIter& variant, const char* key,
               const char* signature)
{
    // Opens one {sv} entry: the key, then a variant of type `signature` that the caller fills
    // through `variant`. portalCloseEntry must close both, inner first.
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    lib.dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    lib.dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    lib.dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
}

void portalCloseEntry(DBusMessageIter& dict, DBusMessageIter& entry, DBusMessageIter& variant)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    // Closing goes in reverse order of opening: the variant into its entry, then the entry into
    // the dictionary.
    lib.dbus_message_iter_close_container(&entry, &variant);
    lib.dbus_message_iter_close_container(&dict, &entry);
}

void addStringOption(DBusMessageIter& dict, const char* key, const std::string& value)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusMessageIter entry, variant;
    portalOpenEntry(dict, entry, variant, key, "s");
    const char* text = value.c_str();
    lib.dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
    portalCloseEntry(dict, entry, variant);
}

void addBoolOption(DBusMessageIter& dict, const char* key, bool value)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusMessageIter entry, variant;
    portalOpenEntry(dict, entry, variant, key, "b");
    // append_basic reads a dbus_bool_t through the pointer, so a C++ bool is converted rather than
    // passed directly.
    const dbus_bool_t flag = value ? TRUE : FALSE;
    lib.dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
    portalCloseEntry(dict, entry, variant);
}

// A folder travels as bytes with a closing NUL: file names need not be UTF-8.
void addPathOption(DBusMessageIter& dict, const char* key, const std::string& path)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusMessageIter entry, variant, bytes;
    portalOpenEntry(dict, entry, variant, key, "ay");
    lib.dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
    const char* data = path.c_str();
    // The length counts the closing NUL, so "/home" sends 6 bytes. c_str guarantees that byte
    // exists.
    lib.dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, int(path.size() + 1));
    lib.dbus_message_iter_close_container(&variant, &bytes);
    portalCloseEntry(dict, entry, variant);
}

// One filter (sa(us)): its description and the glob pattern (kind 0) of its extension.
void portalAppendFilter(DBusMessageIter& into, const std::pair<std::string, std::string>& type)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusMessageIter filter, patterns, pattern;
    lib.dbus_message_iter_open_container(&into, DBUS_TYPE_STRUCT, nullptr, &filter);
    // When there is no description, the extension is the label: {"png", ""} gives the label "png"
    // and the glob "*.png".
    const std::string label = type.second.empty() ? type.first : type.second;
    const char* text = label.c_str();
    lib.dbus_message_iter_append_basic(&filter, DBUS_TYPE_STRING, &text);
    lib.dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
    lib.dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
    const dbus_uint32_t kind = 0;
    const std::string glob = "*." + type.first;
    const char* globText = glob.c_str();
    lib.dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kind);
    lib.dbus_message_iter_append_basic(&pattern, DBUS_TYPE_STRING, &globText);
    lib.dbus_message_iter_close_container(&patterns, &pattern);
    lib.dbus_message_iter_close_container(&filter, &patterns);
    lib.dbus_message_iter_close_container(&into, &filter);
}

void addFilterOptions(DBusMessageIter& dict, const std::vector<std::pair<std::string, std::string>>& types)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusMessageIter entry, variant, list;
    // The whole list goes into "filters", and the first type is also sent as "current_filter".
    // front() needs a non-empty list; runPanel calls this only when fileTypes is not empty.
    portalOpenEntry(dict, entry, variant, "filters", "a(sa(us))");
    lib.dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &list);
    for (const auto& type : types) portalAppendFilter(list, type);
    lib.dbus_message_iter_close_container(&variant, &list);
    portalCloseEntry(dict, entry, variant);
    portalOpenEntry(dict, entry, variant, "current_filter", "(sa(us))");
    portalAppendFilter(variant, types.front());
    portalCloseEntry(dict, entry, variant);
}

// The portal names a Request object after the caller's unique name and the handle token.
std::string portalRequestHandle(const char* uniqueName, const std::string& token)
{
    // Example: the unique name ":1.42" and token "qel4711_3" give ".../request/1_42/qel4711_3".
    // The colon is dropped and dots become underscores. A null name leaves that segment empty.
    std::string sender = uniqueName != nullptr ? uniqueName : "";
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

int portalHexDigit(char c)
{
    // Gives 0 to 15 for a hex digit of either case and -1 otherwise. pathOfFileUri treats -1 as a
    // malformed escape.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the "uris" entry of a Response's results.
std::vector<std::string> portalUrisOfResults(DBusMessageIter& results)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    std::vector<std::string> uris;
    // Results are an a{sv}. Anything that is not an array gives an empty list, which onResponse
    // reports as no file.
    if (lib.dbus_message_iter_get_arg_type(&results) != DBUS_TYPE_ARRAY) return uris;
    DBusMessageIter dict;
    lib.dbus_message_iter_recurse(&results, &dict);
    // Entries with a key that is not a string, with another key, or with a "uris" value that is
    // not a string array are skipped. Several "uris" entries would be joined in order.
    for (; lib.dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; lib.dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant, list;
        lib.dbus_message_iter_recurse(&dict, &entry);
        if (lib.dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const char* key = nullptr;
        lib.dbus_message_iter_get_basic(&entry, &key);
        if (std::strcmp(key, "uris") != 0 || !lib.dbus_message_iter_next(&entry)) continue;
        lib.dbus_message_iter_recurse(&entry, &variant);
        if (lib.dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
            lib.dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING)
            continue;
        lib.dbus_message_iter_recurse(&variant, &list);
        for (; lib.dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; lib.dbus_message_iter_next(&list)) {
            const char* uri = nullptr;
            lib.dbus_message_iter_get_basic(&list, &uri);
            uris.emplace_back(uri);
        }
    }
    return uris;
}

}  // namespace

CPortalFilePanel::CPortalFilePanel(const char* busAddress)
{
    // On failure openBus leaves its reason in `error` and the object stays unconnected, a null
    // connection that every method checks first.
    DBusConnection* bus = openBus(busAddress, error);
    if (bus == nullptr) return;
    // The filter sends every incoming message to handleMessage with this object as user data. The
    // lambda only adapts the int result to libdbus's type.
    CDBusLibrary::loaded().dbus_connection_add_filter(
        bus,
        [](DBusConnection* c, DBusMessage* m, void* self) -> DBusHandlerResult {
            return DBusHandlerResult(handleMessage(c, m, self));
        },
        this, nullptr);
    connection = bus;
}

CPortalFilePanel::~CPortalFilePanel()
{
    // An object that never connected has no requests to end and no bus to close.
    if (connection == nullptr) return;
    // Whoever waits for an answer hears that none will come.
    error = "the file chooser connection was closed";
    while (!pending.empty()) finish(0, false, {});
    closeBus(portalBus(connection));
}

bool CPortalFilePanel::hasPortal()
{
    return busHasService(portalBus(connection), kPortalName, error);
}

bool CPortalFilePanel::isBusOpen() const
{
    return connection != nullptr && CDBusLibrary::loaded().dbus_connection_get_is_connected(portalBus(connection));
}

int CPortalFilePanel::connectionFd() const
{
    // Returns -1 when unconnected or when libdbus has no Unix descriptor for the connection.
    int fd = -1;
    if (connection == nullptr || !CDBusLibrary::loaded().dbus_connection_get_unix_fd(portalBus(connection), &fd))
        return -1;
    return fd;
}

bool CPortalFilePanel::runPanel(const CFilePanelRequest& request, CFilePanelDone done)
{
    // Mode 0 opens a file, 1 saves, and 2 chooses a folder through OpenFile. Any other mode, or no
    // connection, returns false without storing or calling done.
    if (connection == nullptr || request.mode < 0 || request.mode > 2) return false;
    DBusConnection* bus = portalBus(connection);
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    if (!lib.dbus_connection_get_is_connected(bus)) return false;
    const bool save = request.mode == 1;
    DBusMessage* call = lib.dbus_message_new_method_call(kPortalName, kPortalPath, kChooserInterface,
                                                     save ? "SaveFile" : "OpenFile");
    if (call == nullptr) return false;

    // The parent stays empty without a window. Otherwise it is "x11:" plus the id in hex, e.g.
    // 0x3a00007 gives "x11:3a00007"; 32 bytes fit 16 hex digits.
    char parent[32] = "";
    if (request.parentWindow != 0)
        std::snprintf(parent, sizeof parent, "x11:%lx", static_cast<unsigned long>(request.parentWindow));
    const char* title = request.mode == 0 ? "Open File" : save ? "Save File" : "Choose Folder";
    // Process id plus this object's counter, e.g. pid 4711 and counter 3 give "qel4711_3". It
    // becomes the last segment of the predicted Request path.
    const std::string token = "qel" + std::to_string(getpid()) + "_" + std::to_string(nextToken++);

    DBusMessageIter args, dict;
    lib.dbus_message_iter_init_append(call, &args);
    const char* parentText = parent;
    lib.dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parentText);
    lib.dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
    // Each option adds one a{sv} entry. Filters are left out for folders, and current_name is sent
    // only for saving.
    lib.dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    addStringOption(dict, "handle_token", token);
    addBoolOption(dict, "modal", true);
    if (request.mode == 0) addBoolOption(dict, "multiple", request.isMultipleSelection);
    if (request.mode == 2) addBoolOption(dict, "directory", true);
    if (request.mode != 2 && !request.fileTypes.empty()) addFilterOptions(dict, request.fileTypes);
    if (save && !request.fileName.empty()) addStringOption(dict, "current_name", request.fileName);
    if (!request.folder.empty()) addPathOption(dict, "current_folder", request.folder);
    lib.dbus_message_iter_close_container(&args, &dict);

    // Listen before calling: the answer may follow the call's reply at once.
    const std::string handle = portalRequestHandle(lib.dbus_bus_get_unique_name(bus), token);
    watchHandle(handle);
    dbus_uint32_t serial = 0;
    // libdbus writes the call's serial into `serial`. handleMessage later matches the method
    // return by this number.
    const bool sent = lib.dbus_connection_send(bus, call, &serial);
    // Our reference is dropped whether or not sending worked. On failure false is returned and
    // done is never stored.
    lib.dbus_message_unref(call);
    if (!sent) return false;
    // Flushing pushes the call out now instead of at the next dispatch's read_write.
    lib.dbus_connection_flush(bus);
    // The entry starts with the predicted handle and the serial. onReply zeroes the serial and may
    // replace the handle, and onResponse or a failure ends it through finish.
    pending.push_back({handle, serial, {}, std::move(done)});
    return true;
}

void CPortalFilePanel::watchHandle(const std::string& handle)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    // The rule limits delivery to Response signals on this one path. finish builds the identical
    // string to remove it, so the two must stay alike.
    const std::string rule = "type='signal',interface='" + std::string(kRequestInterface) +
                             "',member='Response',path='" + handle + "'";
    // Without an error record the bus call does not wait for its reply.
    lib.dbus_bus_add_match(portalBus(connection), rule.c_str(), nullptr);
}

int32_t CPortalFilePanel::dispatch()
{
    if (connection == nullptr) return 0;
    DBusConnection* bus = portalBus(connection);
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    // A timeout of 0 reads and writes only what is ready, never waiting.
    lib.dbus_connection_read_write(bus, 0);
    int32_t served = 0;
    // Each dispatch hands one message to the filter. `served` counts them, including those the
    // filter passes on.
    while (lib.dbus_connection_get_dispatch_status(bus) == DBUS_DISPATCH_DATA_REMAINS) {
        lib.dbus_connection_dispatch(bus);
        ++served;
    }
    // After a disconnect no answer can arrive, so every open request ends as cancelled with this
    // reason.
    if (!lib.dbus_connection_get_is_connected(bus) && !pending.empty()) {
        error = "the session bus went away";
        while (!pending.empty()) finish(0, false, {});
    }
    return served;
}

int CPortalFilePanel::handleMessage(void*, void* message, void* self)
{
    auto* panel = static_cast<CPortalFilePanel*>(self);
    auto* m = static_cast<DBusMessage*>(message);
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    const int type = lib.dbus_message_get_type(m);
    // Replies and errors are claimed only for entries still awaiting their reply, where serial is
    // not 0. Replies to other calls fall through.
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        for (const CPending& p : panel->pending)
            if (p.serial != 0 && p.serial == lib.dbus_message_get_reply_serial(m)) {
                panel->onReply(m);
                return DBUS_HANDLER_RESULT_HANDLED;
            }
    } else if (lib.dbus_message_is_signal(m, kRequestInterface, "Response")) {
        panel->onResponse(m);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    // Other messages are left for any other handler of the connection.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void CPortalFilePanel::onReply(void* message)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    auto* m = static_cast<DBusMessage*>(message);
    size_t index = 0;
    while (pending[index].serial != lib.dbus_message_get_reply_serial(m)) ++index;
    // An error reply, such as a missing FileChooser interface, ends the request as cancelled with
    // the error's name.
    if (lib.dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* name = lib.dbus_message_get_error_name(m);
        error = std::string("the file chooser failed: ") + (name != nullptr ? name : "unknown error");
        finish(index, false, {});
        return;
    }
    // A zero serial marks the reply as received. The sender stored next is the only one onResponse
    // accepts.
    pending[index].serial = 0;
    if (const char* sender = lib.dbus_message_get_sender(m)) pending[index].portal = sender;
    const char* handle = nullptr;
    DBusError err;
    lib.dbus_error_init(&err);
    // The reply's one argument is the Request object path. It points into the message, and
    // assigning it to the std::string copies it.
    if (!lib.dbus_message_get_args(m, &err, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID)) {
        error = "the file chooser gave no request handle";
        lib.dbus_error_free(&err);
        finish(index, false, {});
        return;
    }
    // Older portals ignore the token and name the request themselves.
    if (pending[index].handle != handle) {
        // From here onResponse matches against the path the portal chose, and a rule for it is
        // added.
        pending[index].handle = handle;
        watchHandle(handle);
    }
}

void CPortalFilePanel::onResponse(void* message)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    auto* m = static_cast<DBusMessage*>(message);
    // A signal without a path matches no entry.
    const char* path = lib.dbus_message_get_path(m);
    const char* sender = lib.dbus_message_get_sender(m);
    size_t index = 0;
    while (index < pending.size() && (path == nullptr || pending[index].handle != path)) ++index;
    // Answers to requests that are not ours (or already answered) are not for us to end, and only the
    // portal that took the request may answer it: any program on the bus can send a signal to us.
    if (index == pending.size() || sender == nullptr || pending[index].portal != sender) return;
    DBusMessageIter args;
    // The code defaults to 2, so a signal without a uint32 argument ends as not accepted. Only 0
    // means a choice was made.
    dbus_uint32_t response = 2;
    std::vector<std::string> paths;
    bool refused = false;
    if (lib.dbus_message_iter_init(m, &args) && lib.dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32) {
        lib.dbus_message_iter_get_basic(&args, &response);
        // Only on success is the second argument, the results dictionary, read.
        if (response == 0 && lib.dbus_message_iter_next(&args))
            for (const std::string& uri : portalUrisOfResults(args)) {
                std::string file = pathOfFileUri(uri);
                if (file.empty()) {
                    // A partial list would misreport the choice: refuse it whole.
                    error = "the file chooser returned a location that is not a local file: " + uri;
                    paths.clear();
                    refused = true;
                    break;
                }
                paths.push_back(std::move(file));
            }
    }
    // This reason is set only when nothing else was recorded, e.g. success with an empty "uris".
    if (response == 0 && paths.empty() && !refused) error = "the file chooser returned no file";
    // The request is accepted only with code 0 and at least one path; otherwise done gets false
    // and an empty list.
    finish(index, response == 0 && !paths.empty(), paths);
}

void CPortalFilePanel::finish(size_t index, bool accepted, const std::vector<std::string>& paths)
{
    // The handle and callback are moved out before erase invalidates the entry.
    const std::string handle = pending[index].handle;
    CFilePanelDone done = std::move(pending[index].done);
    pending.erase(pending.begin() + std::ptrdiff_t(index));
    // Removing the match needs a live connection, so it is skipped once the bus has gone away.
    if (connection != nullptr && CDBusLibrary::loaded().dbus_connection_get_is_connected(portalBus(connection))) {
        const std::string rule = "type='signal',interface='" + std::string(kRequestInterface) +
                                 "',member='Response',path='" + handle + "'";
        CDBusLibrary::loaded().dbus_bus_remove_match(portalBus(connection), rule.c_str(), nullptr);
    }
    // The callback may start the next request: the entry is gone before it runs.
    if (done) done(accepted, paths);
}

std::string CPortalFilePanel::pathOfFileUri(const std::string& uri)
{
    static constexpr const char* kScheme = "file://";
    if (uri.compare(0, 7, kScheme) != 0) return {};
    size_t start = 7;
    if (uri.compare(start, 9, "localhost") == 0) start += 9;
    if (start >= uri.size() || uri[start] != '/') return {};
    std::string path;
    for (size_t i = start; i < uri.size(); ++i) {
        // A query or fragment rejects the whole URI rather than being stripped.
        if (uri[i] == '?' || uri[i] == '#') return {};
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        // Two hex digits must follow '%': a trailing "%2" or "%zz" gives empty.
        const int hi = i + 1 < uri.size() ? portalHexDigit(uri[i + 1]) : -1;
        const int lo = i + 2 < uri.size() ? portalHexDigit(uri[i + 2]) : -1;
        if (hi < 0 || lo < 0) return {};
        // "%41" gives 4*16+1 = 65, 'A'; "%20" gives 32, a space.
        const char c = char(hi * 16 + lo);
        // A decoded NUL would cut the path short as a C string, so "%00" rejects the URI.
        if (c == '\0') return {};
        path += c;
        // This skips the two digits, and the loop's ++i then moves past the escape.
        i += 2;
    }
    return path;
}

}  // namespace qel::platform
