// A test host for the assistant bridge: the real Bridge, its commands and the settings store, with a
// stand-in worker that answers each job through the same commands the `agent` page calls. Built as
// `vestrolux` beside `vestrolux-mcp` in a test's own folder, so the pipe is that folder's alone.
//
// The person's answer to the Allow question comes from VX_TEST_CONSENT ("allow" or "deny"); the
// worker's answer from the job's tool: `vestrolux_status` answers a status with a progress note first.
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "common/log/log.hpp"
#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/store/setup.hpp"
#include "platform/pipe/pipe.hpp"

namespace {

using namespace vx;

struct ScriptedAsker final : ai_bridge::PersonAsker {
    bool allow = true;
    std::shared_ptr<ai_bridge::AnswerSlot> ask(const ai_bridge::PersonQuestion& question) override {
        auto slot = std::make_shared<ai_bridge::AnswerSlot>();
        log::get("vx-bridge-host")->info("asked: {}", question.title);
        slot->answer(allow);
        return slot;
    }
};

Reply call(App& app, std::string name, std::variant<Json, RawBytes> payload, Headers headers = {}) {
    std::promise<Reply> replied;
    auto reply = replied.get_future();
    app.commands().dispatch(CommandCall{std::move(name), std::move(payload), std::move(headers), "agent"},
                            [&replied](Reply r) { replied.set_value(std::move(r)); });
    return reply.get();
}

std::string reply_body(const Json& metadata) {
    std::string text = metadata.dump();
    std::string body(4, '\0');
    auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return body + text;
}

void work(App& app) {
    auto next = call(app, "ai_next_job", Json::object());
    auto* record = std::get_if<Json>(&next);
    if (!record || record->is_null()) return;
    std::string id = (*record)["id"];
    Headers headers{{"x-ai-id", id}};
    auto authorized = call(app, "ai_job_authorize", Json{{"id", id}});
    if (std::holds_alternative<CommandFailure>(authorized)) {
        call(app, "ai_job_reply", RawBytes{reply_body(Json{{"error", {{"code", "consent"}, {"message", ""}}}})},
             headers);
        return;
    }
    call(app, "ai_job_progress", Json{{"id", id}, {"text", "Working"}});
    // The SDK hands notifications on a tick later than responses; a real answer never follows its
    // last progress note this closely.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Json status = Json::object();
    status["version"] = "1.0.0";
    status["enabled"] = true;
    status["screenRecording"] = true;
    status["problems"] = Json::array();
    status["follow_system_accent"] = false;
    status["include_own_windows"] = false;
    call(app, "ai_job_reply", RawBytes{reply_body(Json{{"result", status}})}, headers);
}

}  // namespace

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto paths = AppPaths::from_environment();
    log::init({.folder = paths.logs, .file_stem = "vestrolux", .to_stdout = false});
    int code = 0;
    {
        App app(paths);
        auto asker = std::make_shared<ScriptedAsker>();
        const char* consent = std::getenv("VX_TEST_CONSENT");
        asker->allow = !consent || std::string_view(consent) != "deny";
        app.states().manage<ai_bridge::PersonAsker>(asker);
        ai_bridge::bind_ai_bridge_commands(app);
        if (auto ready = prepare_app_folders(paths); !ready) return 1;
        if (auto ready = store::setup_store(app, [](const std::filesystem::path&) { return nullptr; }); !ready)
            return 1;
        std::mutex workers_mutex;
        std::vector<std::thread> workers;
        ai_bridge::BridgeOptions options;
        options.install_folder = platform::pipe::own_executable()->parent_path();
        options.wake = [&app, &workers, &workers_mutex](const ai_bridge::WorkerJob&) -> std::optional<wire::Failure> {
            std::lock_guard lock(workers_mutex);
            workers.emplace_back([&app] { work(app); });
            return std::nullopt;
        };
        if (auto ready = ai_bridge::setup_bridge(app, std::move(options)); !ready) {
            code = 1;
        } else {
            int received = 0;
            sigwait(&signals, &received);
        }
        ai_bridge::stop_bridge(app);
        std::lock_guard lock(workers_mutex);
        for (auto& worker : workers) worker.join();
        store::close_registered_store(app);
    }
    return code;
}
