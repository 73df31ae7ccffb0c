#pragma once
// A session bus of the test program's own, so no test reaches the desktop's notification server or
// tray: a dbus-daemon started for the program, whose address becomes DBUS_SESSION_BUS_ADDRESS for
// the whole process and the stand-ins it starts. Register it once per test program with
// `::testing::AddGlobalTestEnvironment(new vx::test::PrivateBus)`; it starts before the first test
// (before anything asks GLib for the session bus) and ends after the last; when it cannot start,
// the program fails and no test runs on the desktop's bus.
//
// Beside it, what tests on a bus need: the default main context run until a condition holds, the
// session connection, and whether a name has an owner.
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace vx::test {

class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) FAIL() << "private bus: no pipe";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = "/usr/bin/dbus-daemon";
        std::string session = "--session", no_fork = "--nofork", print = "--print-address";
        char* argv[] = {program.data(), session.data(), no_fork.data(), print.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            pid_ = 0;
            FAIL() << "private bus: dbus-daemon did not start";
        }
        std::string address = read_line(out[0]);
        ::close(out[0]);
        if (address.empty()) FAIL() << "private bus: dbus-daemon gave no address";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        if (pid_ == 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    // The daemon's first line, its address; empty when none comes within the deadline.
    static std::string read_line(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string line;
        while (line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd watch{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) return {};
            std::array<char, 512> chunk{};
            const ssize_t got = ::read(fd, chunk.data(), chunk.size());
            if (got <= 0) return {};
            line.append(chunk.data(), static_cast<std::size_t>(got));
        }
        return line.substr(0, line.find('\n'));
    }

    pid_t pid_ = 0;
};

// Runs the default main context until the condition holds or ten seconds pass.
inline bool pump_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The process's session connection (GLib keeps one); on the private bus once it has started.
inline GDBusConnection* session_bus() {
    static GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return connection;
}

inline bool name_has_owner(const char* name) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    return owned;
}

}  // namespace vx::test
