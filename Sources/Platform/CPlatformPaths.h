// Where the module and the user's settings live on this system. Paths are UTF-8 with "/" separators; folders
// end in "/". Every function asks the system afresh (nothing is cached), so tests can change the
// environment or the override between calls.
//
// Preferences folder: the setter's override when one is set, else $QEL_PREFERENCES_DIR when set and not
// empty, else $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; "" when there is no home.
// The override exists so that tests and tools never touch a real home folder.
//
// Threads: any thread may ask; setPreferencesFolderOverride belongs to start-up or to a test's set-up.
#pragma once
#include <string>

namespace qel::platform {

// The user's folder for per-user settings, ending in "/", or "" when none can be found.
std::string userPreferencesFolder();
// The machine-wide settings folder (first entry of $XDG_CONFIG_DIRS, else /etc/xdg), ending in "/".
std::string localPreferencesFolder();
// Replaces the user's folder by `folder` (a "/" is added when missing); null removes the override.
// An empty text makes the user's folder empty, as on a system without a home.
void setPreferencesFolderOverride(const char* folder);
// The path of the ".vst3" bundle folder that holds this module's shared object (no trailing "/"), found
// with dladdr on a function of the module; "" when the module is not inside a ".vst3" folder.
std::string moduleBundlePath();
// The walk behind moduleBundlePath: the longest leading part of a module file's path whose last folder name
// ends in ".vst3" (".../Wendarium.vst3/Contents/x86_64-linux/Wendarium.so" gives ".../Wendarium.vst3"),
// or "" when no folder on the path does.
std::string bundlePathOfModuleFile(const std::string& moduleFile);
// The process's current folder ending in "/", or "" when the system cannot tell.
std::string currentFolder();

}  // namespace qel::platform
