// The publishing request session against bare libcurl, both sending the same ranged PUTs from a file
// to one loopback server that discards what it reads, each on one kept connection:
// - a 1 GiB file (sparse, so the disk is not what is measured) in 128 ranges of 8 MiB: the cost of
//   the session's pieced body over curl's read callback (aim: at most 1.10×);
// - 64 MiB in 64 KiB ranges: the per-request cost (aim: at most 3×);
// - the peak resident size the session adds while sending the 1 GiB (aim: a few MiB, never the body).
// Medians of a few rounds and their ratios.
#include <curl/curl.h>
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/curl_ranges.hpp"
#include "platform/http/session.hpp"
#include "tests/support/memory.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = vx::platform::http;
using Clock = std::chrono::steady_clock;

double median_ms(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Peak resident size so far, in KiB.
using vx::test::peak_rss_kib;
using vx::test::reset_peak_rss;

void session_puts(const http::Session& session, const std::string& url, const fs::path& file, std::uint64_t total,
                  std::uint64_t piece) {
    for (std::uint64_t at = 0; at < total; at += piece) {
        const std::uint64_t length = std::min(piece, total - at);
        http::OutgoingRequest request;
        request.method = "PUT";
        request.url = url;
        request.headers = {{"Content-Range", "bytes " + std::to_string(at) + "-" + std::to_string(at + length - 1) +
                                                 "/" + std::to_string(total)}};
        request.body = {http::FileRange{file, at, length}};
        request.max_body_bytes = 16ULL << 20;
        auto answer = session.send(request);
        if (!answer || answer->status != 200) {
            std::fprintf(stderr, "the session's PUT failed\n");
            std::exit(1);
        }
    }
}

}  // namespace

int main() {
    const auto folder = fs::temp_directory_path() / ("vx-bench-session-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto file = folder / "video";
    constexpr std::uint64_t gib = 1ULL << 30;
    {
        std::ofstream(file).close();
        fs::resize_file(file, gib);
    }

    httplib::Server server;
    server.Put("/upload", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
        read([](const char*, std::size_t) { return true; });
        res.status = 200;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::string url = origin + "/upload";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const http::Session session(http::SessionOptions{.loopback_origins = {origin}});

    constexpr std::uint64_t eight_mib = 8ULL << 20;
    const double bare_large = median_ms(3, [&] { vx::bench::bare_curl_puts(url, file, gib, eight_mib); });
    reset_peak_rss();
    const long before = peak_rss_kib();
    const double ours_large = median_ms(3, [&] { session_puts(session, url, file, gib, eight_mib); });
    const long grown = peak_rss_kib() - before;
    std::printf("1 GiB in 128 PUTs of 8 MiB: session %.1f ms, bare libcurl %.1f ms (ratio %.2f, aim at most 1.10)\n",
                ours_large, bare_large, ours_large / bare_large);
    std::printf("peak resident size added while sending 1 GiB: %.1f MiB (aim: a few, not the body)\n",
                static_cast<double>(grown) / 1024.0);

    constexpr std::uint64_t small_total = 64ULL << 20;
    constexpr std::uint64_t small_piece = 64ULL << 10;
    const double bare_small = median_ms(5, [&] { vx::bench::bare_curl_puts(url, file, small_total, small_piece); });
    const double ours_small = median_ms(5, [&] { session_puts(session, url, file, small_total, small_piece); });
    std::printf("64 MiB in 1024 PUTs of 64 KiB: session %.1f ms, bare libcurl %.1f ms (ratio %.2f, aim at most 3)\n",
                ours_small, bare_small, ours_small / bare_small);

    server.stop();
    serving.join();
    fs::remove_all(folder);
    return 0;
}
