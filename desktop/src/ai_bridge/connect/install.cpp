/*
 * Finds the installed assistant server and packs a small desktop extension that starts it from
 * where it is. install_desktop_bundle runs the whole path: it checks that the server is a regular
 * file, writes the bundle below the local data folder and passes it to the caller's opener. The
 * bundle is a zip with a manifest naming the server's path and a readme; the server itself is not
 * inside. It is built in a temporary folder and renamed into place, so a failed write leaves an
 * earlier bundle as it was.
 */
#include "desktop/src/ai_bridge/connect/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fd/unique_fd.hpp"
#include "common/text/text.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;

CommandFailure io_failure(int error) { return failure(FailureKind::io, std::strerror(error)); }
CommandFailure zip_failure() {
    return failure(FailureKind::invalid, "Could not prepare the desktop extension. Use Copy JSON instead.");
}

// Removed with everything in it however the bundle's writing ends.
struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder() {
        // Taking the error here keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string temporary_folder_name() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 counts as 0, which keeps a minus sign out of the name.
    auto nanoseconds =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    return fmt::format("mcpb-{}-{}", ::getpid(), nanoseconds);
}

// A folder that already is a link (or a file) is refused rather than followed: the bundle must land
// in the program's own data, not wherever a planted link points.
Result<void> make_own_folder(const fs::path& folder) {
    std::error_code error;
    // The error is not looked at, because the check below decides by what is really at the path.
    fs::create_directories(folder, error);
    struct stat info{};
    // lstat does not follow a link in the last part of the path, so even a link to a folder fails
    // the next test and ends as ENOTDIR.
    if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(io_failure(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(io_failure(ENOTDIR));
    return {};
}

using Archive = std::unique_ptr<zip_t, decltype([](zip_t* archive) { zip_discard(archive); })>;

bool add_stored(zip_t* archive, const char* name, const std::string& bytes) {
    // The last argument, 0, leaves the bytes with the caller: libzip reads them only at zip_close,
    // so they must live until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) return false;
    zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive owns the source only once the add has succeeded; before that it has to be
        // freed here.
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
}

bool write_zip(const fs::path& path, const std::string& manifest, const std::string& readme) {
    int error = 0;
    Archive archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) return false;
    if (!add_stored(archive.get(), "manifest.json", manifest)) return false;
    if (!add_stored(archive.get(), "server/README.txt", readme)) return false;
    // The file is written here. On failure the archive stays open, and the smart pointer discards
    // it.
    if (zip_close(archive.get()) != 0) return false;
    (void)archive.release();  // zip_close freed it
    // Flushed before the caller renames it, so the final name does not come to stand for content
    // still unwritten.
    UniqueFd written(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return written && ::fsync(written.get()) == 0;
}

}  // namespace

Result<fs::path> server_exe_path(const fs::path& program_folder) {
    // An empty folder would turn the candidate into a bare file name, looked up in the current
    // directory.
    if (program_folder.empty())
        return std::unexpected(failure(FailureKind::invalid, "Open the installed Vestrolux app first."));
    auto candidate = program_folder / kServerFileName;
    struct stat info{};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(
            failure(FailureKind::invalid,
                    "The assistant server is missing. Open the installed Vestrolux app, or reinstall it."));
    }
    return candidate;
}

// A Linux path may hold bytes that are not UTF-8, which JSON cannot carry, so they are replaced.
std::string server_path_text(const fs::path& server) { return text::utf8_or_replacement(server.native()); }

Result<std::string> mcpb_manifest(std::string_view server_path, std::string_view version) {
    // nlohmann::json keeps members in byte order, as the manifest wants them.
    using nlohmann::json;
    // dump throws on text that is not UTF-8; that ends as a failure for the caller.
    try {
        json manifest = {
            {"author", {{"name", "Vestrolux"}}},
            {"compatibility", {{"platforms", json::array({"linux"})}}},
            {"description", "Screenshots and styled captures through Vestrolux on this computer."},
            {"display_name", "Vestrolux"},
            {"manifest_version", "0.3"},
            {"name", "vestrolux"},
            {"server",
             {{"entry_point", "server/README.txt"},
              {"mcp_config", {{"args", json::array()}, {"command", std::string(server_path)}}},
              {"type", "binary"}}},
            {"version", std::string(version)},
        };
        return manifest.dump(2);
    } catch (const json::exception& error) {
        return std::unexpected(failure(FailureKind::json, error.what()));
    }
}

std::string mcpb_readme(std::string_view server_path) {
    return fmt::format(
        "Vestrolux's assistant server is installed with the app, at\r\n{}\r\nThis extension starts it from there.\r\n",
        server_path);
}

Result<fs::path> write_mcpb_bundle(const fs::path& folder, const fs::path& server, std::string_view version) {
    VX_TRY_VOID(make_own_folder(folder));
    // Lies inside the target folder, so the rename below stays on one file system and replaces the
    // bundle in one step.
    TemporaryFolder temporary{folder / temporary_folder_name()};
    // mkdir fails on an existing name, so success proves the folder is new; 0700 keeps other users
    // out.
    if (::mkdir(temporary.path.c_str(), 0700) != 0) {
        int error = errno;
        temporary.path.clear();  // not ours: leave it alone
        return std::unexpected(io_failure(error));
    }
    auto text = server_path_text(server);
    auto manifest = VX_TRY(mcpb_manifest(text, version));
    auto written = temporary.path / kBundleFileName;
    if (!write_zip(written, manifest, mcpb_readme(text))) return std::unexpected(zip_failure());
    auto bundle = folder / kBundleFileName;
    if (::rename(written.c_str(), bundle.c_str()) != 0) return std::unexpected(io_failure(errno));
    return bundle;
}

Result<void> install_desktop_bundle(const fs::path& program_folder, const fs::path& local_data,
                                    std::string_view version, const OpenBundle& open) {
    auto server = VX_TRY(server_exe_path(program_folder));
    auto bundle = VX_TRY(write_mcpb_bundle(local_data / kBundleFolderName, server, version));
    auto opened = open(bundle);
    if (opened) return {};
    // Having no app for the file type gets its own message, since trying again would not help.
    if (opened.error() == platform::launch::OpenRefusal::no_handler) {
        return std::unexpected(
            failure(FailureKind::unsupported,
                    "No app on this computer installs Vestrolux's desktop extension. Use Copy JSON instead."));
    }
    return std::unexpected(
        failure(FailureKind::invalid, "Open Claude Desktop and install the extension, or use Copy JSON instead."));
}

}  // namespace vx::ai_bridge
