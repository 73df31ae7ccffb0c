/*
 * Runs an HTTP server on its own thread and hands out prepared answers in the order they were
 * pushed, while recording what each token or read request carried. TokenFixture ties that server
 * to an HTTP session, a YouTubeApi aimed at its origin, in-memory accounts and a token cache, and
 * context() bundles them for the code under test. A test scripts its answers first, then makes the
 * call, then looks at the recorded requests and marks. State touched from both the server's thread
 * and the test's is kept behind mutexes.
 */
#pragma once
// A Google stand-in on 127.0.0.1 (the token endpoint and the YouTube reads, each answering from a
// script the test writes), accounts kept in memory, and a monotonic clock the test moves.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "desktop/src/publish/tokens.hpp"
#include "tests/support/wait.hpp"

namespace vx::publish::testing {

struct Scripted {
    int status = 200;
    std::string body;
};

// One request as it arrived. The query is a plain map, so a parameter sent twice shows up with one
// value; a header that was not sent is recorded as empty text.
struct Seen {
    std::string path;
    std::map<std::string, std::string> query;
    std::string body;
    std::string authorization;
    std::string content_type;
};

class FakeGoogle {
public:
    FakeGoogle() {
        server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
            answer(req, res, tokens_, token_seen_, before_token_answer_);
        });
        server_.Get(R"(/youtube/v3/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // The null hook becomes a temporary std::function whose address differs from
            // before_token_answer_, so a read does not use up a hook meant for the next token
            // request.
            answer(req, res, reads_, read_seen_, nullptr);
        });
        server_.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(big_size_, 'b'), "application/octet-stream");
        });
        // The system picks a free port, and binding happens before the thread starts, so port_ is
        // already set when origin() is first called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // ADD_FAILURE records the problem without returning, as the fatal ASSERT macros cannot be
        // used in a constructor.
        if (!vx::test::eventually([this] { return server_.is_running(); }))
            ADD_FAILURE() << "the stand-in on 127.0.0.1 did not start listening";
    }
    ~FakeGoogle() {
        // stop() makes listen_after_bind() return; without it join() would wait forever, and
        // destroying a thread that is not joined ends the program.
        server_.stop();
        thread_.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void script_token(int status, std::string body) { push(tokens_, {status, std::move(body)}); }
    void script_read(int status, std::string body) { push(reads_, {status, std::move(body)}); }
    // The token and extra are pasted into the JSON unescaped, so extra must be one or more
    // complete members. grant("t") gives {"access_token":"t","expires_in":3600}, an answer without
    // a scope.
    void grant(const std::string& token, const std::string& extra = R"("expires_in":3600)") {
        script_token(200, R"({"access_token":")" + token + R"(",)" + extra + "}");
    }
    // Runs on the server's thread before the next token answer goes out.
    void before_token_answer(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        before_token_answer_ = std::move(hook);
    }
    void set_big_size(std::size_t size) { big_size_ = size; }

    std::vector<Seen> token_requests() {
        std::lock_guard lock(mutex_);
        return token_seen_;
    }
    std::vector<Seen> reads() {
        std::lock_guard lock(mutex_);
        return read_seen_;
    }

private:
    void push(std::deque<Scripted>& queue, Scripted scripted) {
        std::lock_guard lock(mutex_);
        queue.push_back(std::move(scripted));
    }
    void answer(const httplib::Request& req, httplib::Response& res, std::deque<Scripted>& queue,
                std::vector<Seen>& seen, const std::function<void()>& hook_slot) {
        // Used when the queue is empty, so a request the test did not expect gets a 500 and is
        // still recorded.
        Scripted next{500, R"({"error":"unscripted"})"};
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            std::map<std::string, std::string> query(req.params.begin(), req.params.end());
            seen.push_back({req.path, std::move(query), req.body, req.get_header_value("Authorization"),
                            req.get_header_value("Content-Type")});
            if (!queue.empty()) {
                next = queue.front();
                queue.pop_front();
            }
            // Taking the hook out of its slot makes it run once; comparing addresses tells a token
            // request from a read.
            if (&hook_slot == &before_token_answer_) hook = std::exchange(before_token_answer_, nullptr);
        }
        // The hook runs after the lock is released, because it may call methods such as
        // script_token() that take the same mutex. By then the request is recorded and its answer
        // chosen, so an answer scripted inside the hook serves a later request.
        if (hook) hook();
        res.status = next.status;
        res.set_content(next.body, "application/json");
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<Scripted> tokens_;
    std::deque<Scripted> reads_;
    std::vector<Seen> token_seen_;
    std::vector<Seen> read_seen_;
    std::function<void()> before_token_answer_;
    std::size_t big_size_ = 0;
};

class FakeAccounts final : public PublishAccounts {
public:
    std::optional<AccountCredentials> client_credentials(std::string_view account_id) override {
        std::lock_guard lock(mutex);
        auto it = credentials.find(std::string(account_id));
        if (it == credentials.end()) return std::nullopt;
        return it->second;
    }
    std::optional<FacebookGrant> facebook_grant(std::string_view) override { return std::nullopt; }
    void mark_needs_reconnect(std::string_view account_id) override {
        std::lock_guard lock(mutex);
        // Repeated marks are kept, so a test can see that an account was marked twice.
        marked.emplace_back(account_id);
    }
    std::vector<std::string> marks() {
        std::lock_guard lock(mutex);
        return marked;
    }

    std::mutex mutex;
    std::map<std::string, AccountCredentials> credentials;
    std::vector<std::string> marked;
};

inline constexpr const char* kAccount = "youtube:UC1";

struct TokenFixture {
    // The space, "&" and "/" all change under form encoding, so values sent raw would differ from
    // client+id, s3cr%26t and refresh%2F1.
    TokenFixture() { accounts.credentials[kAccount] = {"client id", "s3cr&t", "refresh/1"}; }

    // The clock function captures this, so a context must not outlive its fixture. with_api is
    // read at each call; setting it to false gives later contexts a null api.
    TokenContext context() {
        return TokenContext{session, accounts, with_api ? &api : nullptr, tokens, [this] { return now(); }};
    }
    std::chrono::steady_clock::time_point now() {
        std::lock_guard lock(clock_mutex);
        return clock;
    }
    void advance(std::chrono::seconds by) {
        std::lock_guard lock(clock_mutex);
        clock += by;
    }

    // Members are built in this order, and session and api below ask google for its origin, so
    // google has to stay first. It is also destroyed last, after the session that talks to it.
    FakeGoogle google;
    platform::http::Session session{platform::http::SessionOptions{.loopback_origins = {google.origin()}}};
    YouTubeApi api{google.origin(), google.origin() + "/token"};
    bool with_api = true;
    FakeAccounts accounts;
    TokenCache tokens;
    std::mutex clock_mutex;
    // Time stands still until advance() is called.
    std::chrono::steady_clock::time_point clock{std::chrono::hours(1000)};
};

}  // namespace vx::publish::testing
