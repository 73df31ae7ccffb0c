// The real program with its own pages, driven from standard input for the live overlay tests: each
// line "[@label] <command> [<json-arguments>]" is dispatched as if the window `label` (default "home")
// had called it, and its reply is one line on standard output: "answer|raw|failure|rejected <command> …".
// At the end of input the program exits.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "desktop/src/program/run.hpp"
#include "platform/shell/shell.hpp"
#include "tests/support/wait.hpp"

namespace {

std::mutex g_out;
std::atomic<int> g_outstanding{0};
std::atomic<bool> g_driver_done{false};

void print(const std::string& line) {
    std::lock_guard lock(g_out);
    std::cout << line << '\n' << std::flush;
}

std::string reply_line(const std::string& command, const vx::Reply& reply) {
    if (const auto* json = std::get_if<vx::Json>(&reply)) return fmt::format("answer {} {}", command, json->dump());
    if (const auto* raw = std::get_if<vx::RawBytes>(&reply))
        return fmt::format("raw {} {}", command, raw->bytes.size());
    if (const auto* failed = std::get_if<vx::CommandFailure>(&reply))
        return fmt::format("failure {} {}", command, failed->message);
    return fmt::format("rejected {} {}", command, std::get<vx::ShellRejection>(reply).text);
}

void drive(vx::App& app) {
    for (std::string line; std::getline(std::cin, line);) {
        std::string label = "home";
        if (line.starts_with('@')) {
            const auto space = line.find(' ');
            label = line.substr(1, space - 1);
            line = space == std::string::npos ? "" : line.substr(space + 1);
        }
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        if (command.empty()) continue;
        const auto args = space == std::string::npos ? vx::Json::object() : vx::Json::parse(line.substr(space + 1));
        ++g_outstanding;
        app.commands().dispatch({command, args, {}, label}, [command](const vx::Reply& reply) {
            print(reply_line(command, reply));
            --g_outstanding;
        });
    }
    // A command that never answers must not keep the program open: say so, and exit anyway.
    if (!vx::test::eventually([] { return g_outstanding.load() == 0; }, std::chrono::seconds(60),
                              std::chrono::milliseconds(10)))
        print(fmt::format("unanswered {}", g_outstanding.load()));
    g_driver_done = true;
    if (auto shell = app.states().find<vx::platform::shell::Shell>()) shell->request_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::thread driver;
    vx::program::RunOptions options;
    options.after_setup = [&driver](vx::App& app) { driver = std::thread(drive, std::ref(app)); };
    const int code = vx::program::run(argc, argv, options);
    // Ended from outside (a signal) while input is still open: the reader cannot be joined.
    if (driver.joinable() && !g_driver_done) std::_Exit(code);
    if (driver.joinable()) driver.join();
    return code;
}
