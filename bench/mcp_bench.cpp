// Time of a vestrolux_status call through vestrolux-mcp and the fake desktop program, and of
// tools/list, as medians, each with its ratio to a direct socket round trip to the same fake
// (hello and request written together, the answers read in blocks as a buffering client reads them)
// measured in the same run, and the milliseconds the server adds to a call (goal: at most 0.2 ms). The three are taken
// in turn in every round, so that a machine busy with other work slows them alike. Like the direct round trip, the
// listing is read as a line and not parsed: what is measured is the server's part.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "assistant-server/tests/mcp_harness.hpp"
#include "bench/figures.hpp"
#include "bench/socket_timing.hpp"
#include "common/wire/protocol.hpp"
#include "platform/pipe/pipe.hpp"

namespace {

using nlohmann::json;
using vx::mcp::testing::InstallFolder;
using vx::mcp::testing::McpProcess;
namespace pp = vx::platform::pipe;

using vx::bench::BufferedLines;
using vx::bench::median;
using vx::bench::time_us;

void direct_round_trip(const std::filesystem::path& socket) {
    auto connection = pp::connect_socket(socket);
    int fd = connection.fd.get();
    int flags = 0;
    ::ioctl(fd, FIONBIO, &flags);
    std::string hello = *vx::wire::write_hello({3, {"bench", "1-1", std::nullopt, std::nullopt}, false});
    std::string job = *vx::wire::write_job({"1", "vestrolux_status", json::object()});
    // The request goes with the hello, as vestrolux-mcp sends it, so the reference is the quickest
    // exchange a client can have.
    const std::string both = hello + job;
    BufferedLines lines(fd);
    ::send(fd, both.data(), both.size(), MSG_NOSIGNAL);
    lines.next();
    lines.next();
}

// Nanoseconds a process has run on a processor, from the scheduler's own count.
double cpu_us_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    stat >> nanoseconds;
    return nanoseconds / 1000;
}

}  // namespace

int main() {
    constexpr int kRounds = 300;
    InstallFolder folder;
    folder.configure(
        {{"replies",
          {R"({"id":"$ID","result":{"version":"1.0.0","enabled":true,"screenRecording":true,"problems":[],"follow_system_accent":false,"include_own_windows":false}})" "\n"}}});
    folder.start_fake();
    auto socket = *pp::socket_path(*pp::user_folder(false), pp::pipe_name(folder.path(), ::getuid()));

    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    auto status = [&] { mcp.request("tools/call", {{"name", "vestrolux_status"}, {"arguments", json::object()}}); };
    auto list = [&] {
        int id = mcp.next_id++;
        mcp.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}});
        const std::string answer = "{\"id\":" + std::to_string(id) + ",";
        while (mcp.next_line().rfind(answer, 0) != 0) {
        }
    };
    for (int i = 0; i < 20; ++i) {  // warm caches and the presence connection
        direct_round_trip(socket);
        status();
        list();
    }

    std::vector<double> direct, call, listing;
    double server_cpu_us = 0;
    for (int i = 0; i < kRounds; ++i) {
        direct.push_back(time_us([&] { direct_round_trip(socket); }));
        const double before = cpu_us_of(mcp.pid());
        call.push_back(time_us(status));
        server_cpu_us += cpu_us_of(mcp.pid()) - before;
        listing.push_back(time_us(list));
    }
    double reference = median(direct);
    std::printf("direct socket round trip (reference): median %8.1f us\n", reference);
    // The fake program's own time per connection varies by milliseconds on a busy machine, far more
    // than the server adds; the added time is the median of each round's difference, in which the two
    // exchanges, taken back to back, meet the machine alike.
    std::vector<double> added;
    added.reserve(call.size());
    for (std::size_t i = 0; i < call.size(); ++i) added.push_back(call[i] - direct[i]);
    const double added_ms = median(added) / 1000;
    // The call holds a round trip like the reference's, so it can only add time.
    if (!vx::bench::possible_difference("the time vestrolux-mcp adds to a vestrolux_status call", added_ms, "ms"))
        return 1;
    std::printf(
        "vestrolux_status through vestrolux-mcp: median %8.1f us  ratio %.2f  adds %.3f ms (goal <= 0.2 ms: %s)\n",
        median(call), median(call) / reference, added_ms, added_ms <= 0.2 ? "met" : "MISSED");
    std::printf("vestrolux-mcp processor time per vestrolux_status call: %.0f us\n", server_cpu_us / kRounds);
    std::printf("tools/list:                             median %8.1f us  ratio %.2f\n", median(listing),
                median(listing) / reference);
    return 0;
}
