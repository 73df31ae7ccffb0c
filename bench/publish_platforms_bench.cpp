// The two platform clients through the engine against references sending the same bytes to the same
// fake on 127.0.0.1:
// - YouTube: a 256 MiB video (sparse, so the disk is not what is measured) from its queued job to
//   processing, in 32 ranges of 8 MiB, against bare libcurl PUTs of the same ranges (aim: at most
//   1.10×);
// - Facebook: the transfers of a 256 MiB video in the 8 MiB ranges the fake asks for, start to
//   finish, against `curl -F` posting the same chunks (aim: at most 1.10×);
// - the peak resident size during each, over its value before (aim: flat in the file's size).
// Medians of a few rounds and their ratios.
#include <curl/curl.h>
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
#include "desktop/src/publish/facebook_video.hpp"
#include "desktop/src/publish/youtube_target.hpp"
#include "desktop/tests/publish/support/fake_platform.hpp"
#include "tests/support/memory.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = vx::platform::http;
namespace publish = vx::publish;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1ULL << 20;
// A whole multiple of kRange, giving 32 ranges. The chunk files are all cut at the full 8 MiB, so
// a remainder would make the last one too long.
constexpr std::uint64_t kTotal = 256 * kMiB;
constexpr std::uint64_t kRange = 8 * kMiB;

struct Medians {
    double ours;
    double bare;
};

// Each round runs the reference and then the engine, so a slow drift in the machine's load touches
// both. The medians are taken separately, so with 3 rounds the two middle values may come from
// different rounds.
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

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Gives the same fixed credentials for whatever account is asked about, so the engine needs no
// stored accounts or sign-in.
class Accounts final : public publish::PublishAccounts {
public:
    std::optional<publish::AccountCredentials> client_credentials(std::string_view) override {
        return publish::AccountCredentials{"client", "client-secret", "refresh"};
    }
    std::optional<publish::FacebookGrant> facebook_grant(std::string_view) override {
        return publish::FacebookGrant{"user", "page", "app"};
    }
    void mark_needs_reconnect(std::string_view) override {}
};

// A Graph video host that drains each body and asks for the next 8 MiB.
class GraphSink {
public:
    GraphSink() {
        // A transfer's body is 8 MiB plus its multipart framing; a limit of 4 GiB leaves ample
        // room for it.
        server_.set_payload_max_length(std::size_t{1} << 32);
        // One route takes the start, transfer and finish phases. The body comes through a reader
        // so the video bytes can be dropped as they arrive: this server shares the process whose
        // peak memory is measured.
        server_.Post(R"(/v25\.0/(\d+)/videos)", [](const httplib::Request& req, httplib::Response& res,
                                                   const httplib::ContentReader& reader) {
            std::uint64_t got = 0;
            std::string form;
            std::string start_offset;
            std::string part;
            // Multipart marks a transfer; start and finish arrive as plain forms and are told
            // apart further down by their text.
            if (req.get_header_value("Content-Type").starts_with("multipart/")) {
                reader(
                    [&](const httplib::MultipartFormData& header) {
                        // The data callback is not told which field its bytes belong to, so the
                        // name is remembered here when a part begins.
                        part = header.name;
                        if (part == "start_offset") start_offset.clear();
                        return true;
                    },
                    [&](const char* data, std::size_t length) {
                        // A field's value may arrive in several pieces, hence the append. Bytes of
                        // the other parts, the video chunk among them, are not kept.
                        if (part == "start_offset") start_offset.append(data, length);
                        got += length;
                        return true;
                    });
                // Asks for the range after the one just received, clamped to the file. A chunk at
                // 248 MiB gives 248 + 8 = 256 MiB for both offsets, and equal offsets tell the
                // client that nothing is left to send.
                const auto next = std::min<std::uint64_t>(std::stoull(start_offset) + kRange, kTotal);
                res.set_content("{\"start_offset\":\"" + std::to_string(next) + "\",\"end_offset\":\"" +
                                    std::to_string(std::min(next + kRange, kTotal)) + "\"}",
                                "application/json");
                return;
            }
            reader([&](const char* data, std::size_t length) {
                form.append(data, length);
                return true;
            });
            // A plain form without the finish phase counts as the start and is offered the first
            // range, 0 to 8,388,608. The session id 8 is the one facebook_curl puts in its own
            // requests.
            if (form.find("upload_phase=finish") != std::string::npos)
                res.set_content(R"({"success":true})", "application/json");
            else
                res.set_content(R"({"video_id":"7","upload_session_id":"8","start_offset":"0",)" R"("end_offset":")" +
                                    std::to_string(kRange) + "\"}",
                                "application/json");
        });
        // Binding comes before the thread starts, so the port is known at once. The constructor
        // then spins until the server runs, so neither the first request nor an early stop() can
        // come before it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // stop() makes listen_after_bind return, and only then can the join finish.
    ~GraphSink() {
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// One engine over a publish folder with one platform target; `publish` waits until the job left the
// upload states.
struct Engine {
    Engine(publish::Targets targets, const fs::path& folder, const std::string& origin) {
        db = publish::open_publish_db(folder).value();
        publish::EngineParts parts;
        parts.targets = std::move(targets);
        parts.settings.poll_unit = std::chrono::hours(1);  // no status poll within the measure
        parts.db = db;
        parts.accounts = std::make_shared<Accounts>();
        // Runs whenever the engine sends a signal and holds a pointer to this object, so an Engine
        // must stay at one address while its engine lives.
        parts.sink = [this](publish::PublishSignal signal) {
            const auto* jobs = std::get_if<publish::signal::Jobs>(&signal);
            if (!jobs) return;
            bool over = false;
            for (const auto& job : jobs->list) {
                const auto state = job.at("state").get<std::string>();
                // Any finished job in the list ends the wait, not just the one being timed. This
                // is why publish() deletes its job before the next round begins.
                if (state == "processing" || state == "done" || state == "failed") over = true;
            }
            if (!over) return;
            // The flag changes under the mutex the waiter holds while checking it, so the
            // notification cannot slip in between its check and its sleep.
            std::lock_guard lock(mutex);
            finished = true;
            changed.notify_all();
        };
        parts.client = std::make_shared<const http::Session>(http::SessionOptions{.loopback_origins = {origin}});
        engine = std::make_unique<publish::PublishEngine>(std::move(parts));
    }
    // Stops the engine while the mutex, the condition variable and the flag that the sink uses
    // still exist.
    ~Engine() { publish::stop_engine(*engine); }

    double publish(const std::string& id, const std::string& target, const std::string& account,
                   const fs::path& staged) {
        // create_hard_link fails if the name is taken, so an old one is removed first. The link
        // gives the job a file under its own name without copying 256 MiB, and needs both folders
        // on one file system.
        fs::remove(db->folder / (id + ".mp4"));
        fs::create_hard_link(staged, db->folder / (id + ".mp4"));
        {
            // The database lock is held just for the insert and released before the engine is
            // woken.
            std::lock_guard guard(db->lock);
            auto insert = db->connection
                              .prepare("INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, "
                                       "title, state, requested_privacy, created_at, updated_at) VALUES (?1, ?2, ?3, "
                                       "?4, ?5, 'video/mp4', '{}', 'Bench', 'queued', 'public', 1, 1)")
                              .value();
            (void)insert.bind(1, id);
            (void)insert.bind(2, target);
            (void)insert.bind(3, account);
            (void)insert.bind(4, id + ".mp4");
            (void)insert.bind(5, static_cast<std::int64_t>(kTotal));
            (void)insert.run();
        }
        {
            std::lock_guard lock(mutex);
            // Must happen before the wake: a true left from the previous round would end the wait
            // at once and time nothing.
            finished = false;
        }
        const auto start = Clock::now();
        publish::wake_engine(*engine);
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so a job that finished before this line is not
        // missed.
        changed.wait(lock, [&] { return finished; });
        const double ms = ms_since(start);
        lock.unlock();
        // Read after the time was taken and before the job is deleted. A failed job is reported on
        // stderr, but its time is still returned and enters the median.
        auto job = publish::load_job(*db, id).value().value();
        if (job.state == publish::JobState::failed)
            std::fprintf(stderr, "the %s job failed: %s\n", target.c_str(), job.error_kind.value_or("").c_str());
        (void)publish::delete_job(*db, id);
        return ms;
    }

    std::shared_ptr<publish::PublishDb> db;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    // Declared last so that it is destroyed first, before the database and the state its sink
    // writes to.
    std::unique_ptr<publish::PublishEngine> engine;
};

// Growing an empty file writes no data: its bytes read as zeros, and on file systems with sparse
// files it takes up almost no disk space.
fs::path sparse_file(const fs::path& path, std::uint64_t size) {
    std::ofstream(path).close();
    fs::resize_file(path, size);
    return path;
}

// The upload session is opened before the clock starts, so this figure holds the PUTs alone, while
// the engine's time runs from the queued job.
double youtube_bare(const publish::testing::FakePlatform& fake, const fs::path& file) {
    httplib::Client client(fake.origin());
    const httplib::Headers headers = {{"Authorization", "Bearer tok-bench"},
                                      {"X-Upload-Content-Length", std::to_string(kTotal)}};
    const auto answer = client.Post("/upload/youtube/v3/videos", headers, "{}", "application/json");
    const auto url = answer ? answer->get_header_value("Location") : std::string();
    const auto start = Clock::now();
    vx::bench::bare_curl_puts(url, file, kTotal, kRange, "Authorization: Bearer tok-bench");
    return ms_since(start);
}

// `curl -F` of each 8 MiB chunk (cut into files of their own before the clock starts).
double facebook_curl(const GraphSink& graph, const std::vector<fs::path>& chunks) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The -F options make the body multipart, which sends it down the transfer branch of
        // GraphSink. Each chunk starts a shell and a curl with its own connection, so the figure
        // includes 32 such starts.
        const std::string command =
            "curl -s -o /dev/null -H 'Authorization: Bearer page' -F upload_phase=transfer " "-F upload_session_id=8 -F start_offset=" +
            std::to_string(i * kRange) + " -F 'video_file_chunk=@" + chunks[i].string() +
            ";filename=chunk;type=application/octet-stream' " + graph.origin() + "/v25.0/1234/videos";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "curl -F failed\n");
    }
    return ms_since(start);
}

}  // namespace

int main() {
    const auto root = fs::temp_directory_path() / ("vx-bench-platforms-" + std::to_string(::getpid()));
    fs::create_directories(root / "yt");
    fs::create_directories(root / "fb");
    const auto source = sparse_file(root / "source", kTotal);
    std::vector<fs::path> chunks;
    for (std::uint64_t at = 0; at < kTotal; at += kRange)
        chunks.push_back(sparse_file(root / ("chunk" + std::to_string(at / kRange)), kRange));
    // Done before the servers and engines below start their threads, as libcurl's global setup
    // should not run beside other threads.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int round = 0;
    // The count runs on through both halves: the YouTube part uses bench1 to bench4, three timed
    // rounds and one for memory, and Facebook bench5 to bench8.
    auto next_id = [&] { return "bench" + std::to_string(++round); };

    {
        // Declared before the engine, so it is destroyed after it and the engine has a server to
        // talk to until it stops.
        publish::testing::FakePlatform fake({.processing_polls = 0});
        publish::Targets targets;
        targets.push_back(
            std::make_unique<publish::YouTubeTarget>(publish::YouTubeApi(fake.origin(), fake.token_url())));
        Engine engine(std::move(targets), root / "yt", fake.origin());
        const auto [ours, bare] = medians(
            3, [&] { return engine.publish(next_id(), "youtube", "youtube:bench", source); },
            [&] { return youtube_bare(fake, source); });
        // Memory is taken from one more upload after the timed rounds. Resetting the mark first
        // keeps their peaks, and the reference's, out of the difference.
        vx::test::reset_peak_rss();
        const long before = vx::test::peak_rss_kib();
        engine.publish(next_id(), "youtube", "youtube:bench", source);
        const long peak = vx::test::peak_rss_kib();
        std::printf(
            "YouTube 256 MiB, 32 ranges of 8 MiB, queued to processing: engine %.1f ms, bare libcurl %.1f ms " "(ratio %.2f, aim at most 1.10); peak RSS +%ld KiB\n",
            ours, bare, ours / bare, peak - before);
    }
    {
        GraphSink graph;
        publish::Targets targets;
        // Both addresses lead to the one GraphSink, so all phases of the upload arrive there.
        targets.push_back(std::make_unique<publish::FacebookTarget>(graph.origin(), graph.origin()));
        Engine engine(std::move(targets), root / "fb", graph.origin());
        const auto [ours, bare] = medians(
            3, [&] { return engine.publish(next_id(), "facebook", "facebook:1234", source); },
            [&] { return facebook_curl(graph, chunks); });
        // GraphSink runs on threads of this process, so the memory it uses to receive the chunks
        // is part of this peak too.
        vx::test::reset_peak_rss();
        const long before = vx::test::peak_rss_kib();
        engine.publish(next_id(), "facebook", "facebook:1234", source);
        const long peak = vx::test::peak_rss_kib();
        std::printf(
            "Facebook 256 MiB, 32 transfers of 8 MiB, start to finish: engine %.1f ms, curl -F %.1f ms " "(ratio %.2f, aim at most 1.10); peak RSS +%ld KiB\n",
            ours, bare, ours / bare, peak - before);
    }
    // Both blocks have ended by now, so the engines are stopped and their databases let go before
    // the folder is deleted.
    fs::remove_all(root);
    return 0;
}
