// The media library under load, each figure a median with its ratio to a reference measured in the
// same run:
// - the media server sending a 1 GiB file whole, and by 8 MiB open-ended ranges over one connection,
//   against a minimal sendfile server on the loopback address, both read by the same client (goal:
//   ratio of speeds >= 0.8); `cat file > /dev/null` is printed beside as the disk's own pace;
// - `media_list` of 10,000 files through the command dispatch, against
//   `find -maxdepth 1 -printf '%s %T@\n'` over the same folder;
// - 1,000 `thumb_write`s of 30 KB through the dispatch, against a direct write-and-rename loop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/media/commands.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/media/server.hpp"
#include "desktop/src/media/thumbs.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Must stay a whole multiple of the 1 MiB block main writes and of kRangeBytes: it is written as
// 1,024 blocks and read as 128 ranges, and a remainder would leave the file shorter than
// read_whole expects.
constexpr std::uint64_t kFileBytes = 1ull << 30;
// Serves both as the step of the range loop and as the cap the reference server puts on an
// open-ended range, so the two must change together.
constexpr std::uint64_t kRangeBytes = 8ull << 20;
constexpr int kRuns = 5;
constexpr int kListFiles = 10'000;
constexpr int kThumbs = 1'000;
constexpr std::size_t kThumbBytes = std::size_t{30} * 1024;

// Sorts the samples and takes index size / 2: with 5 runs that is the third smallest, so a slow
// first run or one hiccup does not move the figure. An even count would give the upper of the two
// middle samples.
double median_ms(const std::function<void()>& run, int runs = kRuns) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(samples);
    return samples[samples.size() / 2];
}

// ---- one HTTP client for both servers ---------------------------------------------------------------

class Client {
public:
    // One object is one connection: it is opened here and closed by the destructor, so requests
    // that should share a connection must go through the same Client.
    explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    }
    ~Client() { ::close(fd_); }

    // Sends one GET and reads its whole answer; answers the body's length.
    std::uint64_t get(const std::string& target, const std::string& host, const std::string& range) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        // An empty range leaves the header out, which asks for the whole file.
        if (!range.empty()) request += "Range: " + range + "\r\n";
        request += "\r\n";
        if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) std::abort();
        // A read does not stop where the headers end, so by the time the blank line is found
        // pending_ may already hold the beginning of the body.
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos) fill();
        // The match is on this exact spelling. The 16 skips the name, colon and space, and stoull
        // stops at the carriage return after the digits.
        const auto at = pending_.find("Content-Length: ");
        const std::uint64_t length = std::stoull(pending_.substr(at + 16));
        pending_.erase(0, end + 4);
        std::uint64_t left = length;
        // Body bytes that arrived with the headers count first. If one read of 65,536 bytes held
        // 200 bytes of headers, 65,336 are taken here and an 8,388,608-byte body has 8,323,272
        // left to read.
        const auto taken = std::min<std::uint64_t>(left, pending_.size());
        pending_.erase(0, taken);
        left -= taken;
        while (left > 0) {
            // The request is capped at what is left of this body, so the read cannot swallow the
            // beginning of a following answer on the same connection. The bytes are overwritten by
            // the next read; only their number matters.
            const ssize_t got = ::read(fd_, buffer_.data(), std::min<std::uint64_t>(left, buffer_.size()));
            if (got <= 0) std::abort();
            left -= static_cast<std::uint64_t>(got);
        }
        return length;
    }

private:
    void fill() {
        const ssize_t got = ::read(fd_, buffer_.data(), 65536);
        if (got <= 0) std::abort();
        pending_.append(buffer_.data(), static_cast<std::size_t>(got));
    }
    int fd_;
    // Received bytes that get() has not consumed yet; it outlives a call so that anything beyond
    // one body stays for the next.
    std::string pending_;
    std::vector<char> buffer_ = std::vector<char>(1 << 20);
};

// ---- the reference: a minimal sendfile server -------------------------------------------------------

class ReferenceServer {
public:
    // The port is left at zero, so the kernel picks a free one and getsockname reads it back. The
    // socket is already listening when the thread starts, so a client may connect as soon as the
    // constructor returns.
    explicit ReferenceServer(fs::path file) : file_(std::move(file)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::perror("reference server");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { accept_loop(); });
    }
    // The shutdown wakes the accept4 that accept_loop is blocked in, which then fails and ends the
    // loop. Without it the join could wait for ever.
    ~ReferenceServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // This also waits for the connection threads, which accept_loop joins, and those end when
        // their client closes. Clients must therefore be gone first, as they are once read_whole
        // or read_by_ranges returns.
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    void accept_loop() {
        std::vector<std::thread> connections;
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            connections.emplace_back([this, fd] { serve(fd); });
        }
        for (auto& connection : connections) connection.join();
    }
    // Answers requests on one connection until the client closes it. Each connection opens the
    // file for itself, so parallel ones share no descriptor.
    void serve(int fd) {
        const int file = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info{};
        ::fstat(file, &info);
        const auto size = static_cast<std::uint64_t>(info.st_size);
        std::string pending;
        char chunk[4096];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got <= 0) {
                    ::close(file);
                    ::close(fd);
                    return;
                }
                pending.append(chunk, static_cast<std::size_t>(got));
            }
            const auto head = pending.substr(0, end);
            // Removes just this request and its blank line; bytes of a following request stay in
            // pending for the next turn.
            pending.erase(0, end + 4);
            std::uint64_t start = 0, length = size;
            const auto range = head.find("Range: bytes=");
            if (range != std::string::npos) {
                // The 13 skips "Range: bytes=" and stoull stops at the dash, so "bytes=8388608-"
                // starts at 8,388,608. An end given after the dash is ignored: the answer is 8
                // MiB, or what remains of the file if that is less.
                start = std::stoull(head.substr(range + 13));
                length = std::min(kRangeBytes, size - start);
            }
            // The reason phrase is a bare X and no Content-Range is sent, which is enough for
            // Client, as it looks at nothing but Content-Length.
            const std::string answer = "HTTP/1.1 " + std::string(range != std::string::npos ? "206" : "200") +
                                       " X\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
            (void)::write(fd, answer.data(), answer.size());
            off_t offset = static_cast<off_t>(start);
            while (length > 0) {
                // sendfile may send less than asked. It advances offset itself, so the loop only
                // has to lower length and call again.
                const ssize_t sent = ::sendfile(fd, file, &offset, length);
                if (sent <= 0) break;
                length -= static_cast<std::uint64_t>(sent);
            }
        }
    }
    fs::path file_;
    int listener_;
    std::uint16_t port_;
    std::thread thread_;
};

// A new connection is made for each call, so its setup is part of the time. The length check makes
// sure that a partial or error answer is not timed as a full transfer.
void read_whole(std::uint16_t port, const std::string& target, const std::string& host) {
    Client client(port);
    if (client.get(target, host, "") != kFileBytes) std::abort();
}

// Sends 128 requests, at 0, 8 MiB, 16 MiB and so on. The step is fixed, so the transfers add up to
// 1 GiB when each answer carries 8 MiB.
void read_by_ranges(std::uint16_t port, const std::string& target, const std::string& host) {
    Client client(port);
    for (std::uint64_t at = 0; at < kFileBytes; at += kRangeBytes)
        client.get(target, host, "bytes=" + std::to_string(at) + "-");
}

// Turns the callback into a blocking call. The lambda refers to the promise on this stack, which
// stays alive because get() waits for the value; the callback must come exactly once, since a
// second set_value would throw.
vx::Reply dispatch(vx::App& app, vx::CommandCall call) {
    std::promise<vx::Reply> replied;
    auto reply = replied.get_future();
    app.commands().dispatch(std::move(call), [&](vx::Reply r) { replied.set_value(std::move(r)); });
    return reply.get();
}

// The ratio here is of times, so lower is better for the measured side: 120 ms against 100 ms
// prints 1.20.
void print(const char* what, double ours_ms, double reference_ms, const char* reference) {
    std::printf("%-44s %9.1f ms   %-34s %9.1f ms   ratio %.2f\n", what, ours_ms, reference, reference_ms,
                ours_ms / reference_ms);
}

}  // namespace

int main() {
    const auto folder = fs::temp_directory_path() / ("vx-bench-media-" + std::to_string(::getpid()));
    fs::create_directories(folder / "media");
    fs::create_directories(folder / "list");
    fs::create_directories(folder / "thumbs");
    fs::create_directories(folder / "direct");
    vx::log::init({.folder = {}, .file_stem = "", .to_stdout = false});

    // A 1 GiB file of real bytes, read once so both servers meet it in the page cache.
    const auto file = folder / "media" / "big.mp4";
    {
        // The inner scope closes the stream, so the last buffered bytes are in the file before cat
        // reads it.
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
        for (std::uint64_t i = 0; i < kFileBytes / block.size(); ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::string cat = "cat '" + file.string() + "' > /dev/null";
    const double cat_ms = median_ms([&] { (void)std::system(cat.c_str()); });

    vx::App app(vx::AppPaths::under(folder / "data", folder / "cache"), 2);
    // Kept in a variable as well as handed to the app, because the folder is switched on this same
    // object before media_list is measured.
    auto dir = std::make_shared<vx::media::MediaDir>(folder / "media", folder / "media");
    app.states().manage(dir);
    app.states().manage(std::make_shared<vx::media::ThumbsDir>(vx::media::ThumbsDir{folder / "thumbs"}));
    vx::media::bind_media_commands(app);
    auto server = vx::media::start_media_server(app);
    if (!server) return 1;
    const std::string base = server->base_url();
    // Cuts the origin off the front of the base URL, since the request line takes a path while the
    // host goes in its own header.
    const std::string target = base.substr(server->origin().size()) + "/big.mp4";
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    ReferenceServer reference(file);
    const std::string reference_host = "127.0.0.1:" + std::to_string(reference.port());

    std::printf("cat of the 1 GiB file > /dev/null: %.1f ms\n", cat_ms);
    const double ours_whole = median_ms([&] { read_whole(server->port(), target, host); });
    const double ref_whole = median_ms([&] { read_whole(reference.port(), "/big.mp4", reference_host); });
    print("1 GiB whole (200) from the media server", ours_whole, ref_whole, "minimal sendfile server");
    const double ours_ranges = median_ms([&] { read_by_ranges(server->port(), target, host); });
    const double ref_ranges = median_ms([&] { read_by_ranges(reference.port(), "/big.mp4", reference_host); });
    print("1 GiB by 8 MiB ranges, one connection", ours_ranges, ref_ranges, "minimal sendfile server");
    // Both sides move the same bytes, so the ratio of speeds is the inverse of the ratio of times:
    // 500 ms against a reference of 450 ms gives 0.90x, which meets the goal.
    std::printf("speed of the media server against the reference: whole %.2fx, ranges %.2fx (goal >= 0.80x)\n",
                ref_whole / ours_whole, ref_ranges / ours_ranges);
    // The reference server opens the file anew for each connection, so this must come after the
    // last transfer.
    fs::remove(file);

    // media_list of 10,000 files.
    for (int i = 0; i < kListFiles; ++i)
        std::ofstream(folder / "list" / ("capture-" + std::to_string(i) + ".mp4")) << i;
    dir->set_media_folder(folder / "list");
    const double list_ms =
        median_ms([&] { dispatch(app, vx::CommandCall{"media_list", vx::Json::object(), {}, "studio"}); });
    // The doubled backslash hands find a literal \n, which its -printf expands itself. The time
    // includes starting a shell and find, while media_list runs inside this process.
    const std::string find = "find '" + (folder / "list").string() + "' -maxdepth 1 -printf '%s %T@\\n' > /dev/null";
    const double find_ms = median_ms([&] { (void)std::system(find.c_str()); });
    print("media_list of 10,000 files", list_ms, find_ms, "find -maxdepth 1 -printf");

    // 1,000 thumbnails of 30 KB.
    const std::string jpeg(kThumbBytes, 'j');
    // Every run writes the same 1,000 names, so the first creates the files and the later ones
    // replace them; the direct loop below repeats its names in the same way.
    const double thumbs_ms = median_ms([&] {
        for (int i = 0; i < kThumbs; ++i) {
            vx::CommandCall call{
                "thumb_write", vx::RawBytes{jpeg}, {{"x-name", "t" + std::to_string(i) + ".jpg"}}, "studio"};
            dispatch(app, std::move(call));
        }
    });
    const double direct_ms = median_ms([&] {
        for (int i = 0; i < kThumbs; ++i) {
            const auto final_path = folder / "direct" / ("t" + std::to_string(i) + ".jpg");
            // The partial file lies in the same folder as its final name, so the rename stays
            // within one file system and replaces an older file in one step.
            const auto partial = final_path.string() + ".partial";
            const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            (void)::write(fd, jpeg.data(), jpeg.size());
            ::close(fd);
            ::rename(partial.c_str(), final_path.c_str());
        }
    });
    print("1,000 thumb_write of 30 KB", thumbs_ms, direct_ms, "write-and-rename loop");

    // The server is let go before the folders it was set up with are deleted.
    server.reset();
    fs::remove_all(folder);
    return 0;
}
