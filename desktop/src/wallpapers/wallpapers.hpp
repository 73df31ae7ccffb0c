#pragma once
// Wallpapers: the two built-in catalogues are the allow-list of the wallpapers folder; a wallpaper is
// downloaded (verified) when a page picks it, listed when it is on disk, and served by the media server.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "desktop/src/core/app.hpp"
#include "desktop/src/verified/flight.hpp"
#include "desktop/src/verified/verified.hpp"

namespace vx::wallpapers {

using verified::Entry;

// The built-in catalogue texts.
std::string_view stock_catalogue_text();
std::string_view own_catalogue_text();

// Every catalogue entry by its download name. A text that does not read adds nothing. The iteration
// order differs from process to process: nothing may depend on it.
class Catalogue {
public:
    explicit Catalogue(const std::vector<std::string_view>& texts);
    // The entry named exactly `name`, or `invalid` "not a Vestrolux wallpaper: {name}".
    Result<const Entry*> find(std::string_view name) const;
    template <class Visit>
    void each(Visit visit) const {
        for (const auto& [name, entry] : entries_) visit(entry);
    }
    std::size_t size() const { return entries_.size(); }

private:
    struct SeededHash {
        std::size_t seed;
        std::size_t operator()(const std::string& text) const { return std::hash<std::string>{}(text) ^ seed; }
    };
    std::unordered_map<std::string, Entry, SeededHash> entries_;
};

// The program's catalogue, built on first use (or from a test program's text, see `Wallpapers`).
struct Wallpapers {
    std::filesystem::path folder;
    verified::Remote remote;
    std::shared_ptr<const Catalogue> catalogue;
    verified::FlightMap downloads;
    std::function<std::chrono::steady_clock::time_point()> monotonic;  // empty: the steady clock
};

// The built-in catalogues, built once per process.
std::shared_ptr<const Catalogue> builtin_catalogue();

// Makes sure the wallpaper is on disk, downloading it when needed (events "wallpaper://progress").
Result<void> fetch_wallpaper(App& app, Wallpapers& state, const std::string& file);
// The download names of the catalogue wallpapers on disk, in the catalogue's order.
Json list_wallpapers(const Wallpapers& state);

// Set-up: the folder made and swept, the state and the media server's view of it registered.
Result<void> setup_wallpapers(App& app);
void stop_wallpaper_downloads(App& app);
void bind_wallpaper_commands(App& app);

}  // namespace vx::wallpapers
