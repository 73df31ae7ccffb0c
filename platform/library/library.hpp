#pragma once
// Native code loaded at run time from a file the caller has already proven: the library is opened
// through "/proc/self/fd/<n>" of that very descriptor, so the bytes checked are the bytes mapped, and a
// file swapped in under the same name afterwards is never read.
#include <expected>
#include <string>
#include <string_view>

#include "common/fd/unique_fd.hpp"

namespace vx::platform::library {

// A loaded library. It is never unloaded: code of it may still run on threads it started, and the
// process keeps it until it ends. Copies name the same library.
class Library {
public:
    // The address of an exported symbol, or null.
    void* symbol(std::string_view name) const;

private:
    friend std::expected<Library, std::string> load_from_fd(UniqueFd file);
    void* handle_ = nullptr;
};

// Loads the library open as `file` (RTLD_NOW | RTLD_LOCAL). Once loaded, the descriptor stays open
// until the process ends: the loader knows a library by its path, and were the number reused for
// another file, a later load through it would be answered with this library. A failed load closes it.
// The failure is the loader's own text.
std::expected<Library, std::string> load_from_fd(UniqueFd file);

}  // namespace vx::platform::library
