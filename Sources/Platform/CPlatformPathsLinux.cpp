/*
 * Finds the settings and bundle folders from environment variables, the user database, dladdr and
 * realpath, and makes every folder end in "/". The only shared state is the preferences override,
 * a flag and a text guarded by one mutex. setPreferencesFolderOverride writes it, and
 * userPreferencesFolder reads it before any environment lookup. moduleBundlePath finds this
 * module's own file and hands it to bundlePathOfModuleFile, a pure string walk that can be tested
 * on made-up paths.
 */
#include "Platform/CPlatformPaths.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

namespace qel::platform {

namespace {

std::mutex gOverrideMutex;
// A separate flag, because an empty override is a valid setting that differs from having none.
bool gHasOverride = false;
std::string gOverride;

std::string withSlash(std::string folder)
{
    // An empty folder stays empty, so "" keeps meaning "no folder" instead of turning into the
    // root "/".
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

std::string homeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    // No $HOME (a daemon, a sanitised environment): ask the user database.
    passwd entry;
    passwd* found = nullptr;
    // Holds the text fields of the entry; when it is too small, getpwuid_r fails and the function
    // returns "".
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

}  // namespace

std::string userPreferencesFolder()
{
    {
        std::lock_guard<std::mutex> guard(gOverrideMutex);
        if (gHasOverride)
            return gOverride;
    }
    const char* forced = getenv("QEL_PREFERENCES_DIR");
    if (forced != nullptr && forced[0] != '\0')
        return withSlash(forced);
    const char* config = getenv("XDG_CONFIG_HOME");
    // A relative $XDG_CONFIG_HOME is ignored and the home folder is used instead.
    if (config != nullptr && config[0] == '/')
        return withSlash(config);
    const std::string home = homeFolder();
    if (home.empty())
        return std::string();
    return withSlash(home) + ".config/";
}

std::string localPreferencesFolder()
{
    const char* dirs = getenv("XDG_CONFIG_DIRS");
    // Only the first entry is used, so "/etc/xdg:/usr/etc" gives "/etc/xdg/". A list that does not
    // start with "/" is ignored as a whole.
    if (dirs != nullptr && dirs[0] == '/') {
        std::string first(dirs);
        const size_t colon = first.find(':');
        if (colon != std::string::npos)
            first.resize(colon);
        return withSlash(first);
    }
    return "/etc/xdg/";
}

void setPreferencesFolderOverride(const char* folder)
{
    std::lock_guard<std::mutex> guard(gOverrideMutex);
    gHasOverride = folder != nullptr;
    gOverride = folder != nullptr ? withSlash(folder) : std::string();
}

std::string moduleBundlePath()
{
    Dl_info info{};
    // The address of this very function identifies the shared object that contains it.
    if (dladdr(reinterpret_cast<void*>(&moduleBundlePath), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    char resolved[PATH_MAX];
    // realpath resolves symbolic links so the walk sees the real bundle folder; when it fails,
    // dladdr's name is walked as it is.
    return bundlePathOfModuleFile(realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname);
}

std::string bundlePathOfModuleFile(const std::string& path)
{
    // A bundle is <name>.vst3/Contents/<arch>-linux/<name>.so: walk up to the folder that ends in ".vst3".
    for (size_t end = path.size(); end > 0;) {
        // The walk goes up one name at a time. For "/a/X.vst3/Contents/x/X.so" it tests "X.so",
        // "x" and "Contents", then "X.vst3", and returns "/a/X.vst3". The test needs a name before
        // ".vst3", and end < size refuses a module file that itself ends in ".vst3".
        const size_t slash = path.rfind('/', end - 1);
        const size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end - start > 5 && path.compare(end - 5, 5, ".vst3") == 0 && end < path.size())
            return path.substr(0, end);
        // The walk stops at the leading "/" of an absolute path or at the start of a relative one.
        if (slash == std::string::npos || slash == 0)
            break;
        end = slash;
    }
    return std::string();
}

std::string currentFolder()
{
    char buffer[PATH_MAX + 1];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return std::string();
    return withSlash(buffer);
}

}  // namespace qel::platform
