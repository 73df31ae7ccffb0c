#pragma once
// Stand-ins for the sign-in providers on 127.0.0.1, over TLS from an authority made at test time
// whose certificate names every real host: an authorization page that sends the browser back to the
// redirect it was given, token endpoints and Graph answering from a script, and a record of every
// request with its headers in the order sent.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/url/url.hpp"
#include "tests/support/certificate.hpp"
#include "tests/support/files.hpp"
#include "tests/support/wait.hpp"

namespace vx::oauth::testing {

inline constexpr const char* kHosts[] = {"accounts.google.com", "oauth2.googleapis.com", "login.microsoftonline.com",
                                         "www.dropbox.com",     "api.dropboxapi.com",    "www.facebook.com",
                                         "graph.facebook.com"};

struct Seen {
    std::string method;
    std::string host;
    std::string path;  // with the query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct Scripted {
    int status = 200;
    std::string body;
    std::string location;
    std::chrono::milliseconds delay{0};  // before the answer goes out
};

// Makes a certificate for every host in `kHosts` and 127.0.0.1, self-signed, so it is its own CA.
inline bool make_certificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
    std::string names = "IP:127.0.0.1";
    for (const auto* host : kHosts) names += std::string(",DNS:") + host;
    return vx::test::make_self_signed_certificate(cert, key, names);
}

class FakeProviders {
public:
    FakeProviders(const std::filesystem::path& cert, const std::filesystem::path& key)
        : server_(cert.c_str(), key.c_str()) {
        // The authorization page: straight back to the redirect with a code, or with an error when the
        // sign-in page asks for "scenario=deny".
        server_.Get(R"(/(o/oauth2/v2/auth|common/oauth2/v2.0/authorize|oauth2/authorize|v25\.0/dialog/oauth))",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        record(req);
                        const auto pairs = url::form_parse(req.target.substr(req.target.find('?') + 1));
                        std::string redirect, state, scenario;
                        for (const auto& [name, value] : pairs) {
                            if (name == "redirect_uri") redirect = value;
                            if (name == "state") state = value;
                            if (name == "scenario") scenario = value;
                        }
                        const std::string back = scenario == "deny" || deny_
                                                     ? "error=access_denied&error_reason=user_denied"
                                                     : "code=" + url::form_encode(code_);
                        res.status = 302;
                        res.set_header("Location", redirect + "?" + back + "&state=" + url::form_encode(state));
                    });
        const auto scripted = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            Scripted next{500, R"({"error":"unscripted"})", "", {}};
            {
                std::lock_guard hold(mutex_);
                if (!answers_.empty()) {
                    next = answers_.front();
                    answers_.pop_front();
                }
            }
            if (next.delay.count() > 0) std::this_thread::sleep_for(next.delay);
            res.status = next.status;
            if (!next.location.empty()) res.set_header("Location", next.location);
            res.set_content(next.body, "application/json");
        };
        server_.Post(".*", scripted);
        server_.Get(".*", scripted);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        (void)vx::test::eventually([this] { return server_.is_running(); });
    }
    ~FakeProviders() {
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    // VX_TEST_CONNECT_TO's value: every real host's port 443 goes to this fake.
    std::string connect_to() const {
        std::string list;
        for (const auto* host : kHosts)
            list += (list.empty() ? "" : ",") + std::string(host) + ":443:127.0.0.1:" + std::to_string(port_);
        return list;
    }
    void set_code(std::string code) { code_ = std::move(code); }
    // Every sign-in comes back refused.
    void set_deny(bool deny) { deny_ = deny; }
    void script(int status, std::string body, std::string location = "",
                std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::lock_guard hold(mutex_);
        answers_.push_back({status, std::move(body), std::move(location), delay});
    }
    std::vector<Seen> seen() const {
        std::lock_guard hold(mutex_);
        return seen_;
    }

private:
    void record(const httplib::Request& req) {
        Seen seen{req.method, req.get_header_value("Host"), req.target, {}, req.body};
        // httplib keeps headers sorted by name; that is enough to see which were sent.
        for (const auto& [name, value] : req.headers) {
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                seen.headers.emplace_back(name, value);
        }
        std::lock_guard hold(mutex_);
        seen_.push_back(std::move(seen));
    }

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    std::string code_ = "4/0Afake-code";
    std::atomic<bool> deny_{false};
    mutable std::mutex mutex_;
    std::deque<Scripted> answers_;
    std::vector<Seen> seen_;
};

}  // namespace vx::oauth::testing
