// The pieces shared by the tables of system libraries that the framework opens when first needed instead
// of linking them (CDBusLibrary, CX11Library): opening one, filling a table of its functions, and the
// process's one table, opened once for every thread and kept for the process's life.
#pragma once
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

namespace qel::platform {

// Opens `fileName` with RTLD_NOW | RTLD_LOCAL: our copy's symbols must not resolve anyone else's, and a copy
// the host has loaded already is simply shared. Null with the reason in `error` when it cannot be loaded.
void* openRuntimeLibrary(const char* fileName, std::string& error);
// `name` in the opened library, or null.
void* findRuntimeSymbol(void* library, const char* name);

// Fills the pointers of a table from one opened library; the first function it lacks is the reason.
class CRuntimeSymbols {
public:
    CRuntimeSymbols(void* library, const char* fileName, std::string& error)
        : library(library), fileName(fileName), error(error)
    {
    }
    template <class TFunction>
    void operator()(TFunction& function, const char* name)
    {
        function = reinterpret_cast<std::remove_reference_t<TFunction>>(findRuntimeSymbol(library, name));
        if (function == nullptr && isComplete) {
            isComplete = false;
            error = std::string(fileName) + " has no " + name;
        }
    }
    bool complete() const { return isComplete; }

private:
    void* library;
    const char* fileName;
    std::string& error;
    bool isComplete = true;
};

// The process's table of type T, made by T::load on the first get() of any thread. It lives in the module's
// own storage and is never destroyed: whatever exit handlers or other modules' statics still hold (a
// connection, a message) may still need it, and once the module is unloaded no allocation of ours is left
// behind unreachable.
template <class T>
class CProcessRuntimeLibrary {
public:
    template <class TLoad>
    static const T* get(TLoad&& load)
    {
        CShared& shared = instance();
        std::call_once(shared.once, [&] {
            if (std::unique_ptr<T> loaded = load(shared.error)) shared.table.emplace(*loaded);
        });
        return shared.table ? &*shared.table : nullptr;
    }
    static const std::string& error() { return instance().error; }

private:
    struct CShared {
        std::once_flag once;
        std::optional<T> table;
        std::string error;
    };
    static CShared& instance()
    {
        alignas(CShared) static unsigned char storage[sizeof(CShared)];
        static CShared* shared = new (storage) CShared;
        return *shared;
    }
};

}  // namespace qel::platform
