#pragma once
// A video platform on 127.0.0.1 that speaks the resumable upload protocol: a token endpoint, a
// session start, ranged PUTs answered 308 with the `Range` held so far, a `bytes */N` query, and
// a status read that reports processing a few times before the video is ready, and the channel's
// categories (two that can be chosen, one that cannot) and playlists ("Tutorials") as fixed lists.
// Every upload request is logged; faults are scripted per kind of request and used up in order.
//
// Bodies are read as they arrive and written at their offset to a file per session (or only
// counted), so a 2 GiB upload costs the fake no memory either.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vx::publish::testing {

// Bytes that differ from offset to offset, so a range stored at the wrong place shows.
std::string varied_bytes(std::uint64_t size);

enum class Exchange { token, session, chunk, query, status, thumbnail, playlist };

struct LoggedRequest {
    Exchange exchange = Exchange::chunk;
    std::string content_range;  // as sent, for PUTs
    std::string authorization;
    std::uint64_t body_bytes = 0;  // read before the answer (or the break)
    int status = 0;                // answered; 0 when the exchange broke off or was held
    std::chrono::steady_clock::time_point at;
    httplib::Headers headers;  // as they arrived, for every exchange but the ranged PUTs
    std::string body;          // for the session start, thumbnail and playlist item
    std::string target;        // the request's path and query
};

enum class FaultAction {
    answer,        // the scripted status, headers and body in place of the protocol's answer
    stall,         // the body is stored, then no answer until the client gives up
    close_midway,  // half the range is stored, then the connection is closed
    huge_answer,   // the scripted status with a body of `huge_bytes`, streamed
    hold,          // stored up to `hold_after` body bytes, then held until `release` (a process is killed meanwhile)
};

struct Fault {
    Exchange exchange = Exchange::chunk;
    FaultAction action = FaultAction::answer;
    int status = 503;
    httplib::Headers headers;
    std::string body;
    std::uint64_t huge_bytes = 0;
    std::uint64_t hold_after = 0;  // for `hold`: body bytes stored before holding; the whole body when 0
    std::uint32_t after = 0;       // exchanges of its kind that go through untouched first
};

struct FakePlatformOptions {
    // Serve TLS with this certificate and key instead of plain HTTP.
    std::optional<std::filesystem::path> certificate;
    std::optional<std::filesystem::path> key;
    // Keep each session's bytes in `<folder>/<session>` (else only count them).
    std::optional<std::filesystem::path> keep_in;
    int processing_polls = 1;  // status reads answered "processing" before "succeeded"
    // How long the channel's categories and playlists take to be answered, as on a slow network.
    std::chrono::milliseconds lists_delay{0};
};

class FakePlatform {
public:
    explicit FakePlatform(FakePlatformOptions options = {});
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    std::string origin() const;
    std::string token_url() const { return origin() + "/token"; }

    void add_fault(Fault fault);
    void set_processing_polls(int polls);
    // Lets a held exchange go on (it then breaks off) and keeps no further hold.
    void release();

    std::vector<LoggedRequest> requests() const;
    std::vector<std::string> ranges() const;  // Content-Range of every PUT, in order
    std::size_t count(Exchange exchange) const;
    // Whether an exchange is being held now.
    bool holding() const;
    // Videos made: sessions whose last byte arrived, each counted once.
    std::size_t videos() const;
    // The stored bytes of the session that made the first video (with `keep_in`).
    std::optional<std::filesystem::path> first_video_file() const;
    std::size_t sessions() const;

private:
    struct Session {
        std::uint64_t total = 0;
        std::uint64_t stored = 0;
        std::optional<std::string> video;
        int fd = -1;
        std::string privacy = "private";  // as the session start's request asked, else private
    };

    std::optional<Fault> take_fault(Exchange exchange);
    std::size_t log(LoggedRequest request);
    void set_status(std::size_t index, int status);
    void wait_released();
    void on_token(const httplib::Request& req, httplib::Response& res);
    void on_session(const httplib::Request& req, httplib::Response& res);
    void on_put(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void on_status(const httplib::Request& req, httplib::Response& res);
    void on_follow_up(Exchange exchange, const httplib::Request& req, httplib::Response& res);
    bool apply_answer_fault(const std::optional<Fault>& fault, std::size_t index, httplib::Response& res);
    std::string video_answer(const std::string& video, const std::string& privacy) const;

    FakePlatformOptions options_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int held_ = 0;
    std::deque<Fault> faults_;
    std::vector<LoggedRequest> log_;
    std::map<std::string, Session> sessions_;
    std::map<std::string, int> polls_;
    std::vector<std::string> video_sessions_;
    int tokens_ = 0;
};

}  // namespace vx::publish::testing
