// The stand-in for Google's sign-in and Drive, and the proxy that routes Google's hosts to it, as one
// program for the live scripts: `vx-fake-cloud FOLDER` makes the certificate (FOLDER/cert.pem), writes
// "fake PORT" and "proxy PORT" to FOLDER/ports once both listen, and keeps FOLDER/state.json (every
// request, file and permission so far, with each file's SHA-256) current until SIGTERM. The scopes
// listed in FOLDER/untick (one a line), while it exists, are left out of the tokens it grants; while
// FOLDER/cut-downloads holds a number N, a companion's download after N of them fails.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/crypto/sha256.hpp"
#include "desktop/tests/cloud/connect_proxy.hpp"
#include "desktop/tests/cloud/fake_drive.hpp"
#include "tests/support/certificate.hpp"
#include "tests/support/fake_host.hpp"

namespace {

volatile std::sig_atomic_t stop = 0;

int serve(const std::filesystem::path& folder) {
    using namespace vx::cloud::testing;
    std::filesystem::create_directories(folder);
    std::string names = "IP:127.0.0.1";
    for (const auto* host : kGoogleHosts) names += std::string(",DNS:") + host;
    if (!vx::test::make_self_signed_certificate(folder / "cert.pem", folder / "key.pem", names)) {
        std::fputs("vx-fake-cloud: openssl could not make the certificate\n", stderr);
        return 1;
    }
    FakeDrive drive(folder / "cert.pem", folder / "key.pem");
    std::map<std::string, int> routes;
    for (const auto* host : kGoogleHosts) routes[host] = drive.port();
    std::mutex tunnels_mutex;
    std::vector<std::string> tunnels;
    ConnectProxy proxy(routes, [&](const std::string& line) {
        std::lock_guard hold(tunnels_mutex);
        tunnels.push_back(line);
    });
    if (drive.port() <= 0 || proxy.port() <= 0) return 1;
    vx::test::write_file_atomically(
        folder / "ports", "fake " + std::to_string(drive.port()) + "\nproxy " + std::to_string(proxy.port()) + "\n");
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::signal(SIGINT, [](int) { stop = 1; });
    vx::test::StateFile state_file(folder / "state.json");
    std::map<std::shared_ptr<const std::string>, std::string> digests;
    while (!stop) {
        std::vector<std::string> unticked;
        if (std::ifstream untick(folder / "untick"); untick)
            for (std::string line; std::getline(untick, line);)
                if (!line.empty()) unticked.push_back(line);
        drive.untick(std::move(unticked));
        int cut = -1;
        if (std::ifstream cut_file(folder / "cut-downloads"); cut_file) cut_file >> cut;
        drive.cut_downloads_after(cut);
        nlohmann::json state;
        state["requests"] = nlohmann::json::array();
        for (const auto& seen : drive.seen())
            state["requests"].push_back({{"method", seen.method},
                                         {"host", seen.host},
                                         {"target", seen.target},
                                         {"range", seen.content_range},
                                         {"body", seen.body}});
        state["files"] = nlohmann::json::array();
        // A file's bytes never change once stored: each is hashed once, not on every round (a
        // 256 MiB upload hashed ten times a second would take a core from what is measured).
        std::map<std::shared_ptr<const std::string>, std::string> kept;
        for (const auto& file : drive.files()) {
            auto& digest = kept[file.bytes];
            if (auto known = digests.find(file.bytes); known != digests.end()) digest = known->second;
            if (digest.empty()) digest = vx::crypto::sha256_hex(*file.bytes);
            state["files"].push_back({{"id", file.id},
                                      {"name", file.name},
                                      {"parent", file.parent},
                                      {"mimeType", file.mime_type},
                                      {"trashed", file.trashed},
                                      {"size", file.bytes->size()},
                                      {"sha256", digest}});
        }
        digests = std::move(kept);
        state["permissions"] = nlohmann::json::array();
        for (const auto& [id, body] : drive.permissions())
            state["permissions"].push_back({{"fileId", id}, {"body", nlohmann::json::parse(body, nullptr, false)}});
        {
            std::lock_guard hold(tunnels_mutex);
            state["tunnels"] = tunnels;
        }
        state_file.put(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return vx::test::fake_host_main(argc, argv, "vx-fake-cloud", serve); }
