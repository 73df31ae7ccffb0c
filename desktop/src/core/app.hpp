#pragma once
// The application handle that command bodies, hooks and threads hold: managed states, the command
// dispatch, events to pages, the async runtime and the data folders.
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include <asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "desktop/src/core/dispatch.hpp"
#include "desktop/src/core/paths.hpp"
#include "desktop/src/core/states.hpp"

namespace vx {

// Delivers `<area>://<what>` events to pages. The shell implements it for real windows; tests record.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload_json` is the text of one JSON value and reaches the pages unchanged, so values kept as
    // raw text (the settings store's) keep their bytes. With no label the event goes to every window.
    virtual void emit(std::string_view event, std::string_view payload_json, std::optional<std::string_view> label) = 0;
};

class App {
public:
    App(AppPaths paths, unsigned worker_threads = 4);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    StateRegistry& states() { return states_; }
    template <class T>
    T& state() const {
        return states_.get<T>();
    }

    Dispatcher& commands() { return dispatcher_; }
    asio::thread_pool& pool() { return pool_; }
    const AppPaths& paths() const { return paths_; }

    // Set by whoever shows the pages, and cleared when they are gone. Pool threads may be emitting
    // meanwhile, so the sink must outlive the pool (which ~App joins).
    void set_event_sink(EventSink* sink) { events_.store(sink, std::memory_order_release); }
    void emit(std::string_view event, const nlohmann::json& payload);
    // The caller vouches that `payload_json` is the text of one JSON value.
    void emit_text(std::string_view event, std::string_view payload_json);
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);
    // To one window, a payload text whose member order must stay as written.
    void emit_text_to(std::string_view label, std::string_view event, std::string_view payload_json);

private:
    AppPaths paths_;
    StateRegistry states_;
    asio::thread_pool pool_;
    Dispatcher dispatcher_;
    std::atomic<EventSink*> events_{nullptr};
};

// The shell's refusal when a command needs a managed state that was never registered; `field` names
// the state as the body's parameter does ("store", "edits").
ShellRejection unmanaged_state(const Invocation& in, std::string_view field);

// A body that needs the managed state `State`: the dispatch looks it up and hands it to `run`.
template <class State, class Run>
Body with_state(std::string_view field, Run run) {
    return [field, run = std::move(run)](Invocation& in) -> Outcome {
        auto state = in.app().states().find<State>();
        if (!state) return std::unexpected(unmanaged_state(in, field));
        return run(in, *state);
    };
}

}  // namespace vx
