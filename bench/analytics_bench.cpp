// Queuing one usage event while 199 wait: `analytics_track` through the command dispatch until
// analytics.json holds the 200, against writing the same bytes through a temporary file, flushing it to
// disk and renaming it into place (the floor, with the durability the queue keeps). Medians and their
// ratio; the aim is about 1×.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "desktop/src/analytics/analytics.hpp"
#include "desktop/src/core/app.hpp"
#include "platform/fs/fs.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Only `work` is timed; `prepare` runs before the clock starts. With 51 rounds the result is the
// sorted value at index 25, the true middle; an even count gives the upper of the two middle
// values. At least one round is needed, since an empty list has no element to return.
double median_ms(int rounds, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

vx::analytics::Saved waiting_events(std::size_t count) {
    vx::analytics::Saved saved;
    saved.activity.activation = true;
    saved.last_version = "0.4.0";
    const auto at = vx::analytics::event_timestamp(vx::analytics::now_ms());
    const auto periods = vx::analytics::install_week(vx::analytics::now_ms());
    // The activity marks are those of the current day, week and month, so the measured state is
    // that of an install already in use.
    saved.activity.day = periods.day;
    saved.activity.week = periods.week;
    saved.activity.month = periods.month;
    for (std::size_t i = 0; i < count; ++i)
        saved.queue.push_back({"capture_started", at, std::map<std::string, nlohmann::json>{{"n", i}}});
    return saved;
}

}  // namespace

int main() {
    // The process id keeps simultaneous runs apart; the removal below clears anything left under
    // the same name.
    const auto folder = fs::temp_directory_path() / ("vx-bench-analytics-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    vx::App app(vx::AppPaths::under(folder / "roaming", folder / "local"), 2);
    auto analytics = std::make_shared<vx::analytics::Analytics>();
    analytics->path = folder / "analytics.json";
    app.states().manage(analytics);
    vx::analytics::bind_analytics_commands(app);

    const auto before = waiting_events(199);
    // Without this reset the queue would grow by one event per round. The lock is needed because
    // the command works on the same object.
    auto reset = [&] {
        std::lock_guard lock(analytics->mutex);
        analytics->saved = before;
    };
    auto track = [&] {
        std::promise<void> answered;
        vx::CommandCall call{"analytics_track",
                             vx::Json{{"events", vx::Json::array({vx::Json{{"event", "capture_started"}}})}},
                             {},
                             "studio"};
        app.commands().dispatch(std::move(call), [&](const vx::Reply&) { answered.set_value(); });
        // The wait makes the timing last until the reply, and keeps `answered` alive for the
        // callback that refers to it.
        answered.get_future().wait();
    };
    const double ours_ms = median_ms(51, reset, track);
    // Read after the timed rounds, so the reference writes exactly the bytes that the queue last
    // saved, the 200 events included.
    const auto bytes = vx::platform::fs::read_file(analytics->path).value().value_or("");
    const auto reference_path = folder / "reference.json";
    const double floor_ms = median_ms(
        51, [] {},
        [&] {
            // The temporary file sits beside its target, so the rename stays within one file
            // system.
            auto temporary = reference_path;
            temporary += ".tmp";
            (void)vx::platform::fs::write_and_flush(temporary, bytes);
            (void)vx::platform::fs::replace_file(temporary, reference_path);
        });
    std::printf(
        "analytics_track of one event (199 queued, %zu bytes): %.3f ms; write + flush + rename %.3f ms " "(ratio %.2f, aim about 1)\n",
        bytes.size(), ours_ms, floor_ms, ours_ms / floor_ms);
    fs::remove_all(folder);
}
