/*
 * Sets up a whole application for the update tests: temporary folders, a signing key, an HTTP
 * server on a local port, a recording event sink, and a clock and busy flag that tests change by
 * hand. A test scripts the server's answer, runs a check or a command, then reads the state
 * record, the store, the events or the log. Server handlers, pool tasks and the test run on
 * different threads, so what they share is behind a mutex or atomic. Teardown stops the background
 * work before it closes the store and destroys the application, because the application's
 * callbacks point into the fixture.
 */
#pragma once
// An application with a settings store, the updates state pointed at a scripted update server on
// 127.0.0.1, a test signing key, recorded events and log lines, and a fake capture-busy flag.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/updates/updates.hpp"
#include "platform/updater/tests/signing.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::updates::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::updater::testing::TestKey;
using vx::test::eventually;

inline std::string slurp(const fs::path& path) { return platform::updater::testing::read_all(path); }

// Keeps a copy of each event in order of arrival. Events may come from pool threads while the test
// reads, so the list is locked and events() hands out a copy.
class RecordingSink final : public EventSink {
public:
    void emit(std::string_view event, std::string_view payload, std::optional<std::string_view> label) override {
        std::lock_guard lock(mutex_);
        // The views are copied into strings, since they need not outlive the call. A missing label
        // is stored as "" and looks the same as an empty one.
        events_.push_back({std::string(event), std::string(payload), label ? std::string(*label) : ""});
    }
    struct Event {
        std::string name;
        std::string payload;
        std::string label;
    };
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The "update://state" payloads, parsed.
    std::vector<Json> states() const {
        // Takes no lock here, because events() takes it and locking a std::mutex twice on one
        // thread is undefined.
        std::vector<Json> out;
        for (const auto& e : events())
            if (e.name == "update://state") out.push_back(Json::parse(e.payload));
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// The update server: the check answer and the artifact are set by each test; requests are counted.
class FakeServer {
public:
    FakeServer() {
        // The path contains the platform and the running version, so it has to match
        // current_version in the fixture's configuration. A request for another version finds no
        // route and gets 404.
        server_.Get(
            "/api/desktop/update/linux/x86_64/0.4.0", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                ++checks_;
                install_headers_.push_back(
                    req.has_header("X-Vestrolux-Install") ? req.get_header_value("X-Vestrolux-Install") : "<none>");
                res.status = check_status_;
                if (!check_body_.empty()) res.set_content(check_body_, "application/json");
            });
        server_.Get("/artifact", [this](const httplib::Request& req, httplib::Response& res) {
            std::string bytes;
            {
                // The lock covers only the copy. The transfer then works on its own bytes, so a
                // later serve_artifact() does not change a download already under way.
                std::lock_guard lock(mutex_);
                ++downloads_;
                accept_ = req.get_header_value("Accept");
                bytes = artifact_;
            }
            // Sends pieces of 1024 bytes with a pause of up to 50 ms before each one except the
            // first. An artifact of 10'240 bytes takes ten pieces and nine pauses, about 450 ms,
            // which leaves a test time to act during the download.
            if (slow_) {
                res.set_chunked_content_provider("application/octet-stream",
                                                 [this, bytes](size_t offset, httplib::DataSink& sink) {
                                                     // Also covers an empty artifact, which ends at once
                                                     // without a piece being written.
                                                     if (offset >= bytes.size()) {
                                                         sink.done();
                                                         return true;
                                                     }
                                                     if (offset > 0) wait_released(50ms);
                                                     auto piece = std::min<size_t>(1024, bytes.size() - offset);
                                                     sink.write(bytes.data() + offset, piece);
                                                     return true;
                                                 });
                return;
            }
            res.set_content(bytes, "application/octet-stream");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Redirects count down to the artifact: /hop/2 leads to /hop/1, /hop/0 and then /artifact.
        // A start at n therefore costs n + 1 redirects, which matters when testing a limit.
        server_.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int left = std::stoi(req.matches[1]);
            res.set_redirect(left == 0 ? "/artifact" : "/hop/" + std::to_string(left - 1));
        });
        // Redirects out of HTTP to a file address.
        server_.Get("/to-file",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
        // The port is bound before the thread starts, so origin() is valid as soon as the
        // constructor returns. The routes are registered before that, so no request can arrive too
        // early for them.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() ends only a server that is already listening.
        if (!eventually([this] { return server_.is_running(); }))
            ADD_FAILURE() << "the update server on 127.0.0.1 did not start listening";
    }
    ~FakeServer() {
        // Wakes a slow transfer first, so that stopping does not have to sit through its pauses.
        // The thread must be joined before its member is destroyed, or the program would
        // terminate.
        release();
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void answer(int status, std::string body = "") {
        std::lock_guard lock(mutex_);
        check_status_ = status;
        check_body_ = std::move(body);
    }
    // A check answer offering `version` at `path` with `signature`.
    void offer(const std::string& version, const std::string& path, const std::string& signature,
               const std::string& notes = "notes") {
        // Address and signature sit under a platform key here. Answers with both at the top level
        // are accepted too, as the table of check answers shows.
        Json body{{"version", version},
                  {"notes", notes},
                  {"platforms", {{"linux-x86_64", {{"url", origin() + path}, {"signature", signature}}}}}};
        // answer() locks the mutex itself, so it must not be held here.
        answer(200, body.dump());
    }
    void serve_artifact(std::string bytes, bool slow = false) {
        std::lock_guard lock(mutex_);
        artifact_ = std::move(bytes);
        slow_ = slow;
    }
    int checks() const {
        std::lock_guard lock(mutex_);
        return checks_;
    }
    int downloads() const {
        std::lock_guard lock(mutex_);
        return downloads_;
    }
    std::vector<std::string> install_headers() const {
        std::lock_guard lock(mutex_);
        return install_headers_;
    }
    std::string accept() const {
        std::lock_guard lock(mutex_);
        return accept_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Never set back: after a release, later slow downloads on this server run without pauses.
        released_ = true;
        changed_.notify_all();
    }

private:
    // Returns after the limit or as soon as release() is called, and at once if that has already
    // happened.
    void wait_released(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return released_; });
    }
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    // Until a test sets an answer, the server says that there is no update.
    int check_status_ = 204;
    std::string check_body_;
    std::string artifact_;
    // Atomic because the artifact handler reads it after giving up the lock.
    std::atomic<bool> slow_{false};
    int checks_ = 0;
    int downloads_ = 0;
    std::vector<std::string> install_headers_;
    std::string accept_;
};

class UpdatesTest : public ::testing::Test {
protected:
    UpdatesTest() {
        // The log is opened first, so that lines written during the rest of the set-up reach the
        // file that log_lines() reads.
        log::init({.folder = root_ / "logs", .file_stem = "test", .to_stdout = false});
        app_ = std::make_unique<App>(AppPaths::under(root_ / "data", root_ / "cache"), 4);
        app_->set_event_sink(&sink_);
        auto store = store::open_store(root_ / "store", nullptr);
        app_->states().manage<store::Store>(*store);
        // The probe reads the flag on each call, so a test can set busy_ at any moment and the
        // next query sees it.
        app_->states().manage(std::make_shared<CaptureProbe>(CaptureProbe{[this] { return busy_.load(); }}));
        UpdaterConfig config;
        config.server = server_.origin();
        config.public_key = key_.public_key_base64();
        config.current_version = "0.4.0";
        config.check_limits.total = 10'000ms;
        // A body limit of 65'536 bytes and a stall limit of one second. The slow server pauses for
        // at most 50 ms, so its downloads are slow without counting as stalled.
        config.download_limits.max_body_bytes = std::uint64_t{64} * 1024;
        config.download_limits.stall = 1000ms;
        config.program_folder = root_ / "program";
        app_->states().manage(
            std::make_shared<Updates>(config, Clocks{.now_ms = [this] { return now_ms_.load(); }, .monotonic = {}}));
        // A relaunch is only counted, so the test process goes on. The commands are bound last,
        // when the states registered above are in place.
        bind_update_commands(*app_, [this](App&) { ++relaunches_; });
    }
    ~UpdatesTest() override {
        // The order matters. Slow downloads are released and the schedule is stopped, then a
        // running install is told to cancel, so that joining the pool does not wait for long. The
        // store is closed only after the join, when no task can still write to it. The application
        // is reset by hand because busy_, now_ms_ and relaunches_ are declared after it and would
        // otherwise be destroyed first, while its callbacks still refer to them.
        server_.release();
        app_->state<Updates>().stop_schedule();
        if (auto task = app_->state<Updates>().install_task) task->cancelled = true;
        app_->pool().join();
        store::close_store(app_->state<store::Store>());
        app_.reset();
        // Turns the log away from the temporary folder before temp_ is destroyed.
        log::init({.folder = {}, .file_stem = "", .to_stdout = false});
    }

    App& app() { return *app_; }
    Updates& updates() { return app_->state<Updates>(); }

    Reply call(const std::string& name, Json args = Json::object()) {
        // Shared with the reply callback, which may still run after a call that was given up on.
        auto replied = std::make_shared<std::promise<Reply>>();
        auto reply = replied->get_future();
        CommandCall call{name, std::move(args), {}, "update"};
        app_->commands().dispatch(std::move(call), [replied](Reply r) { replied->set_value(std::move(r)); });
        // A command that never answers becomes a test failure and a CommandFailure reply instead
        // of a hang. A caller that then asks for std::get<Json> gets an exception, which ends that
        // test.
        if (reply.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << name << " never answered";
            return CommandFailure{FailureKind::service, name + " never answered"};
        }
        return reply.get();
    }
    Json state() { return build_update_state(*app_); }
    std::string phase() { return state()["phase"].get<std::string>(); }
    bool phase_becomes(const std::string& word) {
        return eventually([&] { return phase() == word; });
    }
    // The name contains 1.0.0, so it fits only the version that make_available() offers.
    fs::path kept_file() { return *updates_cache_dir(*app_) / "Vestrolux_1.0.0_x86_64.tar.gz"; }
    std::string log_lines() const { return slurp(root_ / "logs" / "test.log"); }
    // A failed ASSERT leaves only this helper, and the test itself goes on. It also requires the
    // helper to return void.
    void store(const std::string& key, const Json& value) {
        ASSERT_TRUE(store::store_write_values(*app_, app_->state<store::Store>(), Json{{key, value}}.dump()));
    }
    // Returns the value as JSON text: a number as its digits, a string with its quotes. A key that
    // is not in the store gives nullopt.
    std::optional<std::string> stored(const std::string& key) {
        auto text = store::store_read_keys(app_->state<store::Store>(), std::vector<std::string>{key});
        auto object = nlohmann::json::parse(*text);
        if (!object.contains(key)) return std::nullopt;
        return object[key].dump();
    }
    // Runs a check to its end on this thread.
    void check(bool manual) { check_for_update(*app_, manual); }
    // Offers 1.0.0 and runs a manual check, so the phase is `available`.
    void make_available(const std::string& artifact_path, const std::string& bytes, const std::string& signature) {
        server_.serve_artifact(bytes);
        server_.offer("1.0.0", artifact_path, signature);
        check(true);
        // Like store(), this returns only from the helper, so a caller that depends on the phase
        // does not stop by itself.
        ASSERT_EQ(phase(), "available");
    }

    // Declared first because root_ is initialised from it, and so that the folder is destroyed
    // after the members that use files in it.
    vx::test::TempFolder temp_{"vx-updates"};
    fs::path root_ = temp_.path();
    TestKey key_;
    FakeServer server_;
    RecordingSink sink_;
    std::unique_ptr<App> app_;
    std::atomic<bool> busy_{false};
    // Moves only when a test adds to it, which makes stored times exact enough to compare.
    std::atomic<std::uint64_t> now_ms_{1'700'000'000'000};
    std::atomic<int> relaunches_{0};
};

}  // namespace vx::updates::testing
