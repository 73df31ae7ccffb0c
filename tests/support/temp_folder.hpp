#pragma once
// A folder of the test's own: a fresh, private (0700) folder under the system's temporary folder,
// removed with everything in it when the object goes. Tests that run side by side never share one.
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vx::test {

class TempFolder {
public:
    // `prefix` names the folder, so a leftover one tells which test made it.
    explicit TempFolder(std::string_view prefix = "vx-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder " + pattern);
        }
        path_ = pattern;
    }
    ~TempFolder() {
        if (kept_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Leaves the folder in place when the object goes, for a look at what the test wrote.
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace vx::test
