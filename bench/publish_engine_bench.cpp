// The publishing engine end to end (its thread, the test target, the job database and every save and
// announcement between ranges) against bare libcurl sending the same ranged PUTs to the same fake
// platform on 127.0.0.1 on one kept connection:
// - a 1 GiB video (sparse, so the disk is not what is measured) from its queued job to `done`, in 128
//   ranges of 8 MiB (aim: at most 1.10× the bare PUTs);
// - 64 MiB in ranges of 64 KiB: the cost of each engine step (aim: at most 3×);
// - the peak resident size while a 2 GiB video is uploaded, over its value before (aim: at most
//   32 MiB more).
// Medians of a few rounds and their ratios.
#include <curl/curl.h>
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/curl_ranges.hpp"
#include "desktop/src/publish/engine.hpp"
#include "desktop/tests/publish/support/fake_platform.hpp"
#include "desktop/tests/publish/support/test_target.hpp"
#include "tests/support/memory.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = vx::platform::http;
namespace publish = vx::publish;
using Clock = std::chrono::steady_clock;

struct Medians {
    double ours;
    double bare;
};

// Rounds of both, taken in turn so a change of the machine's load falls on each alike.
Medians medians(int rounds, const std::function<double()>& ours, const std::function<double()>& bare) {
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        b.push_back(bare());
        a.push_back(ours());
    }
    std::ranges::sort(a);
    std::ranges::sort(b);
    return {a[a.size() / 2], b[b.size() / 2]};
}

using vx::test::peak_rss_kib;
using vx::test::reset_peak_rss;

// A new upload session of the fake for `total` bytes; its address.
std::string new_session(const vx::publish::testing::FakePlatform& fake, std::uint64_t total) {
    httplib::Client client(fake.origin());
    const httplib::Headers headers = {{"Authorization", "Bearer tok-bench"},
                                      {"X-Upload-Content-Length", std::to_string(total)}};
    const auto answer = client.Post("/upload/youtube/v3/videos", headers, "{}", "application/json");
    if (!answer || answer->status != 200) {
        std::fprintf(stderr, "the fake made no session\n");
        std::exit(1);
    }
    return answer->get_header_value("Location");
}

// The reference: one easy handle, a read callback over the file, the Content-Range header.
double bare_curl(const vx::publish::testing::FakePlatform& fake, const fs::path& file, std::uint64_t total,
                 std::uint64_t piece) {
    const auto url = new_session(fake, total);
    const auto start = Clock::now();
    vx::bench::bare_curl_puts(url, file, total, piece, "Authorization: Bearer tok-bench");
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class NoSecrets final : public publish::PublishAccounts {
public:
    std::optional<publish::AccountCredentials> client_credentials(std::string_view) override {
        return publish::AccountCredentials{"client", "client-secret", "refresh"};
    }
    std::optional<publish::FacebookGrant> facebook_grant(std::string_view) override { return std::nullopt; }
    void mark_needs_reconnect(std::string_view) override {}
};

// One engine over a publish folder, as the program sets it up, with the test target at the fake.
struct Engine {
    Engine(const vx::publish::testing::FakePlatform& fake, const fs::path& folder, std::uint64_t chunk) {
        db = publish::open_publish_db(folder).value();
        publish::EngineParts parts;
        parts.targets.push_back(std::make_unique<publish::testing::TestTarget>(fake.origin(), fake.token_url()));
        parts.settings.chunk_size = chunk;
        parts.settings.poll_unit = std::chrono::milliseconds(1);
        parts.db = db;
        parts.accounts = std::make_shared<NoSecrets>();
        parts.sink = [this](publish::PublishSignal signal) {
            const auto* jobs = std::get_if<publish::signal::Jobs>(&signal);
            if (!jobs) return;
            bool finished = false;
            for (const auto& job : jobs->list)
                if (job.at("state") == "done" || job.at("state") == "failed") finished = true;
            if (!finished) return;
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        };
        parts.client = std::make_shared<const http::Session>(http::SessionOptions{.loopback_origins = {fake.origin()}});
        engine = std::make_unique<publish::PublishEngine>(std::move(parts));
    }

    // From the queued job to `done`, in milliseconds.
    double publish(const std::string& id, const fs::path& staged, std::uint64_t total) {
        fs::remove(db->folder / (id + ".mp4"));
        fs::create_hard_link(staged, db->folder / (id + ".mp4"));
        {
            std::lock_guard guard(db->lock);
            auto insert =
                db->connection
                    .prepare("INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, state, "
                             "requested_privacy, created_at, updated_at) VALUES (?1, 'youtube', 'youtube:bench', ?2, "
                             "?3, 'video/mp4', '{}', 'Bench', 'queued', 'private', 1, 1)")
                    .value();
            (void)insert.bind(1, id);
            (void)insert.bind(2, id + ".mp4");
            (void)insert.bind(3, static_cast<std::int64_t>(total));
            (void)insert.run();
        }
        {
            std::lock_guard lock(mutex);
            done = false;
        }
        const auto start = Clock::now();
        publish::wake_engine(*engine);
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        lock.unlock();
        (void)publish::delete_job(*db, id);
        return ms;
    }

    std::shared_ptr<publish::PublishDb> db;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::unique_ptr<publish::PublishEngine> engine;
};

fs::path sparse_file(const fs::path& folder, const std::string& name, std::uint64_t size) {
    const auto path = folder / name;
    std::ofstream(path).close();
    fs::resize_file(path, size);
    return path;
}

}  // namespace

int main() {
    const auto root = fs::temp_directory_path() / ("vx-bench-engine-" + std::to_string(::getpid()));
    const auto folder = root / "publish";
    fs::create_directories(folder);
    constexpr std::uint64_t gib = 1ULL << 30;
    const auto large = sparse_file(folder, "source-large", gib);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    vx::publish::testing::FakePlatform fake({.processing_polls = 0});
    int round = 0;
    auto next_id = [&] { return "bench" + std::to_string(++round); };

    {
        Engine engine(fake, folder, 8ULL << 20);
        const auto [ours, bare] = medians(
            5, [&] { return engine.publish(next_id(), large, gib); },
            [&] { return bare_curl(fake, large, gib, 8ULL << 20); });
        std::printf(
            "1 GiB, 128 ranges of 8 MiB, queued to done: engine %.1f ms, bare libcurl %.1f ms (ratio %.2f, " "aim at most 1.10)\n",
            ours, bare, ours / bare);
    }
    {
        constexpr std::uint64_t total = 64ULL << 20;
        constexpr std::uint64_t piece = 64ULL << 10;
        const auto small = sparse_file(folder, "source-small", total);
        Engine engine(fake, folder, piece);
        const auto [ours, bare] = medians(
            5, [&] { return engine.publish(next_id(), small, total); },
            [&] { return bare_curl(fake, small, total, piece); });
        std::printf(
            "64 MiB, 1024 ranges of 64 KiB, queued to done: engine %.1f ms, bare libcurl %.1f ms (ratio %.2f, aim at most 3)\n",
            ours, bare, ours / bare);
    }
    {
        fs::remove(large);
        const auto huge = sparse_file(folder, "source-huge", 2 * gib);
        Engine engine(fake, folder, 8ULL << 20);
        reset_peak_rss();
        const long before = peak_rss_kib();
        engine.publish(next_id(), huge, 2 * gib);
        const long peak = peak_rss_kib();
        std::printf(
            "peak resident size while uploading 2 GiB: %.1f MiB, %.1f MiB before: %.1f MiB added (aim at " "most 32)\n",
            static_cast<double>(peak) / 1024.0, static_cast<double>(before) / 1024.0,
            static_cast<double>(peak - before) / 1024.0);
    }
    fs::remove_all(root);
    return 0;
}
