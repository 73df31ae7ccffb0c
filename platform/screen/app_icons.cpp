// Programs' icons from the icon theme, for windows that carry none of their own: the icon named by the
// program's desktop entry, else the one named after its window class, as PNG files of the hicolor theme
// (every program installs its icons there) and the old pixmaps folders.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text/text.hpp"
#include "platform/screen/desktop_entries.hpp"
#include "platform/screen/screen.hpp"
#include "platform/xdg/xdg.hpp"

namespace vx::platform::screen {
namespace {

namespace fs = std::filesystem;
namespace xdg = platform::xdg;

// Icons are a few hundred pixels at most; a larger file is not worth the memory of decoding it.
constexpr std::uint32_t kLargestSide = 2048;

// The folders an icon theme is looked for in, most personal first.
std::vector<fs::path> data_folders() {
    std::vector<fs::path> folders{xdg::data_home()};
    for (auto& folder : xdg::data_dirs()) folders.push_back(std::move(folder));
    return folders;
}

// An icon name is one file name: from another program's window class or a desktop entry, it must not
// lead out of the theme's folders.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileClose>;

// Opens a regular file only. The path comes from a desktop entry or a theme folder that anyone may
// fill: a FIFO or a device there would block the look-up, or never end. Opened without waiting and
// checked on the open file itself, so nothing can be swapped in between.
OpenFile open_regular(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat facts{};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    OpenFile file(::fdopen(fd, "rb"));
    if (!file) ::close(fd);
    return file;
}

// The width and height a PNG file's header gives, without decoding it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& path) {
    auto file = open_regular(path);
    if (!file) return std::nullopt;
    unsigned char header[24];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return std::nullopt;
    if (png_sig_cmp(header, 0, 8) != 0 || std::string_view(reinterpret_cast<char*>(header + 12), 4) != "IHDR")
        return std::nullopt;
    auto number = [&](int at) {
        return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 |
               std::uint32_t{header[at + 2]} << 8 | header[at + 3];
    };
    return std::pair{number(16), number(20)};
}

struct Candidate {
    fs::path path;
    std::uint32_t side = 0;  // the shorter of width and height
};

void consider(std::vector<Candidate>& found, const fs::path& path) {
    auto size = png_size(path);
    if (!size || size->first == 0 || size->second == 0 || size->first > kLargestSide || size->second > kLargestSide)
        return;
    found.push_back({path, std::min(size->first, size->second)});
}

// Every PNG of the name in the hicolor theme (its size folders, and their context folders: "48x48/apps"
// or "apps/48"), in the icons folders themselves and in the pixmaps folders.
std::vector<Candidate> find_files(const std::string& name) {
    std::vector<Candidate> found;
    const std::string file = name + ".png";
    std::vector<fs::path> bases{xdg::home_folder() / ".icons"};
    for (const auto& folder : data_folders()) bases.push_back(folder / "icons");
    for (const auto& base : bases) {
        std::error_code error;
        for (fs::directory_iterator size_folder(base / "hicolor", error), end; !error && size_folder != end;
             size_folder.increment(error)) {
            std::error_code inner;
            if (!size_folder->is_directory(inner)) continue;
            consider(found, size_folder->path() / file);
            for (fs::directory_iterator context(size_folder->path(), inner), stop; !inner && context != stop;
                 context.increment(inner)) {
                std::error_code kind;
                if (context->is_directory(kind)) consider(found, context->path() / file);
            }
        }
        consider(found, base / file);
    }
    for (const auto& folder : data_folders()) consider(found, folder / "pixmaps" / file);
    return found;
}

// Straight-alpha ARGB from a PNG of any colour type; nothing when libpng cannot read it.
std::optional<Icon> decode(const fs::path& path) {
    static_assert(std::endian::native == std::endian::little, "BGRA bytes read as 0xAARRGGBB words");
    auto file = open_regular(path);
    if (!file) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, file.get())) return std::nullopt;
    if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_BGRA;
    Icon icon{image.width, image.height, std::vector<std::uint32_t>(std::size_t{image.width} * image.height)};
    if (!png_image_finish_read(&image, nullptr, icon.argb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return icon;
}

// The names (or a file) the desktop entry's Icon key gives.
void entry_icon(GDesktopAppInfo* entry, std::vector<std::string>& names, std::vector<fs::path>& files) {
    GIcon* icon = g_app_info_get_icon(G_APP_INFO(entry));
    if (!icon) return;
    if (G_IS_THEMED_ICON(icon)) {
        for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name)
            names.emplace_back(*name);
    } else if (G_IS_FILE_ICON(icon)) {
        const glib::Chars path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
        if (path) files.emplace_back(path.get());
    }
}

}  // namespace

std::optional<Icon> themed_icon(std::string_view executable_path, std::string_view wm_class, std::uint32_t size) {
    std::vector<std::string> names;
    std::vector<fs::path> files;
    if (auto entry = find_desktop_entry(executable_path, wm_class)) entry_icon(entry.get(), names, files);
    if (!wm_class.empty()) {
        names.emplace_back(wm_class);
        names.push_back(text::to_lower_ascii(wm_class));
    }
    for (const auto& file : files) {
        if (file.extension() != ".png") continue;
        if (auto icon = decode(file)) return icon;
    }
    for (auto name = names.begin(); name != names.end(); ++name) {
        if (!plain_name(*name) || std::find(names.begin(), name, *name) != name) continue;
        auto found = find_files(*name);
        // The smallest of at least the wanted size, else the largest: the least scaling, never upwards
        // when it can be helped.
        std::ranges::stable_sort(found, [size](const Candidate& a, const Candidate& b) {
            const bool a_fits = a.side >= size, b_fits = b.side >= size;
            if (a_fits != b_fits) return a_fits;
            return a_fits ? a.side < b.side : a.side > b.side;
        });
        for (const auto& candidate : found) {
            if (auto icon = decode(candidate.path)) return icon;
        }
    }
    return std::nullopt;
}

}  // namespace vx::platform::screen
