// Loading a system library at run time, for the Linux files that use a
// library only when a feature is asked for (the XTest and portal key backends,
// the X focus reader): a program that never uses the feature never maps the
// library. A library, once opened, stays loaded for the life of the process:
// such libraries keep process-wide state that unloading would leave dangling.
// Linux only (dlopen); Windows links its system libraries.
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <string>

namespace clickvane::sys {

// One entry point to look up: its name and the function pointer to fill.
class EntryPoint {
  public:
    template <typename Function>
    EntryPoint(const char* name, Function& slot)
        : name_(name), slot_(&slot), fill_([](void* slot, void* found) {
              *static_cast<Function*>(slot) = reinterpret_cast<Function>(found);
          }) {}
    // False when the library lacks the entry point.
    bool FillFrom(void* library) const {
        void* found = dlsym(library, name_);
        fill_(slot_, found);
        return found != nullptr;
    }

  private:
    const char* name_;
    void* slot_;
    void (*fill_)(void* slot, void* found);
};

enum class LoadResult { kLoaded, kNoLibrary, kMissingEntry };

struct LibraryLoad {
    LoadResult result = LoadResult::kLoaded;
    std::string detail;  // the system's words for a failure
};

// Opens `library` and fills every entry point from it.
inline LibraryLoad LoadLibraryEntries(const char* library,
                                      std::initializer_list<EntryPoint> entries) {
    auto failed = [](LoadResult result) {
        const char* error = dlerror();
        return LibraryLoad{result, error != nullptr ? error : ""};
    };
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return failed(LoadResult::kNoLibrary);
    for (const EntryPoint& entry : entries) {
        if (!entry.FillFrom(handle))
            return failed(LoadResult::kMissingEntry);
    }
    return {};
}

}  // namespace clickvane::sys
