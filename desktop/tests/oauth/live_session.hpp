/*
 * Runs one command session as a child process: commands go down a pipe to its standard input,
 * while its standard output and standard error land in files under the given home. The constructor
 * starts the child, send feeds it, and output_has and browser_has poll the files, because answers
 * arrive whenever the child writes them. Closing the input in finish tells the child that no more
 * commands follow, so tests that need the complete output read it after that call.
 */
#pragma once
// One `vx-cmd --session` in a throwaway HOME, fed line by line while it runs, with a browser stand-in
// first on PATH; its answer lines, the browser's record and the log are read back as files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::oauth::testing {

class LiveSession {
public:
    // `environment`: variables besides HOME and PATH.
    LiveSession(const std::filesystem::path& home, const std::map<std::string, std::string>& environment)
        : home_(home) {
        const auto bin = home / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(FAKE_BROWSER, bin / "xdg-open", std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> env = {"HOME=" + home.string(), "PATH=" + bin.string() + ":/usr/bin:/bin",
                                        "VX_FAKE_BROWSER_LOG=" + browser_log().string()};
        for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        // These pointers refer into the strings of env, so env must not change between here and
        // the spawn.
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int in[2];
        // Close-on-exec keeps the write end out of the child, which would otherwise hold its own
        // input open and never see it end. The dup2 below gives descriptor 0 a copy without that
        // flag.
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, (home / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (home / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = VX_CMD, flag = "--session";
        char* argv[] = {program.data(), flag.data(), nullptr};
        // The pid is unspecified after a failed spawn, so -1 records that there is no child to
        // wait for.
        if (::posix_spawn(&child_, VX_CMD, &actions, nullptr, argv, envp.data()) != 0) child_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        input_ = in[1];
    }
    ~LiveSession() { finish(); }

    void send(const std::string& line) {
        const std::string with_end = line + "\n";
        (void)!::write(input_, with_end.data(), with_end.size());
    }
    // Answer lines without their times.
    std::string out() const {
        // Strips the leading number of each line, so "1234 answer x" reads "answer x" and can be
        // compared exactly.
        return std::regex_replace(vx::test::read_file(home_ / "out"), std::regex("^[0-9]+ ", std::regex::multiline),
                                  "");
    }
    std::string err() const { return vx::test::read_file(home_ / "err"); }
    std::filesystem::path browser_log() const { return home_ / "browser.log"; }
    std::string browser() const { return vx::test::read_file(browser_log()); }
    std::string log() const { return vx::test::read_file(home_ / ".cache/com.vestrolux.desktop/logs/vestrolux.log"); }
    bool output_has(const std::string& text) const {
        return vx::test::eventually([&] { return out().find(text) != std::string::npos; });
    }
    bool browser_has(const std::string& text) const {
        return vx::test::eventually([&] { return browser().find(text) != std::string::npos; });
    }
    // Ends the input and waits for the exit sequence; the exit status.
    int finish() {
        // Each member is swapped for -1 as it is used, so the destructor closes and waits for
        // nothing after an explicit call, and a second call returns -1.
        if (input_ >= 0) ::close(std::exchange(input_, -1));
        if (child_ <= 0) return -1;
        int status = 0;
        ::waitpid(std::exchange(child_, -1), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::filesystem::path home_;
    pid_t child_ = -1;
    int input_ = -1;
};

}  // namespace vx::oauth::testing
