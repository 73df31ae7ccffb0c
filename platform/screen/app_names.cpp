// Applications' names from their desktop entries (GIO).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/text/text.hpp"
#include "platform/screen/desktop_entries.hpp"
#include "platform/screen/kept_answers.hpp"
#include "platform/screen/screen.hpp"

namespace vx::platform::screen {
namespace {

// The program an entry starts, as a full path where the PATH knows it.
std::string entry_program(GAppInfo* info) {
    const char* executable = g_app_info_get_executable(info);
    if (!executable || !*executable) return {};
    const glib::Chars found(g_find_program_in_path(executable));
    std::error_code error;
    auto resolved = std::filesystem::canonical(found ? found.get() : executable, error);
    return error ? std::string(executable) : resolved.string();
}

}  // namespace

DesktopEntry find_desktop_entry(std::string_view executable_path, std::string_view wm_class) {
    const std::string wanted_class = text::to_lower_ascii(wm_class);
    std::error_code error;
    const auto program = std::filesystem::canonical(std::filesystem::path(executable_path), error);
    const glib::ObjectList all(g_app_info_get_all());
    for (GList* at = all.get(); at; at = at->next) {
        auto* info = G_APP_INFO(at->data);
        if (!G_IS_DESKTOP_APP_INFO(info)) continue;
        const char* name = g_app_info_get_name(info);
        if (!name || !*name) continue;
        const char* startup_class = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info));
        const char* id = g_app_info_get_id(info);
        const bool class_matches =
            !wanted_class.empty() && ((startup_class && text::to_lower_ascii(startup_class) == wanted_class) ||
                                      (id && text::to_lower_ascii(id) == wanted_class + ".desktop"));
        const bool program_matches = !error && !executable_path.empty() && entry_program(info) == program.string();
        if (class_matches || program_matches) return glib::retain(G_DESKTOP_APP_INFO(info));
    }
    return nullptr;
}

std::optional<std::string> desktop_entry_name(std::string_view executable_path, std::string_view wm_class) {
    // Reading every entry costs milliseconds and the window picker asks many times a second, so answers
    // are kept for a while; an entry installed meanwhile is found once they expire.
    using Key = std::pair<std::string, std::string>;
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static KeptAnswers<Key, std::optional<std::string>> kept(std::chrono::seconds(30), 256);
    Key key{executable_path, wm_class};
    {
        std::lock_guard lock(mutex);
        if (auto found = kept.find(key, Clock::now())) return *found;
    }
    std::optional<std::string> name;
    if (auto entry = find_desktop_entry(executable_path, wm_class)) name = g_app_info_get_name(G_APP_INFO(entry.get()));
    std::lock_guard lock(mutex);
    kept.keep(std::move(key), name, Clock::now());
    return name;
}

}  // namespace vx::platform::screen
