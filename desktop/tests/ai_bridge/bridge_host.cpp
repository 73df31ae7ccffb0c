// A test host for the assistant bridge: the real Bridge, its commands and the settings store, with a
// stand-in worker that answers each job through the same commands the `agent` page calls. Built as
// `vestrolux` beside `vestrolux-mcp` in a test's own folder, so the pipe is that folder's alone.
//
// The person's answer to the Allow question comes from VX_TEST_CONSENT ("allow" or "deny"), or with
// "dialog" from the person: the real dialog on the window shell's main loop. The worker's answer comes
// from the job's tool: `vestrolux_status` answers a status with a progress note first,
// `capture_screenshot` an empty capture; a job whose arguments hold "attach_preview": true gets a small
// preview JPEG beside its result.
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "common/log/log.hpp"
#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/store/setup.hpp"
#include "platform/pipe/pipe.hpp"
#include "platform/shell/linux_shell.hpp"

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

std::string reply_body(const Json& metadata, std::string_view preview = {}) {
    std::string text = metadata.dump();
    std::string body(4, '\0');
    auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return body + text + std::string(preview);
}

// Start of image, a 16 x 16 frame header, end of image: all the bridge reads of a preview.
const std::string kPreview = std::string(
    "\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01" "\xFF\xD9", 23);

void work(App& app) {
    auto next = call(app, "ai_next_job", Json::object());
    auto* record = std::get_if<Json>(&next);
    if (!record || record->is_null()) return;
    std::string id = (*record)["id"];
    std::string tool = (*record)["tool"];
    const auto& args = (*record)["args"];
    bool attach_preview = args.is_object() && args.value("attach_preview", false);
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
    if (tool == "capture_screenshot") {
        Json capture = Json::object();
        capture["id"] = "s1";
        capture["files"] = Json::array();
        call(app, "ai_job_reply", RawBytes{reply_body(Json{{"result", capture}}, attach_preview ? kPreview : "")},
             headers);
        return;
    }
    Json status = Json::object();
    status["version"] = "1.0.0";
    status["enabled"] = true;
    status["screenRecording"] = true;
    status["problems"] = Json::array();
    status["follow_system_accent"] = false;
    status["include_own_windows"] = false;
    call(app, "ai_job_reply", RawBytes{reply_body(Json{{"result", status}}, attach_preview ? kPreview : "")}, headers);
}

}  // namespace

int main() {
    const char* consent = std::getenv("VX_TEST_CONSENT");
    const bool ask_person = consent && std::string_view(consent) == "dialog";
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The shell's main loop takes the signals itself when the person is asked.
    if (!ask_person) pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto paths = AppPaths::from_environment();
    log::init({.folder = paths.logs, .file_stem = "vestrolux", .to_stdout = false});
    int code = 0;
    {
        App app(paths);
        std::shared_ptr<platform::shell::LinuxShell> shell;
        if (ask_person) {
            auto made = platform::shell::LinuxShell::create({paths.local / "webview", paths.local / "webview-cache"},
                                                            platform::shell::Embedder{});
            if (!made) return 1;
            shell = *made;
            app.states().manage<platform::shell::Shell>(shell);
            app.states().manage<ai_bridge::PersonAsker>(std::make_shared<ai_bridge::DialogPersonAsker>(app));
        } else {
            auto asker = std::make_shared<ScriptedAsker>();
            asker->allow = !consent || std::string_view(consent) != "deny";
            app.states().manage<ai_bridge::PersonAsker>(asker);
        }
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
        } else if (shell) {
            shell->run();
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
