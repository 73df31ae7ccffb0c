/*
 * Arms and disarms the drawing layers and turns their finished strokes into marks on the
 * recording. Keys and toggles lead to arm or disarm, which change the state under `mutex_` and
 * call the host only after releasing it. Both raise `generation_`, by which the watchdog thread
 * knows that the arming it follows is over. Layers must be open before arming has any effect.
 */
#include "desktop/src/ink/ink.hpp"

#include "common/log/log.hpp"
#include "desktop/src/ink/layers.hpp"

namespace vx::ink {
namespace {

auto ink_log() { return log::get("vestrolux_lib::ink"); }

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

}  // namespace

PressStep route_draw_key(std::optional<Armed> armed, InkTool tool, bool pressed) {
    // A release ends only a hold of its own tool. If a second tool's key took over from the first,
    // letting the first key go changes nothing.
    if (!pressed) return armed == Armed{tool, HoldMode::hold} ? PressStep::disarm : PressStep::nothing;
    if (!armed) return PressStep::arm_hold;
    // Another tool's press replaces even a toggle, and the new arming is a hold.
    if (armed->tool != tool) return PressStep::arm_hold;
    // The same tool: a toggle ends, a hold repeats (key auto-repeat) and stays as it is.
    return armed->mode == HoldMode::toggle ? PressStep::disarm : PressStep::nothing;
}

WatchStep poll_held_keys(std::optional<Clock::time_point>& quiet_since, bool modifier_down, Clock::time_point now) {
    if (modifier_down) {
        quiet_since.reset();
        return WatchStep::keep;
    }
    // The first poll without the modifier starts the clock, and any poll that sees the modifier
    // clears it, so only an unbroken quiet spell disarms.
    if (!quiet_since) quiet_since = now;
    return now - *quiet_since >= kReleaseMissedAfter ? WatchStep::disarm : WatchStep::keep;
}

Ink::Ink(std::shared_ptr<InkHost> host, ModifierProbe modifier_down, Now now)
    : host_(std::move(host)), modifier_down_(std::move(modifier_down)), now_(std::move(now)) {}

Ink::~Ink() { stop(); }

void Ink::stop() {
    {
        // Set before `watcher_lock_` is taken: ensure_watch either sees it and starts nothing, or
        // has already stored its thread for the join below. `mutex_` is released first because the
        // watchdog needs it to finish.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    std::lock_guard guard(watcher_lock_);
    watcher_.request_stop();
    if (watcher_.is_running()) watcher_.join();
}

std::optional<Armed> Ink::armed() {
    std::lock_guard lock(mutex_);
    return armed_;
}

std::optional<InkTool> Ink::state() {
    auto now = armed();
    return now ? std::optional(now->tool) : std::nullopt;
}

std::map<std::string, Rect> Ink::layers() {
    std::lock_guard lock(mutex_);
    return layers_;
}

void Ink::arm(InkTool tool, HoldMode mode) {
    std::vector<std::string> labels;
    {
        std::lock_guard lock(mutex_);
        if (!active_ || layers_.empty()) return;
        armed_ = Armed{tool, mode};
        // Rearming the same tool also counts as new, so the watchdog starts its quiet time afresh.
        ++generation_;
        // Copied so that the host calls below run without the lock.
        for (const auto& [label, frame] : layers_) labels.push_back(label);
    }
    changed_.notify_all();
    // Read at every arming, so a new colour or size shows from the next one.
    const auto payload = armed_payload(tool, pen_from_prefs(host_->capture_prefs()));
    for (const auto& label : labels) {
        if (host_->window_exists(label)) host_->set_ignore_mouse(label, false);
        host_->send(label, "ink://armed", payload);
    }
    host_->pointer_ink(true);
    host_->tray_checks(tool);
    host_->escape_changed();
    // A toggle does not depend on a key release, so it needs no watchdog.
    if (mode == HoldMode::hold) ensure_watch();
}

void Ink::disarm() {
    std::vector<std::string> labels;
    {
        std::lock_guard lock(mutex_);
        // A repeated call stops here, and the host hears of each disarming once.
        if (!armed_) return;
        armed_.reset();
        ++generation_;
        for (const auto& [label, frame] : layers_) labels.push_back(label);
    }
    changed_.notify_all();
    for (const auto& label : labels) {
        if (host_->window_exists(label)) host_->set_ignore_mouse(label, true);
        host_->send(label, "ink://disarmed", "null");
    }
    host_->pointer_ink(false);
    host_->tray_checks(std::nullopt);
    host_->escape_changed();
}

bool Ink::on_draw_key(std::string_view action, bool pressed) {
    auto tool = tool_of_action(action);
    if (!tool) return false;
    switch (route_draw_key(armed(), *tool, pressed)) {
        case PressStep::arm_hold: arm(*tool, HoldMode::hold); break;
        case PressStep::disarm: disarm(); break;
        case PressStep::nothing: break;
    }
    // True means the action is a drawing key, even when the press changed nothing.
    return true;
}

void Ink::toggle(InkTool tool) {
    // The mode is not compared, so this also ends a hold of the same tool.
    if (state() == tool) disarm();
    else arm(tool, HoldMode::toggle);
}

// One watchdog serves every arming in hold mode: it sleeps while nothing is held and follows the
// newest arming, so the thread has an owner that joins it at exit.
void Ink::ensure_watch() {
    std::lock_guard guard(watcher_lock_);
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
    }
    if (watcher_.is_running()) return;
    auto started =
        platform::process::OwnedThread::start("ink-watch", [this](const std::stop_token& stop) { watch(stop); });
    // If the thread does not start, the arming stands and the next hold tries again.
    if (started) watcher_ = std::move(*started);
}

void Ink::watch(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // Gives false only when a stop ends the wait with no hold armed.
        if (!changed_.wait(lock, stop, [&] { return armed_ && armed_->mode == HoldMode::hold; })) return;
        const auto watched = generation_;
        std::optional<Clock::time_point> quiet_since;
        while (true) {
            // True means a newer arming or a disarming, so the outer loop decides afresh; a
            // timeout falls through to the next poll.
            if (changed_.wait_for(lock, stop, kWatchPoll, [&] { return generation_ != watched; })) break;
            if (stop.stop_requested()) return;
            // The probe runs unlocked, so the arming may change meanwhile; the generation is
            // compared again before its result is used.
            lock.unlock();
            const auto step = poll_held_keys(quiet_since, modifier_down_(), now_());
            lock.lock();
            if (generation_ != watched) break;
            if (step == WatchStep::keep) continue;
            // disarm takes `mutex_` itself.
            lock.unlock();
            ink_log()->info("ink: the held key's release was missed; letting the mouse go");
            disarm();
            lock.lock();
            break;
        }
    }
}

void Ink::open_layers(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (active_ == on) return;
        // Already false when disarm runs below, so no new arming can slip in before the layers
        // close.
        active_ = on;
    }
    if (on) return open_layers_now();
    // The layers hear they are disarmed while they still exist.
    disarm();
    std::map<std::string, Rect> closing;
    {
        std::lock_guard lock(mutex_);
        // With the map emptied first, a late stroke from a closing layer is refused.
        closing.swap(layers_);
    }
    for (const auto& [label, frame] : closing)
        if (host_->window_exists(label)) host_->close_layer(label);
}

void Ink::open_layers_now() {
    if (!host_->composited()) {
        // A see-through window without a compositing manager paints its whole monitor black.
        auto take = host_->take_name();
        bool told = false;
        {
            std::lock_guard lock(mutex_);
            // Warns once for each take: a second try in the same take is silent, a new name warns
            // again.
            told = warned_take_ && warned_take_ == take;
            warned_take_ = take;
        }
        if (!told) ink_log()->warn("ink: the screen has no compositing manager, so no drawing layer");
        return;
    }
    auto surface = host_->recorded_surface();
    if (!surface) {
        ink_log()->warn("ink: no recorded surface known, so no drawing layer");
        return;
    }
    auto monitors = host_->monitors();
    for (const auto& plan : plan_layers(monitors, *surface)) {
        if (auto opened = host_->open_layer(plan.label, plan.query); !opened) {
            ink_log()->error("ink: could not open the drawing layer over {}: {}", frame_text(plan.covered),
                             opened.error().message);
            continue;
        }
        std::lock_guard lock(mutex_);
        // Only an opened layer is entered. The monitor's corner stored here is the origin that
        // stroke uses.
        layers_[plan.label] = plan.monitor;
    }
}

void Ink::stroke_begin() {
    auto now = host_->take_time();
    std::lock_guard lock(mutex_);
    stroke_start_ = now;
}

Result<void> Ink::stroke(std::string_view label, const Stroke& stroke) {
    Point origin;
    std::optional<std::uint64_t> start;
    {
        std::lock_guard lock(mutex_);
        auto layer = layers_.find(std::string(label));
        if (layer == layers_.end()) return std::unexpected(invalid("only a drawing layer sends shapes"));
        origin = {layer->second.x, layer->second.y};
        // The start is used up even if the shape is refused below, so it cannot leak into the next
        // stroke.
        start = std::exchange(stroke_start_, std::nullopt);
    }
    if (!is_shape(stroke)) return std::unexpected(invalid("not a shape"));
    auto now = host_->take_time();
    // Without a take time there is nothing to mark, and the stroke still succeeds.
    if (!now) return {};
    // A stroke with no recorded beginning starts at its end. The max below keeps the end from
    // preceding the start: begun at 5.0 with now 4.8 gives 5.0 for both.
    const auto begun = start.value_or(*now);
    host_->record_mark(
        [&](const Rect& surface) { return stroke_mark(stroke, origin, surface, begun, std::max(begun, *now)); });
    return {};
}

}  // namespace vx::ink
