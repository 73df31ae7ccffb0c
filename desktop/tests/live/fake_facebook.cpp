// The stand-in for Facebook's login dialog and Graph, as one program for the live Page connect:
// `vx-fake-facebook FOLDER` makes the certificate (FOLDER/cert.pem, naming every provider host),
// writes "fake PORT" to FOLDER/ports once it listens, answers one connect (the user token, its
// long-lived exchange, the granted permissions and two Pages, one of which may not post), and keeps
// FOLDER/state.json (every request so far: method, host, path and body) current until SIGTERM.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/tests/oauth/fake_providers.hpp"
#include "tests/support/fake_host.hpp"

namespace {

volatile std::sig_atomic_t stop = 0;

constexpr std::string_view kGranted =
    R"({"data":[{"permission":"pages_show_list","status":"granted"},)" R"({"permission":"pages_read_engagement","status":"granted"},)" R"({"permission":"pages_manage_posts","status":"granted"}]})";
constexpr std::string_view kPages =
    R"({"data":[{"id":"1001","name":"Harbour Bakery","tasks":["CREATE_CONTENT","MODERATE"],)" R"("access_token":"PT-live-secret"},{"id":"1002","name":"Read Only Page","tasks":["ANALYZE"],)" R"("access_token":"PT2-live-secret"}]})";

int serve(const std::filesystem::path& folder) {
    using namespace vx::oauth::testing;
    std::filesystem::create_directories(folder);
    if (!make_certificate(folder / "cert.pem", folder / "key.pem")) {
        std::fputs("vx-fake-facebook: openssl could not make the certificate\n", stderr);
        return 1;
    }
    FakeProviders fake(folder / "cert.pem", folder / "key.pem");
    if (fake.port() <= 0) return 1;
    fake.script(200, R"({"access_token":"EAAuser-live-secret","token_type":"bearer"})");
    fake.script(200, R"({"access_token":"EAAlong-live-secret","expires_in":5183944})");
    fake.script(200, std::string(kGranted));
    fake.script(200, std::string(kPages));
    vx::test::write_file_atomically(folder / "ports", "fake " + std::to_string(fake.port()) + "\n");
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::signal(SIGINT, [](int) { stop = 1; });
    vx::test::StateFile state_file(folder / "state.json");
    while (!stop) {
        nlohmann::json state;
        state["requests"] = nlohmann::json::array();
        for (const auto& seen : fake.seen())
            state["requests"].push_back(
                {{"method", seen.method}, {"host", seen.host}, {"path", seen.path}, {"body", seen.body}});
        state_file.put(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return vx::test::fake_host_main(argc, argv, "vx-fake-facebook", serve); }
