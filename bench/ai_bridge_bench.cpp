// The assistant bridge against plain references measured in the same run, as medians and ratios:
// - a `pointer_hint` round trip over the desktop's socket (connect, hello, request, two reply lines)
//   against an echo server answering the same lines over a bare Unix socket;
// - `ai_job_reply` with a 64 KiB result and a 400 KiB preview through the dispatch (checks, fence,
//   Base64, the job's outcome) against parsing that JSON and Base64-encoding the preview alone.
// Each round takes the measured form and its reference in turn, so other work slows them alike.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/socket_timing.hpp"
#include "common/text/text.hpp"
#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/media/names.hpp"
#include "platform/pipe/pipe.hpp"

namespace {

using namespace vx;
namespace fs = std::filesystem;
namespace pp = vx::platform::pipe;

using vx::bench::median;
using vx::bench::read_line;
using vx::bench::time_us;

// A stream socket may take only part of the bytes, so the rest is sent again until none remain.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a signal that would end the
// process. On an error the function returns without reporting it.
void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Both constants end in a line feed, because the receiving side reads by line and would otherwise
// keep waiting.
const std::string kHello = R"({"v":3,"hello":{"client":"vx-bench","session":"b1"}})" "\n";
const std::string kHint = R"({"id":"p1","tool":"pointer_hint","args":{"x":10,"y":20}})" "\n";

// Connect, hello and request in one write, the two reply lines back.
std::string hint_round_trip(const fs::path& socket) {
    auto connection = pp::connect_socket(socket);
    int fd = connection.fd.get();
    int non_blocking = 0;  // the connection comes non-blocking; these reads wait
    ::ioctl(fd, FIONBIO, &non_blocking);
    send_all(fd, kHello + kHint);
    // The first line is read in its own statement because the operands of `+` may be evaluated in
    // either order, which could swap the two replies.
    auto first = read_line(fd);
    return first + "\n" + read_line(fd) + "\n";
}

// Answers every connection's two lines with `replies`, as a server that does nothing else would.
class EchoServer {
public:
    // The socket is bound and listening before the thread starts, so a client can connect as soon
    // as the constructor returns.
    EchoServer(fs::path socket, std::string replies) : socket_(std::move(socket)), replies_(std::move(replies)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
            std::perror("echo server");
            std::exit(1);
        }
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters. The flag is set first, then the shutdown wakes a blocked accept, which
    // fails and lets the loop see the flag. The descriptor is closed only after the join, so the
    // thread cannot use a number that has been given to something else.
    ~EchoServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        ::unlink(socket_.c_str());
    }

private:
    void serve() {
        while (!stop_) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept goes back to the loop condition, which is how the thread ends.
            if (client < 0) continue;
            // Both lines are read before anything is sent, so the reference waits for the whole
            // request. Clients are served one at a time.
            read_line(client);
            read_line(client);
            send_all(client, replies_);
            ::close(client);
        }
    }
    fs::path socket_;
    std::string replies_;
    int fd_ = -1;
    // Atomic because the destroying thread writes it while the serving thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// 409600 bytes: start of image, a 1280 x 720 frame header, filler, end of image.
std::string preview_jpeg() {
    std::string jpeg = "\xFF\xD8\xFF\xC0";
    // The explicit length of 17 is needed because the literal contains zero bytes, at which a
    // plain conversion would stop.
    jpeg += std::string("\x00\x11\x08\x02\xD0\x05\x00\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 17);
    // 21 bytes are already in place and two follow, so the filler is 409600 - 21 - 2 = 409577
    // bytes.
    jpeg += std::string(409'600 - jpeg.size() - 2, '\x55');
    return jpeg + "\xFF\xD9";
}

// A capture_screenshot result of about 64 KiB naming files of the captures folder.
nlohmann::json big_result(const fs::path& captures) {
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
        files.push_back(
            {{"path", (captures / "shot.png").native()}, {"width", 1280}, {"height", 720}, {"styled", true}});
    }
    nlohmann::json result{{"id", "s1"}, {"files", std::move(files)}};
    // `id` still holds two characters when the size is taken, so the final dump is 65534 bytes.
    // The file list must stay below 65536 bytes, or the unsigned subtraction would wrap; 200 short
    // paths leave ample room.
    result["id"] = std::string(65'536 - result.dump().size(), 'a');
    return result;
}

// The body is a four-byte metadata length, low byte first, then the metadata, then the raw preview
// up to the end. A length of 65545 (0x00010009) is written as 09 00 01 00.
std::string reply_body(const std::string& metadata, const std::string& preview) {
    std::string body(4, '\0');
    auto length = static_cast<std::uint32_t>(metadata.size());
    for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return body + metadata + preview;
}

int run() {
    constexpr int kRounds = 300;
    // mkdtemp writes the chosen name into this array, so it must be modifiable.
    char pattern[] = "/tmp/vx-bench-ai-XXXXXX";
    fs::path folder = ::mkdtemp(pattern);
    auto captures = folder / "captures";
    fs::create_directories(captures);
    // The temporary stream closes at the end of the statement, so the file that the results name
    // is complete before the bridge starts.
    std::ofstream(captures / "shot.png") << "png";
    int code = 0;
    {
        // The inner block destroys the app, the bridge and the echo server before their folder is
        // removed.
        App app(AppPaths::under(folder / "data", folder / "cache"), 2);
        app.states().manage(std::make_shared<media::MediaDir>(captures, captures));
        ai_bridge::BridgeOptions options;
        options.install_folder = folder / "install";
        // An empty optional reports no failure. No worker is started: the benchmark claims and
        // answers the jobs itself.
        options.wake = [](const ai_bridge::WorkerJob&) { return std::optional<wire::Failure>(); };
        auto bridge = std::make_shared<ai_bridge::Bridge>(app, std::move(options),
                                                          std::vector<ai_bridge::Client>{{"vx-bench", "vx-bench"}});
        app.states().manage(bridge);
        ai_bridge::bind_ai_bridge_commands(app);
        if (!bridge->switch_to(true) || !bridge->socket()) {
            std::fprintf(stderr, "the bridge did not start\n");
            return 1;
        }

        // pointer_hint against an echo of the same lines.
        auto replies = hint_round_trip(*bridge->socket());
        if (std::ranges::count(replies, '\n') != 2 || replies.find("\"ok\":true") == std::string::npos) {
            std::fprintf(stderr, "unexpected pointer_hint replies: %s\n", replies.c_str());
            return 1;
        }
        EchoServer echo(folder / "echo.sock", replies);
        // Untimed rounds come first, so that first-use costs stay out of the medians.
        for (int i = 0; i < 20; ++i) {
            hint_round_trip(*bridge->socket());
            hint_round_trip(folder / "echo.sock");
        }
        std::vector<double> hint, bare;
        for (int i = 0; i < kRounds; ++i) {
            hint.push_back(time_us([&] { hint_round_trip(*bridge->socket()); }));
            bare.push_back(time_us([&] { hint_round_trip(folder / "echo.sock"); }));
        }
        std::printf("pointer_hint reply: %s", replies.c_str());
        std::printf("echo over a bare Unix socket (reference): median %8.1f us\n", median(bare));
        std::printf("pointer_hint over the desktop's socket:   median %8.1f us  ratio %.2f\n", median(hint),
                    median(hint) / median(bare));

        // ai_job_reply against parsing and encoding alone.
        auto preview = preview_jpeg();
        auto metadata = nlohmann::json{{"result", big_result(captures)}}.dump();
        auto body = reply_body(metadata, preview);
        std::vector<double> reply, reference;
        std::size_t checked = 0;
        // Plays both ends of one job: queue it, claim it, mark it authorized, send the worker's
        // reply through the dispatch, then receive the outcome on the ticket. The timing covers
        // the whole sequence, not just the command.
        auto one_reply = [&] {
            auto ticket = bridge->queue().enqueue("capture_screenshot", nlohmann::json::object(),
                                                  wire::ClientInfo{"vx-bench", std::string("b1"), {}, {}});
            // Each run finishes its job before the next one starts, so the job claimed here is the
            // one just queued.
            auto id = bridge->queue().claim_next()->id;
            bridge->mark_authorized(id);
            std::promise<Reply> replied;
            app.commands().dispatch(CommandCall{"ai_job_reply", RawBytes{body}, Headers{{"x-ai-id", id}}, "agent"},
                                    [&replied](Reply r) { replied.set_value(std::move(r)); });
            // Waiting here also keeps `replied` alive until the callback, which holds a reference
            // to it, has run.
            auto answer = replied.get_future().get();
            auto received = ticket->receive();
            auto* outcome = std::get_if<ai_bridge::JobOutcome>(&received);
            auto* done = outcome ? std::get_if<ai_bridge::JobDone>(outcome) : nullptr;
            // A reply counts only if the command answered with JSON and the job finished with an
            // image. A refusal could skip much of the work and make the median look too good.
            if (std::holds_alternative<Json>(answer) && done && done->image) ++checked;
        };
        auto parse_and_encode = [&] {
            auto parsed = nlohmann::json::parse(metadata);
            auto encoded = vx::text::base64(preview);
            // Using both results keeps the work from being optimised away.
            if (parsed.empty() || encoded.empty()) std::abort();
        };
        for (int i = 0; i < 10; ++i) {
            one_reply();
            parse_and_encode();
        }
        // The warm-up replies were counted too; starting again from zero lets the count be
        // compared with `kRounds`.
        checked = 0;
        for (int i = 0; i < kRounds; ++i) {
            reply.push_back(time_us(one_reply));
            reference.push_back(time_us(parse_and_encode));
        }
        if (checked != static_cast<std::size_t>(kRounds)) {
            std::fprintf(stderr, "only %zu of %d replies were accepted\n", checked, kRounds);
            // The figures are still printed, but the exit code marks the run as failed.
            code = 1;
        }
        std::printf("parse 64 KiB JSON + Base64 of 400 KiB (reference): median %8.1f us\n", median(reference));
        std::printf("ai_job_reply, 64 KiB result + 400 KiB preview:     median %8.1f us  ratio %.2f\n", median(reply),
                    median(reply) / median(reference));
        // The bridge is stopped explicitly while the app it was built on still exists.
        bridge->shut_down();
    }
    fs::remove_all(folder);
    return code;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
