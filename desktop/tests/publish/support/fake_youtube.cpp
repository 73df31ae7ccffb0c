// The video platform stand-in as a program for the live scripts: `vx-fake-youtube FOLDER` makes the
// certificate (FOLDER/cert.pem), writes its origin to FOLDER/origin once it listens, and keeps
// FOLDER/state.json (every request so far: its kind, target, range and, for the session start, its
// body) current until SIGTERM. Uploaded bytes are kept in FOLDER/videos; a thumbnail's picture, which is
// no text, is kept as FOLDER/thumbnails/N.jpg (N its request's place), named by the request's "file".
// Creating FOLDER/hold-next-chunk makes the next chunk be stored and then held unanswered, as an upload
// in progress ("holding" in the state). VX_FAKE_YOUTUBE_LISTS_DELAY_MS holds each answer with the
// channel's categories or playlists back that long, as on a slow network.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/tests/publish/support/fake_platform.hpp"
#include "tests/support/certificate.hpp"
#include "tests/support/fake_host.hpp"

namespace {

volatile std::sig_atomic_t stop = 0;

std::chrono::milliseconds lists_delay() {
    const char* text = std::getenv("VX_FAKE_YOUTUBE_LISTS_DELAY_MS");
    return std::chrono::milliseconds(text ? std::strtol(text, nullptr, 10) : 0);
}

const char* kind_of(vx::publish::testing::Exchange exchange) {
    using vx::publish::testing::Exchange;
    switch (exchange) {
        case Exchange::token: return "token";
        case Exchange::session: return "session";
        case Exchange::chunk: return "chunk";
        case Exchange::query: return "query";
        case Exchange::status: return "status";
        case Exchange::thumbnail: return "thumbnail";
        case Exchange::playlist: return "playlist";
    }
    return "other";
}

int serve(const std::filesystem::path& folder) {
    using namespace vx::publish::testing;
    std::filesystem::create_directories(folder / "videos");
    std::filesystem::create_directories(folder / "thumbnails");
    if (!vx::test::make_self_signed_certificate(folder / "cert.pem", folder / "key.pem")) {
        std::fputs("vx-fake-youtube: openssl could not make the certificate\n", stderr);
        return 1;
    }
    FakePlatform fake(FakePlatformOptions{.certificate = folder / "cert.pem",
                                          .key = folder / "key.pem",
                                          .keep_in = folder / "videos",
                                          .processing_polls = 1,
                                          .lists_delay = lists_delay()});
    vx::test::write_file_atomically(folder / "origin", fake.origin() + "\n");
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::signal(SIGINT, [](int) { stop = 1; });
    vx::test::StateFile state_file(folder / "state.json");
    while (!stop) {
        if (std::filesystem::remove(folder / "hold-next-chunk"))
            fake.add_fault(Fault{.exchange = Exchange::chunk, .action = FaultAction::hold});
        nlohmann::json state;
        state["holding"] = fake.holding();
        state["requests"] = nlohmann::json::array();
        const auto requests = fake.requests();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const auto& seen = requests[i];
            nlohmann::json request{{"kind", kind_of(seen.exchange)},
                                   {"target", seen.target},
                                   {"range", seen.content_range},
                                   {"status", seen.status},
                                   {"bytes", seen.body_bytes}};
            if (seen.exchange == vx::publish::testing::Exchange::thumbnail) {
                const auto file = folder / "thumbnails" / (std::to_string(i) + ".jpg");
                if (!std::filesystem::exists(file)) vx::test::write_file_atomically(file, seen.body);
                request["file"] = file.string();
                request["type"] =
                    seen.headers.contains("Content-Type") ? seen.headers.find("Content-Type")->second : "";
            } else {
                request["body"] = seen.body;
            }
            state["requests"].push_back(std::move(request));
        }
        state["videos"] = fake.videos();
        const auto first = fake.first_video_file();
        state["firstVideo"] = first ? first->string() : "";
        state_file.put(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return vx::test::fake_host_main(argc, argv, "vx-fake-youtube", serve); }
