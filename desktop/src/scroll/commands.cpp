/*
 * Connects the scrolling capture to the pages' commands, to Esc and to the program's exit, and
 * registers the Auto-Scroll of recordings. scroll_start stores one RunningScroll under the
 * capture's mutex and gives its worker the same result channel, stop word and ScrollShared. While
 * it runs, scroll_auto and scroll_preview reach the worker's data through ScrollShared.
 * scroll_stop or the exit step takes the run out of the state, sets the stop word and waits on the
 * result channel, while the thread itself goes to the workers' yard.
 */
#include "desktop/src/scroll/commands.hpp"

#include <cmath>

#include "common/log/log.hpp"
#include "desktop/src/capture/frame.hpp"
#include "desktop/src/capture/records.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/scroll/autoscroll.hpp"
#include "desktop/src/scroll/session.hpp"
#include "desktop/src/shortcuts/actions.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::scroll {

namespace {

constexpr std::string_view kLogTarget = "vestrolux_lib::scroll_capture";

std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A system clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number; it becomes 0 instead.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// `maxHeight`: absent or null, or a whole number 0..4294967295 written without fraction or exponent.
std::expected<std::optional<std::uint64_t>, ShellRejection> max_height_arg(const Invocation& in) {
    const Json& value = in.value("maxHeight");
    if (value.is_null()) return std::nullopt;
    // The JSON parser stores 5 as unsigned, -1 as signed and 5.0 as a float, so the type test
    // refuses the last two before the range is looked at.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFULL) return value.get<std::uint64_t>();
    return std::unexpected(in.argument_problem("maxHeight", "expected a whole number from 0 to 4294967295"));
}

// Checks the arguments and the media folder before it touches the capture's state, then answers
// null as soon as the worker thread runs. What the capture yields comes later, through progress
// events and scroll_stop.
Outcome scroll_start(Invocation& in, ScrollCapture& capture) {
    App& app = in.app();
    auto target = capture::target_arg(in);
    if (!target) return std::unexpected(target.error());
    auto max_height = max_height_arg(in);
    if (!max_height) return std::unexpected(max_height.error());
    const std::uint32_t limit = height_limit(*max_height);
    auto dir = app.states().find<media::MediaDir>();
    if (!dir) return std::unexpected(unmanaged_state(in, "media"));
    if (auto ready = media::ensure_media_folder_writable(*dir); !ready) return refuse(ready.error());

    {
        // Held from the check for a running capture until the new one is stored, so two starts at
        // the same time cannot both pass.
        std::lock_guard lock(capture.mutex);
        if (capture.running) return refuse(failure(FailureKind::invalid, "a scrolling capture is already running"));
        const std::filesystem::path cache = app.paths().local;
        std::error_code error;
        std::filesystem::create_directories(cache, error);
        if (error) return refuse(failure(FailureKind::io, error.message()));

        RunningScroll running{std::make_shared<ResultChannel>(),
                              std::make_shared<std::atomic<StopRequest>>(StopRequest::running),
                              std::make_shared<ScrollShared>(limit)};
        WorkerStart start{
            // One grabber (and X connection) for the whole capture, opened by the worker's first call
            // so that it lives on the thread that uses it; the worker lets go of it when it ends.
            .frames = [&app, target = *target,
                       grabber = std::make_shared<std::unique_ptr<capture::FrameGrabber>>()]() -> Result<Frame> {
                // The grabber sits in a shared_ptr so that the lambda stays copyable. When opening
                // fails the pointer stays empty, and the next call tries to open again.
                if (!*grabber) *grabber = VX_TRY(capture::FrameGrabber::open(app, target));
                auto grabbed = (*grabber)->grab();
                // A failed grab may leave the connection in any state: a next try starts afresh.
                if (!grabbed) {
                    grabber->reset();
                    return std::unexpected(grabbed.error());
                }
                return Frame{std::move(grabbed->pixels), grabbed->width, grabbed->height};
            },
            // As text: the payload keeps its member order.
            .progress =
                [&app](const nlohmann::ordered_json& progress) { app.emit_text("scroll://progress", progress.dump()); },
            .ports = desktop_ports(),
            .meter = desktop_meter(),
            .region_height = target->region ? std::optional<double>(target->region->height) : std::nullopt,
            .cache_folder = cache,
            .start_ms = now_ms(),
            .results = running.results,
            .stop = running.stop,
            .shared = running.shared,
            .limit = limit,
            .keep_notes = log::get("vestrolux_lib::scroll_stitch")->should_log(spdlog::level::debug),
        };
        // The stop hears the worker's end on the result channel; the worker itself goes to the
        // capture's yard then.
        auto worker = platform::process::OwnedThread::start(
            "scroll-capture", [start = std::move(start)](const std::stop_token& token) mutable {
                // The callback copies the pointer to the stop word before start is moved into
                // run_scroll_capture below.
                std::stop_callback cancel(token, [stop = start.stop] {
                    auto asked = StopRequest::running;
                    // Changes the word only while it still says running, so a save chosen by
                    // scroll_stop is not turned into a cancel by a later stop request on the
                    // thread.
                    stop->compare_exchange_strong(asked, StopRequest::cancel);
                });
                run_scroll_capture(std::move(start));
            });
        // The new run is still a local here, so a failed thread start leaves the state empty and
        // another scroll_start can follow.
        if (!worker) return refuse(failure(FailureKind::io, worker.error()));
        running.worker = std::move(*worker);
        capture.running = std::move(running);
    }
    // Reached only with a stored run; a refused start leaves Esc as it was.
    shortcuts::hold_escape(app, shortcuts::kScrollCapture);
    log::get(kLogTarget)->info("scroll capture: started, at most {} rows", limit);
    return Json(nullptr);
}

// With a name the capture is saved under it, without one it is cancelled. The page's ended event
// and the release of Esc come first, so they happen even when no capture is running and the call
// is then refused.
Outcome scroll_stop(Invocation& in, ScrollCapture& capture) {
    App& app = in.app();
    const std::optional<std::string> name = in.optional_text("name");
    log::get(kLogTarget)->info("scroll capture: {}", name ? "done" : "cancelled");
    app.emit("scroll://ended", nullptr);
    shortcuts::release_escape(app, shortcuts::kScrollCapture);
    std::optional<RunningScroll> running;
    {
        std::lock_guard lock(capture.mutex);
        // Exchange leaves the state truly empty, where a plain move would leave an optional that
        // still holds a moved-from run. A second stop finds nothing, and a new capture can start
        // while this one is still being finished.
        running = std::exchange(capture.running, std::nullopt);
    }
    if (!running) return refuse(failure(FailureKind::invalid, "no scrolling capture is running"));
    // The stop word is set before the thread is handed over, so the worker learns whether to save
    // or to cancel before the yard has any say over it.
    running->stop->store(name ? StopRequest::save : StopRequest::cancel);
    capture.workers.keep(std::move(running->worker));

    std::optional<std::filesystem::path> destination;
    if (name) {
        auto dir = app.states().find<media::MediaDir>();
        if (!dir) return std::unexpected(unmanaged_state(in, "media"));
        auto path = media::check_media_name(*dir, *name);
        if (!path) {
            // Nobody will receive the stitch: the worker's send is dropped with its spill file.
            running->results->close();
            return refuse(path.error());
        }
        destination = std::move(*path);
    }
    // Waits for the result on the channel rather than for the thread to end; the yard looks after
    // the thread.
    auto finished = finish_scroll_capture(*running->results, destination);
    if (!finished) return refuse(finished.error());
    // No picture is a regular outcome and answers null. Reading the name below relies on a size
    // being returned only when a destination was given.
    if (!*finished) return Json(nullptr);
    return Json{{"name", *name}, {"width", (*finished)->width}, {"height", (*finished)->height}};
}

// Switches the capture's own Auto-Scroll, which is separate from that of recordings. An area that
// cannot be read is refused even when switching off, but a readable one is then ignored.
Outcome scroll_auto(Invocation& in, ScrollCapture& capture) {
    const bool on = in.boolean("on");
    std::optional<Rect> area;
    if (in.has("area")) {
        auto read = capture::read_rect(in.value("area").dump());
        if (!read) return std::unexpected(in.argument_problem("area", read.error()));
        area = *read;
    }
    auto shared = lock_running_scroll(capture);
    if (!shared) return refuse(shared.error());
    if (on) {
        // The size tests alone would let an infinite width through, so each value must be finite
        // as well.
        const bool usable = area && std::isfinite(area->x) && std::isfinite(area->y) && std::isfinite(area->width) &&
                            std::isfinite(area->height) && area->width > 0 && area->height > 0;
        if (!usable) return refuse(failure(FailureKind::invalid, "Auto-Scroll needs the area it scrolls"));
        {
            // The area is stored before auto_on is set further down, so whoever sees the switch on
            // finds the area already there.
            std::lock_guard lock((*shared)->area_mutex);
            (*shared)->area = area;
        }
        // Once a capture: the pointer goes where the wheel clicks land, then it is the person's.
        if (!(*shared)->pointer_moved.exchange(true)) move_pointer_into_area(*area);
    }
    (*shared)->auto_on = on;
    return Json(nullptr);
}

// `from`: a whole number 0..4294967295.
Outcome scroll_preview(Invocation& in, ScrollCapture& capture) {
    const Json& value = in.value("from");
    // The range is tested on the 64-bit value; 4294967296 would otherwise wrap to 0 in the cast
    // below.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFULL)
        return std::unexpected(in.argument_problem("from", "expected a whole number from 0 to 4294967295"));
    auto shared = lock_running_scroll(capture);
    if (!shared) return refuse(shared.error());
    const auto bytes = preview_answer((*shared)->preview, static_cast<std::uint32_t>(value.get<std::uint64_t>()));
    return RawBytes{std::string(bytes.begin(), bytes.end())};
}

}  // namespace

void bind_scroll_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("scroll_start", with_state<ScrollCapture>("scroll", scroll_start));
    commands.bind("scroll_stop", with_state<ScrollCapture>("scroll", scroll_stop));
    commands.bind("scroll_auto", with_state<ScrollCapture>("scroll", scroll_auto));
    commands.bind("scroll_preview", with_state<ScrollCapture>("scroll", scroll_preview));
}

void escape_scroll_capture(App& app) {
    auto capture = app.states().find<ScrollCapture>();
    if (!capture) return;
    auto shared = lock_running_scroll(*capture);
    if (!shared) return;
    // Reads and clears the switch in one step, so of two quick presses only one counts as
    // switching off and the other reaches the page. The capture itself goes on in both cases.
    if ((*shared)->auto_on.exchange(false)) return;
    app.emit("scroll://escape", nullptr);
}

bool scroll_capture_running(App& app) {
    auto capture = app.states().find<ScrollCapture>();
    return capture && lock_running_scroll(*capture).has_value();
}

// Takes the run out the same way as scroll_stop, so only one of the two finishes it.
void cancel_scroll_capture(App& app) {
    auto capture = app.states().find<ScrollCapture>();
    if (!capture) return;
    std::optional<RunningScroll> running;
    {
        std::lock_guard lock(capture->mutex);
        running = std::exchange(capture->running, std::nullopt);
    }
    // Without a destination nothing is saved, and the wait for the worker's result is limited to
    // two seconds. The yard is shut down even when no run is found, since workers of captures
    // stopped earlier may still be in it.
    if (running) {
        running->stop->store(StopRequest::cancel);
        capture->workers.keep(std::move(running->worker));
        (void)finish_scroll_capture(*running->results, std::nullopt, std::chrono::seconds(2));
    }
    // The workers use the program (frames, progress): none may outlive its exit.
    capture->workers.shutdown();
    // Recording runs call links that hold the app by reference, so they have to end before it goes
    // away as well.
    if (auto glides = app.states().find<AutoScroll>()) end_auto_scroll(*glides);
}

void register_auto_scroll(App& app, std::function<bool()> recording_running,
                          std::function<void(bool checked)> tray_check) {
    // With start_thread empty and no clock given, runs use a thread kept in the state's own yard
    // and the steady clock.
    app.states().manage(std::make_shared<AutoScroll>(AutoScrollLinks{
        .recording_running = std::move(recording_running),
        .capture_prefs = [&app]() -> std::optional<std::string> {
            // Looked up on each call instead of at registration, so the store may be added later
            // and changed preferences apply from the next run.
            auto store = app.states().find<store::Store>();
            if (!store) return std::nullopt;
            auto read = store::store_read_keys(*store, std::vector<std::string>{"vestrolux_capture_prefs"});
            if (!read) return std::nullopt;
            auto keys = nlohmann::json::parse(*read, nullptr, false);
            // Malformed text parses to a discarded value, which is no object either. It ends here
            // as nothing, and the speed falls back to 120.
            if (!keys.is_object() || !keys.contains("vestrolux_capture_prefs")) return std::nullopt;
            // Turned back into text because auto_scroll_speed does its own parsing.
            return keys["vestrolux_capture_prefs"].dump();
        },
        .hold_escape = [&app] { shortcuts::hold_escape(app, shortcuts::kAutoScroll); },
        .release_escape = [&app] { shortcuts::release_escape(app, shortcuts::kAutoScroll); },
        .tray_check = std::move(tray_check),
        .start_thread = {},
    }));
}

bool auto_scroll_on(App& app) {
    auto state = app.states().find<AutoScroll>();
    return state && auto_scroll_state(*state).has_value();
}

void start_auto_scroll_toggle(App& app) {
    // This never switches a run off, despite the name: start_auto_scroll returns early while an
    // unstopped run is current.
    if (auto state = app.states().find<AutoScroll>()) start_auto_scroll(state, HoldMode::toggle);
}

void stop_auto_scroll(App& app) {
    // Calls the overload for the state, which only sets the flag; the run may still be easing out
    // when this returns.
    if (auto state = app.states().find<AutoScroll>()) stop_auto_scroll(*state);
}

// Looks in the same folder that scroll_start gives its worker as the cache folder.
void remove_leftover_strips(App& app) { remove_stale_strips(app.paths().local); }

}  // namespace vx::scroll
