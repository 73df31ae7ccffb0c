/*
 * Runs a real HTTP server on a background thread so that download code can be tested over a
 * socket. A test registers a Served under a name, points the downloader at remote() and reads the
 * counters afterwards. Requests are handled on the server's threads, so mutex_ guards the table,
 * the counters and the release flag. A held answer pauses after its first piece until release() is
 * called.
 */
#pragma once
// A file server on 127.0.0.1 for download tests: files by path, each answered whole, cut short, held
// (piece by piece until released) or redirected; every request is counted.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/crypto/sha256.hpp"
#include "desktop/src/verified/verified.hpp"
#include "tests/support/wait.hpp"

namespace vx::verified::testing {

using namespace std::chrono_literals;

struct Served {
    std::string bytes;
    int status = 200;
    std::size_t cut_at = std::string::npos;  // the connection closes after this many bytes
    bool held = false;                       // sends 1 KiB pieces only while released
    std::string redirect;                    // a Location instead of a body
};

class FileServer {
public:
    explicit FileServer(std::string prefix = "/files") : prefix_(std::move(prefix)) {
        server_.Get(prefix_ + R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            Served served;
            {
                // The entry is copied under the lock and answered outside it. wait_released()
                // takes the same mutex, and serve() and requests() must stay usable while an
                // answer is held.
                std::lock_guard lock(mutex_);
                // Counted before the lookup, so a request for an unknown name counts as well.
                ++requests_[req.matches[1]];
                accept_encoding_ = req.get_header_value("Accept-Encoding");
                auto found = files_.find(req.matches[1]);
                if (found == files_.end()) {
                    res.status = 404;
                    return;
                }
                served = found->second;
            }
            if (!served.redirect.empty()) {
                res.set_redirect(served.redirect);
                return;
            }
            res.status = served.status;
            if (served.held || served.cut_at != std::string::npos) {
                const auto length = served.bytes.size();
                // httplib calls the provider again with the offset reached so far until length
                // bytes are sent or it returns false. The full length is announced even for a cut
                // answer, so the client can tell that the body is short. The lambda owns a copy of
                // served because it runs after this handler has returned.
                res.set_content_provider(length, "application/octet-stream",
                                         [this, served](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (served.cut_at != std::string::npos && offset >= served.cut_at)
                                                 return false;  // the connection closes here
                                             // The first piece goes out without waiting, so the
                                             // client has data in hand while the rest is held.
                                             if (served.held && offset > 0) wait_released();
                                             auto piece = std::min<size_t>(1024, served.bytes.size() - offset);
                                             // With 5,000 bytes cut at 1,500, the pieces are 1,024
                                             // and then 476 bytes; the next call comes at offset
                                             // 1,500 and closes the connection.
                                             if (served.cut_at != std::string::npos)
                                                 piece = std::min(piece, served.cut_at - offset);
                                             return sink.write(served.bytes.data() + offset, piece);
                                         });
                return;
            }
            res.set_content(served.bytes, "application/octet-stream");
        });
        // Binding comes before the thread starts, so port_ is known when the constructor returns
        // and does not change while requests run.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A fatal ASSERT returns from the function, which a constructor does not allow, so a
        // failed start is recorded without one.
        if (!vx::test::eventually([this] { return server_.is_running(); }))
            ADD_FAILURE() << "the file server on 127.0.0.1 did not start listening";
    }
    ~FileServer() {
        // Released first: a held answer would otherwise sit out its wait and keep the join below
        // waiting with it.
        release();
        server_.stop();
        thread_.join();
    }
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string base() const { return origin() + prefix_; }
    Remote remote() const { return make_remote(base(), "models", origin()); }

    // Replaces an earlier entry of the same name; answers already under way keep their own copy.
    void serve(const std::string& name, Served served) {
        std::lock_guard lock(mutex_);
        files_[name] = std::move(served);
    }
    int requests(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto found = requests_.find(name);
        return found == requests_.end() ? 0 : found->second;
    }
    std::string accept_encoding() const {
        std::lock_guard lock(mutex_);
        return accept_encoding_;
    }
    // Held files go on to their end.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

private:
    void wait_released() {
        std::unique_lock lock(mutex_);
        // The limit applies to each piece and lets a test that never calls release() come to an
        // end. When it runs out the piece is sent anyway.
        wake_.wait_for(lock, 30s, [this] { return released_; });
    }

    std::string prefix_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    std::map<std::string, Served> files_;
    std::map<std::string, int> requests_;
    std::string accept_encoding_;
};

inline Entry entry_of(const std::string& name, const std::string& bytes) {
    return {name, bytes.size(), crypto::sha256_hex(bytes)};
}

// Bytes that differ from file to file.
inline std::string pattern_bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    // The cast keeps the low eight bits. i * 31 alone repeats every 256 bytes; the slower i / 7
    // term makes neighbouring 1 KiB pieces differ, so a piece written at the wrong offset changes
    // the hash.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31 + i / 7);
    return bytes;
}

}  // namespace vx::verified::testing
