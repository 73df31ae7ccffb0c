/*
 * Opens a shared library through its descriptor's /proc path and looks up symbols in it; the
 * descriptor is given up only after dlopen has succeeded.
 */
#include <dlfcn.h>

#include <string>

#include "platform/library/library.hpp"

namespace vx::platform::library {

void* Library::symbol(std::string_view name) const {
    if (!handle_) return nullptr;
    // dlsym needs a terminated string, which a string_view does not promise, hence the copy.
    return ::dlsym(handle_, std::string(name).c_str());
}

std::expected<Library, std::string> load_from_fd(UniqueFd file) {
    const std::string path = "/proc/self/fd/" + std::to_string(file.get());
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Fetched once and kept, since a second dlerror call would return null.
        const char* why = ::dlerror();
        return std::unexpected(why ? std::string(why) : "the library could not be loaded");
    }
    Library loaded;
    loaded.handle_ = handle;  // never closed: see the class comment
    static_cast<void>(file.release());  // kept open for good: see load_from_fd
    return loaded;
}

}  // namespace vx::platform::library
