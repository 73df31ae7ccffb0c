/*
 * Keeps one verdict, whether the camera bubble is wanted, in step with the stored preferences, the
 * open windows and the take. Certain windows opening, windows closing, preference writes and the
 * setting-up command all lead to `sync_camera_bubble`, which works the verdict out afresh,
 * announces it and opens a missing bubble. `BubbleState` carries the setting-up labels and the
 * return position between these calls. Moving to the recorded display and restoring form a pair:
 * the first stores the old place, the second takes it out.
 */
#include "desktop/src/bubble/bubble.hpp"

#include <asio/post.hpp>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/app_windows/monitors.hpp"
#include "desktop/src/bubble/wanted.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/shell/shell.hpp"

namespace vx::bubble {
namespace {

using namespace std::chrono_literals;
using app_windows::WindowKind;

auto logger() { return log::get("vestrolux_lib::bubble"); }

std::shared_ptr<platform::shell::Shell> shell_of(App& app) { return app.states().find<platform::shell::Shell>(); }

// An empty function counts as false; calling it would throw.
bool holds(const std::function<bool()>& fact) { return fact && fact(); }

// Without the state, the take and setting-up facts keep their defaults; without the shell, the
// window facts do.
WantedFacts gather_facts(App& app, const BubbleState* state) {
    WantedFacts facts;
    if (state) {
        facts.recording = holds(state->facts().recording);
        facts.camera_recording = holds(state->facts().camera_recording);
    }
    auto shell = shell_of(app);
    if (!shell) return facts;
    // One snapshot of the labels serves all the window facts, so they describe the same moment.
    std::set<std::string, std::less<>> open;
    for (auto& label : shell->labels()) open.insert(std::move(label));
    facts.camera_open = open.contains("camera");
    facts.recorder_open = open.contains("recorder");
    facts.home_open = open.contains("home");
    facts.studio_open = open.contains("studio");
    // One region window in a matching flow settles the fact, so the search stops there. A window
    // whose address cannot be read is passed over.
    for (const auto& label : open) {
        if (!label.starts_with("region-")) continue;
        auto address = shell->address(label);
        if (address && address_wants_bubble(*address)) {
            facts.region_flow = true;
            break;
        }
    }
    facts.setting_up = state && state->any_setting_up(open);
    return facts;
}

// Kinds whose opening changes what the rule sees.
bool changes_verdict(WindowKind kind) {
    // The bubble's own kind falls to the default, so opening it from `sync_camera_bubble` does not
    // set off another round.
    switch (kind) {
        case WindowKind::home:
        case WindowKind::studio:
        case WindowKind::recorder:
        case WindowKind::region:
        case WindowKind::camera: return true;
        default: return false;
    }
}

}  // namespace

// Marks form a set: opening twice leaves one mark, a single close removes it, and closing an
// unmarked label does nothing.
void BubbleState::set_up(std::string_view label, bool open) {
    std::lock_guard lock(labels_lock_);
    if (open) setup_labels_.emplace(label);
    else if (auto found = setup_labels_.find(label); found != setup_labels_.end()) setup_labels_.erase(found);
}

// A mark counts only while its window is open, so one left behind by a closed window cannot keep
// the bubble wanted.
bool BubbleState::any_setting_up(const std::set<std::string, std::less<>>& open_labels) const {
    std::lock_guard lock(labels_lock_);
    return std::ranges::any_of(setup_labels_, [&](const std::string& label) { return open_labels.contains(label); });
}

void BubbleState::remember(Point position) {
    std::lock_guard lock(position_lock_);
    return_position_ = position;
}

// Empties the slot as it reads it, so a position is used for one restore; a second restore finds
// nothing and leaves the bubble where it is.
std::optional<Point> BubbleState::take_remembered() {
    std::lock_guard lock(position_lock_);
    return std::exchange(return_position_, std::nullopt);
}

void register_bubble_states(App& app, TakeFacts facts) {
    app.states().manage(std::make_shared<BubbleState>(std::move(facts)));
    // The listener runs inside the builder on the main thread; the verdict (which may open the bubble
    // through the same builder) is worked out beside it.
    app_windows::on_window_built(app, [&app](const app_windows::BuiltWindow& window) {
        if (changes_verdict(window.kind.kind)) asio::post(app.pool(), [&app] { sync_camera_bubble(app); });
    });
}

void watch_capture_prefs(App& app) {
    auto store = app.states().find<store::Store>();
    if (!store) return;
    store->watch_keys(
        {.keys = {std::string(kPrefsKey)}, .on_written = [](App& running) { sync_camera_bubble(running); }});
}

bool camera_bubble_wanted(App& app) {
    auto stored = store::store_read_key(app, kPrefsKey);
    if (!stored) return false;
    auto state = app.states().find<BubbleState>();
    return bubble_wanted(stored, gather_facts(app, state.get()));
}

void sync_camera_bubble(App& app) {
    const bool wanted = camera_bubble_wanted(app);
    // Announced even when the verdict has not changed, and before the bubble is opened. A negative
    // verdict ends here, leaving an open bubble to its page.
    app.emit("bubble://wanted", wanted);
    if (!wanted) return;
    if (auto shell = shell_of(app); shell && shell->exists(kLabel)) return;
    if (auto opened = app_windows::open_app_window(app, WindowKind::bubble, kLabel); !opened)
        logger()->error("could not open the camera bubble: {}", opened.error().message);
}

void move_bubble_to_recorded_display(App& app, Rect target) {
    auto shell = shell_of(app);
    auto state = app.states().find<BubbleState>();
    if (!shell || !state || !shell->exists(kLabel)) return;
    auto frame = shell->frame(kLabel);
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones before the division below.
    if (!frame || !(frame->scale > 0)) return;
    // Dividing by the scale gives logical pixels, the unit of `target`: an outer x of 3000 at
    // scale 2 becomes 1500.
    const Point bubble{frame->outer_position.x / frame->scale, frame->outer_position.y / frame->scale};
    auto spot = spot_on_recorded_display(app_windows::enumerate_monitors(shell->monitors()), target, bubble);
    if (!spot) return;
    // Stored only when there is a spot to move to. A bubble already on the recorded display leaves
    // no new position behind, so the restore does not undo a drag made during the take.
    state->remember(bubble);
    if (auto moved = shell->set_position(kLabel, *spot); !moved)
        logger()->warn("could not bring the camera bubble to the recorded display: {}", moved.error().message);
}

void restore_camera_bubble(App& app) {
    auto state = app.states().find<BubbleState>();
    if (!state) return;
    auto position = state->take_remembered();
    auto shell = shell_of(app);
    // A place remembered for a bubble that has closed since is forgotten with it.
    if (!position || !shell || !shell->exists(kLabel)) return;
    if (auto moved = shell->set_position(kLabel, *position); !moved)
        logger()->warn("could not put the camera bubble back: {}", moved.error().message);
}

void on_window_destroyed(App& app, std::string_view label) {
    // The bubble's own closing is ignored; otherwise a verdict still in its favour would open it
    // again a moment after it was closed.
    if (label == kLabel) return;
    if (auto state = app.states().find<BubbleState>()) state->set_up(label, false);
    auto shell = shell_of(app);
    if (!shell) return;
    (void)shell->post_after(250ms, [&app] {
        // Until the shell drops the window, its label is still listed and would count as open,
        // hence the delay. The callback only hands the work to the pool.
        asio::post(app.pool(), [&app] { sync_camera_bubble(app); });
        return false;
    });
}

void bind_bubble_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("bubble_wanted",
                  [](Invocation& call) -> Outcome { return Answer(Json(camera_bubble_wanted(call.app()))); });
    commands.bind("bubble_setting_up", [](Invocation& call) -> Outcome {
        auto shell = shell_of(call.app());
        if (!shell) return std::unexpected(Refusal(platform::shell::shell_failure("the window shell is not running")));
        if (!shell->exists(call.label()))
            return std::unexpected(Refusal(platform::shell::shell_failure("window not found")));
        // The label comes from the call, not from an argument, so a page marks its own window. The
        // mark must be set before the sync below, which reads it.
        if (auto state = call.app().states().find<BubbleState>()) state->set_up(call.label(), call.boolean("open"));
        sync_camera_bubble(call.app());
        return Answer(Json(nullptr));
    });
}

}  // namespace vx::bubble
