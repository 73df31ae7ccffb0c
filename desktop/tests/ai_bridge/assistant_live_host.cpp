// The real program (states, commands, set-up and exit steps, shell) with the live fixture pages, one of
// them a stand-in `agent` worker page, plus a control FIFO through which a test runs commands as a
// window label of its choosing.
//
// VX_TEST_CONTROL names the FIFO. Each line written to it is "<label> <command> <JSON arguments>"; the
// answer is appended to "<FIFO>.out" as "<command> <answer JSON>" (a failure as {"failure": {kind,
// message}}). Once set-up is done the first line there is "socket <path of the assistant socket>".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/src/program/run.hpp"
#include "platform/pipe/pipe.hpp"

namespace {

using namespace vx;

std::mutex out_mutex;

void write_out(const std::string& path, const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

std::string answer_text(const Reply& reply) {
    if (const auto* json = std::get_if<Json>(&reply)) return json->dump();
    if (const auto* failure = std::get_if<CommandFailure>(&reply)) {
        Json body = Json::object();
        body["kind"] = std::string(kind_word(failure->kind));
        body["message"] = failure->message;
        return Json{{"failure", body}}.dump();
    }
    if (std::holds_alternative<RawBytes>(reply)) return R"({"raw":true})";
    return R"({"rejected":true})";
}

void serve_control(App& app, const std::string& fifo) {
    // Read and write, so the FIFO never reports an end while no test is writing.
    int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    std::string out = fifo + ".out";
    if (auto folder = platform::pipe::user_folder(false)) {
        auto name = platform::pipe::pipe_name(platform::pipe::own_executable()->parent_path(), ::getuid());
        if (auto socket = platform::pipe::socket_path(*folder, name)) write_out(out, "socket " + socket->string());
    }
    std::string buffer;
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
        for (auto feed = buffer.find('\n'); feed != std::string::npos; feed = buffer.find('\n')) {
            std::string line = buffer.substr(0, feed);
            buffer.erase(0, feed + 1);
            auto first = line.find(' ');
            auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
            if (second == std::string::npos) {
                write_out(out, "bad-line " + Json(line).dump());
                continue;
            }
            std::string label = line.substr(0, first);
            std::string command = line.substr(first + 1, second - first - 1);
            auto args = Json::parse(line.substr(second + 1), nullptr, false);
            if (args.is_discarded()) {
                write_out(out, "bad-line " + Json(line).dump());
                continue;
            }
            std::promise<Reply> replied;
            auto reply = replied.get_future();
            app.commands().dispatch(CommandCall{command, std::move(args), {}, label},
                                    [&replied](Reply r) { replied.set_value(std::move(r)); });
            write_out(out, command + " " + answer_text(reply.get()));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    program::RunOptions options;
    options.page_root = VX_LIVE_PAGES;
    options.after_setup = [](App& app) {
        const char* fifo = std::getenv("VX_TEST_CONTROL");
        if (fifo) std::thread(serve_control, std::ref(app), std::string(fifo)).detach();
    };
    return program::run(argc, argv, options);
}
