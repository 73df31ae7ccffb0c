#pragma once
// Handing a file to the program the desktop registered for its type, as a double click in the file
// manager would, but with the type taken from the file's name only: content sniffing would find a zip
// inside many formats and hand the file to an archive manager instead of the program meant for it.
#include <expected>
#include <string>

namespace vx::platform::launch {

enum class OpenRefusal {
    no_handler,  // no program claims the name's type itself (a handler of a parent type does not count)
    failed,      // the program could not be started
};

// Any thread. The started program is not waited for.
std::expected<void, OpenRefusal> open_with_type_handler(const std::string& path);

}  // namespace vx::platform::launch
