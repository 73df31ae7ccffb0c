#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/shell/asset_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::platform::shell {
namespace {

namespace fs = std::filesystem;

// A scope folder with one file in it and things outside it: a file, a named pipe, and a link in the
// scope that points out.
class AssetFileTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "scope");
        std::ofstream(root_ / "scope" / "thumb.png") << "png-bytes";
        std::ofstream(root_ / "secret.txt") << "secret";
        ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((root_ / "scope" / "pipe").c_str(), 0600), 0);
        fs::create_symlink(root_ / "secret.txt", root_ / "scope" / "link.png");
    }

    // The scope: files under `scope/`, judged by the path as given (the link is inside by its name).
    // Also records whether the path was already open in this process when the scope was first asked.
    std::function<bool(const fs::path&)> scope() {
        asks_ = 0;
        asked_while_open_ = false;
        return [this](const fs::path& path) {
            if (asks_++ == 0) asked_while_open_ = is_open_here(path);
            auto text = path.lexically_normal().string();
            return text.starts_with((root_ / "scope").string() + "/");
        };
    }

    static bool is_open_here(const fs::path& path) {
        std::error_code error;
        auto target = fs::weakly_canonical(path, error);
        for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
            std::error_code link_error;
            if (fs::read_symlink(entry.path(), link_error) == target) return true;
        }
        return false;
    }

    vx::test::TempFolder temp_{"vx-asset"};
    fs::path root_ = temp_.path();
    int asks_ = 0;
    bool asked_while_open_ = false;
};

TEST_F(AssetFileTest, ServesAFileOfTheScopeByTheDescriptorsOwnPath) {
    auto file = open_asset((root_ / "scope" / "thumb.png").string(), scope());
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->real_path, root_ / "scope" / "thumb.png");
    EXPECT_EQ(file->size, 9u);
    EXPECT_TRUE(file->fd);
    EXPECT_FALSE(asked_while_open_);
}

TEST_F(AssetFileTest, RefusesBeforeOpeningAnythingOutsideTheScope) {
    struct Case {
        std::string path;
        std::string_view refusal;
    };
    const Case cases[] = {
        {(root_ / "secret.txt").string(), kOutsideScope},
        // Opening a named pipe would wake a writer waiting on it.
        {(root_ / "pipe").string(), kOutsideScope},
        // Inside by its name, outside by what the opened descriptor really is.
        {(root_ / "scope" / "link.png").string(), kOutsideScope},
        // Not a regular file, though in the scope.
        {(root_ / "scope" / "pipe").string(), kOutsideScope},
        {(root_ / "scope" / "%2e%2e" / "secret.txt").string(), kOutsideScope},
        {"relative/path.png", kNotAFilePath},
        {"/bad%zzescape", kNotAFilePath},
        {"", kNotAFilePath},
    };
    for (const auto& c : cases) {
        auto file = open_asset(c.path, scope());
        ASSERT_FALSE(file) << c.path;
        EXPECT_EQ(file.error(), c.refusal) << c.path;
        EXPECT_FALSE(asked_while_open_) << "opened before the scope was asked: " << c.path;
    }
}

}  // namespace
}  // namespace vx::platform::shell
