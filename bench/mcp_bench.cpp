// Time of a vestrolux_status call through vestrolux-mcp and the fake desktop program, and of
// tools/list, as medians, each with its ratio to a direct socket round trip to the same fake
// (hello, request, answer) measured in the same run. The three are taken in turn in every round, so
// that a machine busy with other work slows them alike. Like the direct round trip, the listing is
// read as a line and not parsed: what is measured is the server's part.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "assistant-server/tests/mcp_harness.hpp"
#include "bench/socket_timing.hpp"
#include "common/wire/protocol.hpp"
#include "platform/pipe/pipe.hpp"

namespace {

using nlohmann::json;
using vx::mcp::testing::InstallFolder;
using vx::mcp::testing::McpProcess;
namespace pp = vx::platform::pipe;

using vx::bench::median;
using vx::bench::read_line;
using vx::bench::time_us;

void direct_round_trip(const std::filesystem::path& socket) {
    auto connection = pp::connect_socket(socket);
    int fd = connection.fd.get();
    int flags = 0;
    ::ioctl(fd, FIONBIO, &flags);
    std::string hello = *vx::wire::write_hello({3, {"bench", "1-1", std::nullopt, std::nullopt}, false});
    std::string job = *vx::wire::write_job({"1", "vestrolux_status", json::object()});
    ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    read_line(fd);
    ::send(fd, job.data(), job.size(), MSG_NOSIGNAL);
    read_line(fd);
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
    for (int i = 0; i < kRounds; ++i) {
        direct.push_back(time_us([&] { direct_round_trip(socket); }));
        call.push_back(time_us(status));
        listing.push_back(time_us(list));
    }
    double reference = median(direct);
    std::printf("direct socket round trip (reference): median %8.1f us\n", reference);
    std::printf("vestrolux_status through vestrolux-mcp: median %8.1f us  ratio %.2f\n", median(call),
                median(call) / reference);
    std::printf("tools/list:                             median %8.1f us  ratio %.2f\n", median(listing),
                median(listing) / reference);
    return 0;
}
