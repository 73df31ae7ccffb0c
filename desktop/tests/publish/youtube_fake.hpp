/*
 * Serves scripted HTTP answers from a background thread while the test thread sets them and reads
 * the record, so both tables sit behind one mutex. Each handler reduces its path to a short route
 * name, and that name picks the reply. Construction ends only after the wait for a running server,
 * and destruction stops the server before joining the thread.
 */
#pragma once
// A loopback stand-in for the Google token endpoint and the three YouTube reads the account queries
// make. Each route answers what the test set; every request is recorded with its path, query,
// bearer token and form body.
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wait.hpp"

namespace vx::publish::testing {

class YouTubeFake {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };
    struct Seen {
        std::string path;  // with its query, as sent
        std::string authorization;
        std::string body;
    };

    YouTubeFake() {
        server_.Post("/token",
                     [this](const httplib::Request& req, httplib::Response& res) { answer("token", req, res); });
        for (const auto* read : {"/youtube/v3/playlists", "/youtube/v3/videoCategories", "/youtube/v3/channels"})
            server_.Get(read, [this, read](const httplib::Request& req, httplib::Response& res) {
                // sizeof counts the literal's closing NUL, so minus 1 drops exactly the 12
                // characters of the prefix: "/youtube/v3/playlists" becomes "playlists".
                answer(std::string(read).substr(sizeof("/youtube/v3/") - 1), req, res);
            });
        // Binding comes before the thread starts, so port_ is set before anyone can ask for
        // origin().
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        if (!vx::test::eventually([this] { return server_.is_running(); }))
            ADD_FAILURE() << "the YouTube stand-in on 127.0.0.1 did not start listening";
    }
    ~YouTubeFake() {
        server_.stop();
        thread_.join();
    }
    YouTubeFake(const YouTubeFake&) = delete;
    YouTubeFake& operator=(const YouTubeFake&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string token_url() const { return origin() + "/token"; }

    // "token", "playlists", "videoCategories" or "channels".
    void set(const std::string& route, Reply reply) {
        std::lock_guard lock(mutex_);
        for (auto& [name, stored] : replies_)
            if (name == route) {
                // A second set() for a route replaces the first answer; replies do not queue up.
                stored = std::move(reply);
                return;
            }
        replies_.emplace_back(route, std::move(reply));
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t count(const std::string& path_start) const {
        std::size_t n = 0;
        // seen() returns a copy made under the lock, so the loop itself runs without holding the
        // mutex.
        for (const auto& s : seen()) n += s.path.starts_with(path_start) ? 1 : 0;
        return n;
    }

private:
    void answer(const std::string& route, const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so a request to a route without a reply is still counted; it
        // then gets the 404 below.
        seen_.push_back({req.target, req.get_header_value("Authorization"), req.body});
        for (const auto& [name, reply] : replies_)
            if (name == route) {
                res.status = reply.status;
                res.set_content(reply.body, "application/json");
                return;
            }
        res.status = 404;
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Reply>> replies_;  // under mutex_
    std::vector<Seen> seen_;                              // under mutex_
};

}  // namespace vx::publish::testing
