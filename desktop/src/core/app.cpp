#include "desktop/src/core/app.hpp"

#include <fmt/format.h>
#include <asio/post.hpp>

namespace vx {

App::App(AppPaths paths, unsigned worker_threads)
    : paths_(std::move(paths)),
      pool_(worker_threads),
      dispatcher_(*this, [this](std::function<void()> task) { asio::post(pool_, std::move(task)); }) {}

App::~App() {
    // Tasks still running at exit are abandoned with the runtime; join so none touches a dead App.
    pool_.stop();
    pool_.join();
    // States may hold strands and timers of the pool, whose services die with it: release them first.
    states_.clear();
}

void App::emit(std::string_view event, const nlohmann::json& payload) { emit_text(event, payload.dump()); }

void App::emit_text(std::string_view event, std::string_view payload_json) {
    if (auto* sink = events_.load(std::memory_order_acquire)) sink->emit(event, payload_json, std::nullopt);
}

void App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    if (auto* sink = events_.load(std::memory_order_acquire)) sink->emit(event, payload.dump(), label);
}

void App::emit_text_to(std::string_view label, std::string_view event, std::string_view payload_json) {
    if (auto* sink = events_.load(std::memory_order_acquire)) sink->emit(event, payload_json, label);
}

ShellRejection unmanaged_state(const Invocation& in, std::string_view field) {
    return {fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
        in.spec().name)};
}

}  // namespace vx
