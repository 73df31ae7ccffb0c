// A stand-in for the desktop program in tests: a compiled program (so that /proc/<pid>/exe names it)
// that serves the assistant pipe, or only the off marker, from the folder it runs in, and answers
// as the file fake.json beside it says. It records what it receives in fake.log.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/wire/protocol.hpp"
#include "platform/pipe/pipe.hpp"

namespace fs = std::filesystem;
namespace pp = vx::platform::pipe;
using nlohmann::json;

namespace {

fs::path g_folder;
std::string g_socket;
std::mutex g_log_mutex;

void log_line(const std::string& text) {
    std::lock_guard lock(g_log_mutex);
    std::ofstream(g_folder / "fake.log", std::ios::app) << text << '\n';
}

json config() {
    std::ifstream in(g_folder / "fake.json");
    auto value = json::parse(in, nullptr, false);
    return value.is_object() ? value : json::object();
}

void on_terminate(int) {
    if (!g_socket.empty()) ::unlink(g_socket.c_str());
    ::_exit(0);
}

bool send_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string read_line(int fd) {
    std::string line;
    char byte;
    while (::recv(fd, &byte, 1, 0) == 1) {
        line.push_back(byte);
        if (byte == '\n') break;
    }
    return line;
}

// Sleeps, but notices the client closing the connection meanwhile.
bool wait_open(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, ms) > 0) {
        char byte;
        if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
    }
    return true;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void serve(vx::UniqueFd connection) {
    int fd = connection.get();
    std::string hello_line = read_line(fd);
    auto hello = vx::wire::read_hello(hello_line);
    json settings = config();
    if (hello && hello->watch) {
        log_line("watch-open " + hello->hello.client + " " + hello->hello.title.value_or("-"));
        send_all(fd, *vx::wire::write_hello_reply({3, true, "fake", std::nullopt}));
        char byte;
        ::recv(fd, &byte, 1, 0);
        log_line("watch-closed");
        return;
    }
    log_line("hello " + hello_line.substr(0, hello_line.size() - 1));
    // Whether the request came without waiting for the hello's answer.
    char next;
    if (::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1) log_line("request-with-hello");
    std::string reply = settings.value("hello_reply", std::string());
    if (reply.empty()) reply = *vx::wire::write_hello_reply({3, true, "fake", std::nullopt});
    if (!send_all(fd, reply)) return;
    // Like the desktop program, a refused hello ends the connection with the request unread.
    auto answered = vx::wire::read_hello_reply(reply.substr(0, reply.find('\n')));
    if (!answered || answered->v != 3 || !answered->ok || answered->error) return;
    std::string job_line = read_line(fd);
    log_line("job " + job_line.substr(0, job_line.empty() ? 0 : job_line.size() - 1));
    auto job = vx::wire::read_job(job_line);
    std::string id = job ? job->id : "";
    for (const auto& entry : settings.value("replies", json::array())) {
        std::string text = entry.get<std::string>();
        if (text.rfind("@sleep:", 0) == 0) {
            if (!wait_open(fd, std::stoi(text.substr(7)))) {
                log_line("job-closed");
                return;
            }
            continue;
        }
        if (text.rfind("@pad:", 0) == 0) {
            // A result line of exactly this many bytes, the line feed included.
            std::size_t total = std::stoul(text.substr(5));
            std::string head = "{\"id\":\"" + id + "\",\"result\":{\"p\":\"";
            std::string tail = "\"}}\n";
            text = head;
            text.append(total - head.size() - tail.size(), 'x');
            text += tail;
        }
        replace_all(text, "$ID", id);
        if (!send_all(fd, text)) return;
    }
}

int run(int argc, char** argv) {
    g_folder = pp::own_executable()->parent_path();
    std::string args;
    for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
    log_line("start" + args);
    std::ofstream(g_folder / "fake.pid") << ::getpid();
    ::signal(SIGTERM, on_terminate);
    ::signal(SIGPIPE, SIG_IGN);

    json settings = config();
    // A desktop that never comes up waits to be ended; one that comes up late takes this long to start
    // listening (the late start is the input, in real time, as a loaded machine's is).
    if (!settings.value("comes_up", true))
        for (;;) ::pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.value("start_delay_ms", 0)));
    auto name = pp::pipe_name(g_folder, ::getuid());
    if (settings.value("mode", std::string("serve")) == "off") name = pp::marker_name(name);
    auto folder = pp::user_folder(true);
    if (!folder) return 2;
    g_socket = pp::socket_path(*folder, name)->string();
    auto listener = pp::listen_socket(g_socket, 16);
    if (!listener) return 3;
    log_line("listening");
    for (;;) {
        pollfd entry{listener->get(), POLLIN, 0};
        // Ends by itself when nobody has come for a while, so a test that died leaves nothing running.
        if (::poll(&entry, 1, 60'000) <= 0) break;
        vx::UniqueFd connection(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection) std::thread(serve, std::move(connection)).detach();
    }
    ::unlink(g_socket.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "fake desktop: " << error.what() << '\n';
        return 4;
    }
}
