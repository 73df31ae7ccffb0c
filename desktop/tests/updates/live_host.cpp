// The program as the live update tests run it, copied into a folder of its own as `vestrolux`: the
// update server and key come from VX_TEST_SERVER and VX_TEST_UPDATER_KEY, the pages from
// VX_TEST_PAGES when set (else the program's own), model and wallpaper downloads are checked against
// the manifest and catalogue in the files VX_TEST_MODELS_MANIFEST and VX_TEST_WALLPAPERS when set, and
// every page-side operation is granted to fixture pages.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "desktop/src/program/run.hpp"

namespace {

std::optional<std::string> file_named_by(const char* variable) {
    const char* path = std::getenv(variable);
    if (!path || !*path) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    if (const char* pages = std::getenv("VX_TEST_PAGES"); pages && *pages) {
        options.page_root = pages;
        options.operation_granted = [](std::string_view, std::string_view) { return true; };
    }
    if (const char* server = std::getenv("VX_TEST_SERVER"); server && *server) options.update_server = server;
    if (const char* key = std::getenv("VX_TEST_UPDATER_KEY"); key && *key) options.updater_key = key;
    options.models_manifest = file_named_by("VX_TEST_MODELS_MANIFEST");
    options.wallpapers_catalogue = file_named_by("VX_TEST_WALLPAPERS");
    return vx::program::run(argc, argv, options);
}
